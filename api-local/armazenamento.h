// O armazenamento da API local: endereços de upload pré-assinados com HMAC-SHA256 e
// validade, e o PUT que os recebe (HTTP simples em 127.0.0.1, sem certificado de
// cliente, como um armazenamento de objetos). Endereço vencido ou assinatura errada:
// 403, que a estação entende como endereço a renovar.
#pragma once

#include <cstdint>
#include <string>

#include "estacao/comum/erro.h"

namespace apilocal {

// O segredo das assinaturas em <pasta>/segredo-armazenamento (0600), criado na primeira vez.
estacao::Resultado<std::string> CarregarOuCriarSegredo(const std::string& pasta);

// base + "/armazenamento/<id>/<indice>?expira=<unix>&assinatura=<hex>".
std::string AssinarUpload(const std::string& segredo, const std::string& base, const std::string& id, size_t indice,
                          int64_t expira);

enum class Validade { Valido, Vencido, Invalido };
Validade ConferirUpload(const std::string& segredo, const std::string& id, const std::string& indice,
                        const std::string& expira, const std::string& assinatura, int64_t agora);

}  // namespace apilocal
