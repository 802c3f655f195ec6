// Registro da fila lido de bytes quaisquer: nunca cai, e o que é aceito volta igual depois
// de gravado e lido de novo.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "estacao/fila/fila.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  auto envio = estacao::DecodificarEnvio(std::string_view(reinterpret_cast<const char*>(dados), n));
  if (!envio) return 0;
  auto relido = estacao::DecodificarEnvio(estacao::CodificarEnvio(*envio));
  if (!relido || !(*relido == *envio)) std::abort();
  return 0;
}
