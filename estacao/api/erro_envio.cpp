/*
 * Classifies delivery failures into ErroEnvio values with retry signals: erroConnect reads the
 * Connect code and metadata of an RPC error, erroREST reads the HTTP status, support-code header
 * and JSON body of a multipart response, and both wrap the result with NovoErroEnvio.
 */
#include "estacao/api/erro_envio.h"

#include <fmt/format.h>

#include "estacao/api/connect.h"
#include "estacao/comum/json.h"

namespace estacao {

namespace {

constexpr const char* kCabecalhoCodigo = "X-Quelvo-Error-Code";

// Only these codes mark the send as refused for good; any other code, such as Unavailable or
// Internal, leaves it to be retried.
bool DefinitivoPorCodigo(CodigoConnect c) {
  switch (c) {
    case CodigoConnect::InvalidArgument:
    case CodigoConnect::NotFound:
    case CodigoConnect::AlreadyExists:
    case CodigoConnect::PermissionDenied:
    case CodigoConnect::FailedPrecondition:
    case CodigoConnect::OutOfRange:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ErroEnvio::Texto() const {
  std::string t;
  if (!Codigo.empty()) t = "[" + Codigo + "] ";
  t += Mensagem;
  if (Err) t += ": " + Err.Texto();
  return t;
}

std::vector<Erro> ErroEnvio::Causas() const {
  if (!Err) return {};
  return {Err};
}

Erro NovoErroEnvio(ErroEnvio e) { return Erro(std::make_shared<ErroEnvio>(std::move(e))); }

Erro erroConnect(const Erro& e) {
  ErroEnvio r;
  const ErroConnect* c = e.Como<ErroConnect>();
  if (!c) {
    r.Mensagem = "falha ao falar com a API";
    r.Err = e;
    return NovoErroEnvio(std::move(r));
  }
  // Status stays 0 here, and an empty message falls back to the code name, so NotFound without
  // text reads "not_found".
  r.Codigo = c->Metadados().Valor(kCabecalhoCodigo);
  r.Mensagem = c->Mensagem().empty() ? NomeCodigo(c->Codigo()) : c->Mensagem();
  r.Definitivo = DefinitivoPorCodigo(c->Codigo());
  return NovoErroEnvio(std::move(r));
}

Erro erroREST(int status, const Cabecalhos& cabecalhos, std::string_view corpo) {
  // Corpo ilegível, chave ausente ou de outro tipo: o campo só fica vazio.
  std::string codigo, mensagem;
  if (auto j = LerJSON(corpo)) {
    if (auto leitor = LeitorObjeto::De(*j)) {
      (void)leitor->Texto("codigo_suporte", codigo);
      (void)leitor->Texto("mensagem", mensagem);
    }
  }

  ErroEnvio r;
  r.Status = status;
  // A support code from the body wins over the header's.
  r.Codigo = codigo.empty() ? cabecalhos.Valor(kCabecalhoCodigo) : codigo;
  r.Mensagem = mensagem.empty() ? fmt::format("a API respondeu {}", status) : mensagem;

  // Branch order decides: 413 sets only Grande, and a 404 carrying a code falls through to
  // Definitivo, while a 404 without one is retried.
  if (status == 413)
    r.Grande = true;
  else if (status == 401 || status == 408 || status == 425 || status == 429 || status >= 500)
    ;  // tenta de novo
  else if (status == 403 && r.Codigo.starts_with("QLV-SYNC-04"))
    ;
  else if ((status == 404 || status == 405) && r.Codigo.empty())
    ;
  else if (status >= 400 && status <= 499)
    r.Definitivo = true;
  return NovoErroEnvio(std::move(r));
}

}  // namespace estacao
