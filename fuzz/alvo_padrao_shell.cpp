// Padrões do estilo do shell (a lista Ignorar): padrão e nome separados pelo primeiro byte
// nulo. Todo padrão sem metacaracteres casa consigo mesmo.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "estacao/captura/nomes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  std::string_view entrada(reinterpret_cast<const char*>(dados), n);
  size_t meio = entrada.find('\0');
  std::string_view padrao = entrada.substr(0, meio);
  std::string_view nome = meio == std::string_view::npos ? padrao : entrada.substr(meio + 1);
  auto compilado = estacao::PadraoShell::Compilar(padrao);
  if (compilado) (void)compilado->Casa(nome);
  if (padrao.find_first_of("*?[") == std::string_view::npos && compilado && !compilado->Casa(padrao))
    std::abort();
  return 0;
}
