// Um programa do projeto rodando como processo filho, com a saída e os erros num arquivo
// de log e variáveis de ambiente a mais. O destrutor mata o que ainda estiver rodando.
// Não é seguro entre threads: cada teste usa os seus.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace estacao::teste {

class Processo {
 public:
  // Inicia o programa; falha do teste (e processo parado) se não iniciar.
  Processo(const std::string& programa, const std::vector<std::string>& args, const std::string& log,
           const std::map<std::string, std::string>& ambiente);
  ~Processo();
  Processo(const Processo&) = delete;
  Processo& operator=(const Processo&) = delete;

  pid_t Pid() const { return pid_; }
  bool Rodando();
  void Sinal(int sinal);
  // O código de saída (ou 128 + sinal), ou nada se não terminou dentro do prazo.
  std::optional<int> Esperar(std::chrono::milliseconds prazo);

 private:
  pid_t pid_ = -1;
  std::optional<int> codigo_;
};

// Roda até o fim (no máximo o prazo) e devolve o código e o que o programa escreveu.
struct Saida {
  int codigo = -1;
  std::string texto;
};
Saida RodarAteOFim(const std::string& programa, const std::vector<std::string>& args, const std::string& log,
                   const std::map<std::string, std::string>& ambiente,
                   std::chrono::milliseconds prazo = std::chrono::seconds(60));

}  // namespace estacao::teste
