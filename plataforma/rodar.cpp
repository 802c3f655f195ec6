#include "plataforma/rodar.h"

#include "estacao/comum/texto.h"

namespace plataforma {

std::string TextoStatus(int status) {
  // Status negativo é o sinal que encerrou o filho (POSIX). Os nomes são os do Go no Linux.
  static const char* const nomes[] = {"hangup",          "interrupt",          "quit",
                                       "illegal instruction", "trace/breakpoint trap", "aborted",
                                       "bus error",       "floating point exception", "killed",
                                       "user defined signal 1", "segmentation fault", "user defined signal 2",
                                       "broken pipe",     "alarm clock",        "terminated"};
  if (status < 0 && status >= -64) {
    int sinal = -status;
    if (sinal <= static_cast<int>(std::size(nomes))) return std::string("signal: ") + nomes[sinal - 1];
    return "signal " + std::to_string(sinal);
  }
  // Códigos do Windows acima de 2^31 chegam negativos num int; o Go os escreve sem sinal.
  return "exit status " + std::to_string(static_cast<uint32_t>(status));
}

Erro Rodar(const std::string& programa, const std::vector<std::string>& args) {
  std::string linha = programa + " ";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) linha += ' ';
    linha += args[i];
  }
  auto p = Atual().RodarProcesso(programa, args);
  if (!p) return estacao::NovoErro(linha + ": " + p.error().Texto() + ": ");
  if (p->status == 0) return {};
  return estacao::NovoErro(linha + ": " + TextoStatus(p->status) + ": " + std::string(estacao::Aparar(p->saida)));
}

}  // namespace plataforma
