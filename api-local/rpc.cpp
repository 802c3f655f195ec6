/*
 * Serves the Connect side of the local API. It maps Connect codes to HTTP statuses, decodes binary
 * protobuf request bodies after checking the content type and size, and reads or drains raw and
 * multipart bodies through cpp-httplib's content reader. It writes refusals in either the Connect
 * JSON shape or the REST JSON shape. Unario calls LerPedido before each handler and
 * EscreverRecusaConnect on any refusal. Both writers take the status from StatusHTTP and set the
 * same support header, and differ only in the body keys.
 */
#include "rpc.h"

#include "estacao/comum/json.h"
#include "estacao/comum/texto.h"

namespace apilocal {

namespace {
// 4 << 20 is 4,194,304 bytes (4 MiB). A body of exactly that size passes, and one byte more is
// refused with ResourceExhausted, which StatusHTTP turns into 429.
constexpr size_t kMaiorPedido = 4 << 20;
}

// Codes not listed here, Internal among them, fall through to 500. Several codes share a status:
// InvalidArgument, FailedPrecondition and OutOfRange all give 400.
int StatusHTTP(CodigoConnect c) {
  switch (c) {
    case CodigoConnect::Canceled: return 499;
    case CodigoConnect::InvalidArgument: return 400;
    case CodigoConnect::DeadlineExceeded: return 504;
    case CodigoConnect::NotFound: return 404;
    case CodigoConnect::AlreadyExists: return 409;
    case CodigoConnect::PermissionDenied: return 403;
    case CodigoConnect::ResourceExhausted: return 429;
    case CodigoConnect::FailedPrecondition: return 400;
    case CodigoConnect::Aborted: return 409;
    case CodigoConnect::OutOfRange: return 400;
    case CodigoConnect::Unimplemented: return 501;
    case CodigoConnect::Unavailable: return 503;
    case CodigoConnect::Unauthenticated: return 401;
    default: return 500;
  }
}

Resposta<std::monostate> LerPedido(const httplib::Request& req, google::protobuf::Message& m) {
  // The header is trimmed and lowercased, so " Application/Proto " matches. The whole value is
  // compared, so a value with parameters such as "; charset=..." does not.
  std::string tipo = estacao::MinusculasASCII(estacao::Aparar(req.get_header_value("Content-Type")));
  if (tipo != "application/proto")
    return Recusar(CodigoConnect::Unimplemented, "", "tipo de conteúdo não suportado: " + estacao::Aspas(tipo));
  // The size is checked before parsing, so an oversized body never reaches protobuf.
  if (req.body.size() > kMaiorPedido)
    return Recusar(CodigoConnect::ResourceExhausted, "", "pedido grande demais");
  // An empty support code means neither writer sets the X-Quelvo-Error-Code header for these three
  // refusals.
  if (!m.ParseFromString(req.body))
    return Recusar(CodigoConnect::InvalidArgument, "", "pedido ilegível: " + m.GetTypeName());
  return std::monostate{};
}

bool LerCorpo(const httplib::Request& req, const httplib::ContentReader& leitor,
              const std::function<bool(const char*, size_t)>& receber) {
  // Multipart bodies must go through the part-callback overload. The part-header callback accepts
  // every part, so receber gets the bytes of all parts in order.
  if (req.is_multipart_form_data())
    return leitor([](const httplib::MultipartFormData&) { return true; }, receber);
  return leitor(receber);
}

bool Descartar(const httplib::Request& req, const httplib::ContentReader& leitor) {
  return LerCorpo(req, leitor, [](const char*, size_t) { return true; });
}

void EscreverRecusaConnect(httplib::Response& res, const Recusa& r) {
  res.status = StatusHTTP(r.Codigo);
  if (!r.Suporte.empty()) res.set_header("X-Quelvo-Error-Code", r.Suporte);
  // In the Connect shape, "code" is the code's name, and "message" is left out when the message is
  // empty.
  estacao::Json j{{"code", estacao::NomeCodigo(r.Codigo)}};
  if (!r.Mensagem.empty()) j["message"] = r.Mensagem;
  res.set_content(estacao::EscreverJSONCompacto(j), "application/json");
}

void EscreverRecusaREST(httplib::Response& res, const Recusa& r) {
  res.status = StatusHTTP(r.Codigo);
  if (!r.Suporte.empty()) res.set_header("X-Quelvo-Error-Code", r.Suporte);
  // The REST shape always carries both keys, even when they are empty strings.
  estacao::Json j{{"codigo_suporte", r.Suporte}, {"mensagem", r.Mensagem}};
  res.set_content(estacao::EscreverJSONCompacto(j), "application/json");
}

}  // namespace apilocal
