/*
 * Makes unary Connect protocol calls with binary protobuf bodies and maps every failure to an
 * ErroConnect. ChamarUnario posts the encoded request. Transport errors become canceled,
 * deadline_exceeded or unavailable, and non-200 replies go to ErroDaResposta, which reads a JSON
 * body or falls back to the HTTP status. A 200 reply is decoded only after its content type and
 * size are checked.
 */
#include "estacao/api/connect.h"

#include <fmt/format.h>

#include <array>

#include "estacao/comum/json.h"
#include "estacao/comum/texto.h"

namespace estacao {

namespace {

// Slot i holds the name of code i+1, so kNomes[0] is "canceled" (code 1) and kNomes[15] is
// "unauthenticated" (code 16); NomeCodigo and CodigoDoNome both rely on this order.
constexpr std::array<const char*, 16> kNomes = {
    "canceled",       "unknown",           "invalid_argument",   "deadline_exceeded",   "not_found",
    "already_exists", "permission_denied", "resource_exhausted", "failed_precondition", "aborted",
    "out_of_range",   "unimplemented",     "internal",           "unavailable",         "data_loss",
    "unauthenticated"};

// O maior corpo de resposta aceito numa chamada.
constexpr size_t kMaiorResposta = 64 << 20;

// Uma falha sem resposta, no código que o protocolo dá a ela.
Erro ErroDeTransporte(const Erro& e) {
  // Unavailable is the default; only cancellation and deadline errors get their own code, and the
  // original error is kept as the cause.
  CodigoConnect c = CodigoConnect::Unavailable;
  if (e.Eh(ErrCancelado))
    c = CodigoConnect::Canceled;
  else if (e.Eh(ErrPrazoExcedido))
    c = CodigoConnect::DeadlineExceeded;
  return Erro(std::make_shared<ErroConnect>(c, e.Texto(), Cabecalhos(), e));
}

// Metadados: os cabeçalhos como vieram; os "trailer-" também, sem o prefixo.
Cabecalhos Metadados(const Cabecalhos& cab) {
  Cabecalhos m;
  for (const auto& [nome, valor] : cab.Lista()) {
    // The prefix is matched without case, and 8 is the length of "trailer-": "Trailer-Foo: v"
    // becomes "Foo: v".
    if (MinusculasASCII(nome).starts_with("trailer-"))
      m.Adicionar(nome.substr(8), valor);
    else
      m.Adicionar(nome, valor);
  }
  return m;
}

// Uses the first Content-Type value, lowercased, so "Application/JSON" compares equal to
// "application/json".
std::string TipoDoConteudo(const Cabecalhos& cab) { return MinusculasASCII(Aparar(cab.Valor("Content-Type"))); }

}  // namespace

Erro ErroDaResposta(const RespostaHTTP& r) {
  Cabecalhos meta = Metadados(r.Cab);
  auto doStatus = [&] {
    return Erro(std::make_shared<ErroConnect>(CodigoDoStatusHTTP(r.Status), r.TextoStatus, meta));
  };
  std::string tipo = TipoDoConteudo(r.Cab);
  // Only these two exact forms are read as JSON; any other type uses the HTTP status alone.
  if (tipo != "application/json" && tipo != "application/json; charset=utf-8") return doStatus();
  auto j = LerJSON(r.Corpo);
  if (!j) return doStatus();
  // "null" decodifica sem erro e sem campos: código pelo status, mensagem vazia.
  auto leitor = LeitorObjeto::De(*j);
  if (!leitor) return doStatus();
  // Chaves casadas como no decodificador JSON do Go: exatas ou sem diferença de maiúsculas.
  std::optional<CodigoConnect> codigo;
  std::string nome, mensagem;
  // If either field read reports true, the whole body is ignored and only the status is used.
  if (leitor->Texto("code", nome) || leitor->Texto("message", mensagem)) return doStatus();
  // An empty or absent code falls back to the HTTP status; an unrecognized code name discards the
  // message as well.
  if (!nome.empty()) {
    codigo = CodigoDoNome(nome);
    if (!codigo) return doStatus();
  }
  // For example, status 503 with body {"message":"x"} gives code unavailable, whose Texto is
  // "unavailable: x".
  return Erro(std::make_shared<ErroConnect>(codigo.value_or(CodigoDoStatusHTTP(r.Status)), mensagem, meta));
}

std::string NomeCodigo(CodigoConnect c) {
  int n = static_cast<int>(c);
  // Values outside 1..16 print as "code_N", for example "code_0".
  if (n >= 1 && n <= 16) return kNomes[n - 1];
  return fmt::format("code_{}", n);
}

std::optional<CodigoConnect> CodigoDoNome(std::string_view nome) {
  for (size_t i = 0; i < kNomes.size(); ++i)
    if (nome == kNomes[i]) return static_cast<CodigoConnect>(i + 1);
  return std::nullopt;
}

// Any status not listed, 500 included, maps to unknown.
CodigoConnect CodigoDoStatusHTTP(int status) {
  switch (status) {
    case 400:
      return CodigoConnect::Internal;
    case 401:
      return CodigoConnect::Unauthenticated;
    case 403:
      return CodigoConnect::PermissionDenied;
    case 404:
      return CodigoConnect::Unimplemented;
    case 429:
    case 502:
    case 503:
    case 504:
      return CodigoConnect::Unavailable;
    default:
      return CodigoConnect::Unknown;
  }
}

ErroConnect::ErroConnect(CodigoConnect codigo, std::string mensagem, Cabecalhos metadados, Erro causa)
    : codigo_(codigo), mensagem_(std::move(mensagem)), metadados_(std::move(metadados)), causa_(std::move(causa)) {}

std::string ErroConnect::Texto() const {
  // With no message, the text is just the code name, such as "not_found".
  if (mensagem_.empty()) return NomeCodigo(codigo_);
  return NomeCodigo(codigo_) + ": " + mensagem_;
}

std::vector<Erro> ErroConnect::Causas() const {
  if (!causa_) return {};
  return {causa_};
}

Erro ChamarUnario(const Contexto& ctx, const ClienteHTTP& http, const std::string& url,
                  const google::protobuf::MessageLite& pedido, google::protobuf::MessageLite& resposta) {
  RequisicaoHTTP req;
  req.Metodo = "POST";
  req.URL = url;
  req.Cab.Adicionar("Content-Type", "application/proto");
  req.Cab.Adicionar("Connect-Protocol-Version", "1");
  if (!pedido.SerializeToString(&req.Corpo))
    return Erro(std::make_shared<ErroConnect>(CodigoConnect::Internal,
                                              "marshal message: cannot encode " + pedido.GetTypeName()));
  // Allowing one byte more than the 64 MiB (67108864-byte) cap lets the later size check see a
  // body that is too large.
  req.LimiteResposta = kMaiorResposta + 1;

  auto r = http.Fazer(ctx, req);
  if (!r) return ErroDeTransporte(r.error());
  // A read failure after the headers is still treated as a transport error.
  if (r->ErroLeitura) return ErroDeTransporte(r->ErroLeitura);
  if (r->Status != 200) return ErroDaResposta(*r);

  Cabecalhos meta = Metadados(r->Cab);
  std::string tipo = TipoDoConteudo(r->Cab);
  // A 200 reply is accepted only as exactly application/proto, compared after lowercasing.
  if (tipo != "application/proto")
    return Erro(std::make_shared<ErroConnect>(
        CodigoConnect::Internal,
        fmt::format("invalid content-type: {}; expecting \"application/proto\"", Aspas(r->Cab.Valor("Content-Type"))),
        meta));
  if (r->Corpo.size() > kMaiorResposta)
    return Erro(std::make_shared<ErroConnect>(CodigoConnect::ResourceExhausted,
                                              fmt::format("message is larger than configured max {}", kMaiorResposta),
                                              meta));
  // The size was checked first, so only a body within the cap reaches decoding.
  if (!resposta.ParseFromString(r->Corpo))
    return Erro(std::make_shared<ErroConnect>(
        CodigoConnect::Internal, "unmarshal into " + resposta.GetTypeName() + ": invalid binary protobuf", meta));
  return {};
}

}  // namespace estacao
