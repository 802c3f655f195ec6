// Escolha do proxy: endereço, HTTPS_PROXY, HTTP_PROXY e NO_PROXY separados por bytes nulos.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "estacao/api/proxy.h"

// Splits the input at NUL bytes into the address and the three variables; missing parts stay empty
// and anything after a fourth NUL is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  std::string_view resto(reinterpret_cast<const char*>(dados), n);
  std::array<std::string, 4> partes;
  for (auto& parte : partes) {
    size_t fim = resto.find('\0');
    parte = resto.substr(0, fim);
    resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
  }
  // Both spellings of each variable read the same part; any other name gets an empty value.
  auto ambiente = [&](const std::string& nome) -> std::string {
    if (nome == "HTTPS_PROXY" || nome == "https_proxy") return partes[1];
    if (nome == "HTTP_PROXY" || nome == "http_proxy") return partes[2];
    if (nome == "NO_PROXY" || nome == "no_proxy") return partes[3];
    return "";
  };
  (void)estacao::ProxyPara(partes[0], ambiente);  // só não pode cair
  return 0;
}
