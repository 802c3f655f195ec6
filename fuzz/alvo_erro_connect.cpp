// Corpos de erro da API: o do protocolo Connect e o da rota REST do multipart. Os dois
// primeiros bytes dão o status HTTP; o resto é o corpo.
#include <cstdint>
#include <string_view>

#include "estacao/api/connect.h"
#include "estacao/api/erro_envio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  if (n < 2) return 0;
  estacao::RespostaHTTP r;
  r.Status = 100 + (dados[0] << 8 | dados[1]) % 500;
  r.TextoStatus = std::to_string(r.Status);
  r.Cab.Adicionar("Content-Type", "application/json");
  r.Corpo.assign(reinterpret_cast<const char*>(dados) + 2, n - 2);
  (void)estacao::ErroDaResposta(r).Texto();  // só não pode cair
  (void)estacao::erroREST(r.Status, r.Cab, r.Corpo).Texto();
  return 0;
}
