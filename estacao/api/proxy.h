// Escolha do proxy de uma requisição pelas variáveis de ambiente, com as regras do
// ProxyFromEnvironment do Go: HTTPS_PROXY para https, HTTP_PROXY para http (cada uma
// também em minúsculas, a maiúscula primeiro), NO_PROXY com "*", IPs, faixas CIDR e
// domínios (com ou sem porta), e nunca proxy para localhost ou endereço de loopback.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace estacao {

using LerAmbiente = std::function<std::string(const std::string&)>;

// O proxy a usar para o endereço, com esquema (http:// quando a variável não diz);
// vazio quando a conexão deve ser direta.
std::string ProxyPara(std::string_view url, const LerAmbiente& ambiente);

}  // namespace estacao
