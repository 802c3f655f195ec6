// estacao.json lido de bytes quaisquer: nunca cai, e o que é aceito volta igual depois de
// gravado e lido de novo.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "estacao/configuracao/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  auto cfg = estacao::DecodificarConfig(std::string_view(reinterpret_cast<const char*>(dados), n));
  if (!cfg) return 0;
  (void)cfg->Validar();  // só não pode cair: o resultado depende do conteúdo
  auto relida = estacao::DecodificarConfig(estacao::CodificarConfig(*cfg));
  if (!relida || !(*relida == *cfg)) std::abort();
  return 0;
}
