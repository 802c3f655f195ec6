// Uma recusa da API local: o código do protocolo Connect, o código de suporte (que vai
// no cabeçalho "X-Quelvo-Error-Code" e no corpo JSON das rotas REST) e a mensagem.
// O status HTTP sai do código, pela tabela do protocolo, tanto nas chamadas Connect
// quanto no POST multipart.
#pragma once

#include <expected>
#include <variant>
#include <string>

#include "estacao/api/connect.h"

namespace apilocal {

using estacao::CodigoConnect;

struct Recusa {
  CodigoConnect Codigo = CodigoConnect::Internal;
  std::string Suporte;
  std::string Mensagem;
};

template <class T>
using Resposta = std::expected<T, Recusa>;

inline std::unexpected<Recusa> Recusar(CodigoConnect c, std::string suporte, std::string mensagem) {
  return std::unexpected<Recusa>(Recusa{c, std::move(suporte), std::move(mensagem)});
}

// Falha interna (disco, OpenSSL): a estação tenta de novo mais tarde.
inline std::unexpected<Recusa> Interna(const std::string& texto) {
  return Recusar(CodigoConnect::Internal, "QLV-LOCAL-00", texto);
}

// O status HTTP de um código, como o protocolo Connect o define.
int StatusHTTP(CodigoConnect c);

}  // namespace apilocal
