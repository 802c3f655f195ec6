// As duas formas de sidecar (JSON e texto de linhas): o primeiro byte escolhe a forma, o
// resto é o conteúdo. Um código aceito satisfaz o formato e está em maiúsculas.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "estacao/extracao/extrator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  static auto extrator = *estacao::NovoExtrator(estacao::OpcoesExtrator{});
  if (n == 0) return 0;
  const char* nome = (dados[0] & 1) ? "doc.json" : "doc.txt";
  std::string_view conteudo(reinterpret_cast<const char*>(dados) + 1, n - 1);
  auto leitura = extrator->interpretarSidecar(nome, conteudo);
  if (leitura && !extrator->interpretar(leitura->Codigo)) std::abort();
  return 0;
}
