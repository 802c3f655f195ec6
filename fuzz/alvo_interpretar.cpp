// O texto de um sidecar ou da etiqueta da folha de separação ("QUELVO|X|ABC-123").
// Um código aceito é aceito de novo tal como saiu.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "estacao/extracao/extrator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  static auto extrator = *estacao::NovoExtrator(estacao::OpcoesExtrator{});
  auto codigo = extrator->interpretar(std::string_view(reinterpret_cast<const char*>(dados), n));
  if (codigo && extrator->interpretar(*codigo) != codigo) std::abort();
  return 0;
}
