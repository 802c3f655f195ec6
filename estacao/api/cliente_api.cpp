/*
 * Implements the agent's API operations over HTTP. The five RPC operations go through the captura_
 * and estacao_ service clients, and their failures are wrapped by erroConnect. EnviarMultipart
 * posts JSON metadata plus file parts through the mutual-TLS client. EnviarArquivo PUTs one file
 * to a presigned URL through the separate S3 client. Network failures, and failures after a
 * response is received, are classified before being returned.
 */
#include "estacao/api/cliente_api.h"

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include "estacao/api/erro_envio.h"
#include "estacao/api/multipart.h"
#include "estacao/comum/texto.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

using namespace std::chrono_literals;

// Response caps are 1 MiB (1048576 bytes) for the multipart reply, which is parsed as JSON, and
// 4096 bytes for the storage reply, which only feeds an error message.
constexpr size_t kRespostaMultipart = 1 << 20;
constexpr size_t kRespostaArmazenamento = 4096;

std::shared_ptr<const ClienteHTTP> ClienteArmazenamento() {
  OpcoesHTTP op;
  op.TempoLimite = 30min;
  // Sem PEM nenhum, a criação não tem como falhar.
  return *NovoClienteHTTP(op);
}

// O corpo de um PUT: o arquivo já aberto, reaberto se for preciso reenviar.
class FonteArquivo final : public FonteCorpo {
 public:
  FonteArquivo(std::string caminho, std::unique_ptr<plataforma::Arquivo> a)
      : caminho_(std::move(caminho)), a_(std::move(a)) {}
  Resultado<size_t> Ler(char* destino, size_t n) override { return a_->Ler(destino, n); }
  // Reopening by path makes a resend start from the file's first byte rather than where the
  // earlier read stopped.
  Erro Reiniciar() override {
    auto a = plataforma::Atual().Abrir(caminho_);
    if (!a) return a.error();
    a_ = std::move(*a);
    return {};
  }

 private:
  std::string caminho_;
  std::unique_ptr<plataforma::Arquivo> a_;
};

template <class T>
Resultado<T> ClassificarRPC(Resultado<T> r) {
  // Only failures are translated; a success passes through unchanged.
  if (!r) return Falha(erroConnect(r.error()));
  return r;
}

}  // namespace

// Matching is exact and case-sensitive, so "PDF" yields application/octet-stream.
std::string mimeDe(std::string_view formato) {
  if (formato == "pdf") return "application/pdf";
  if (formato == "png") return "image/png";
  if (formato == "jpeg") return "image/jpeg";
  if (formato == "tiff") return "image/tiff";
  return "application/octet-stream";
}

// The service clients are built from the HTTP and Base members, which works only because those
// members are declared, and so initialized, before captura_ and estacao_.
ClienteAPI::ClienteAPI(std::string base, std::shared_ptr<const ClienteHTTP> http)
    : Base(SemBarraFinal(base)),
      HTTP(std::move(http)),
      S3(ClienteArmazenamento()),
      captura_(HTTP, Base),
      estacao_(HTTP, Base) {}

std::unique_ptr<ClienteAPI> NovoClienteAPI(std::string_view base, std::shared_ptr<const ClienteHTTP> http) {
  return std::make_unique<ClienteAPI>(std::string(base), std::move(http));
}

Resultado<pb::ObterConfigEstacaoResponse> ClienteAPI::ObterConfig(const Contexto& ctx) {
  return ClassificarRPC(estacao_.ObterConfigEstacao(ctx, pb::ObterConfigEstacaoRequest()));
}

Resultado<pb::HeartbeatEstacaoResponse> ClienteAPI::Heartbeat(const Contexto& ctx,
                                                              const pb::HeartbeatEstacaoRequest& req) {
  return ClassificarRPC(estacao_.HeartbeatEstacao(ctx, req));
}

Resultado<pb::ConsultarItemCapturaResponse> ClienteAPI::ConsultarItem(const Contexto& ctx, const std::string& codigo) {
  pb::ConsultarItemCapturaRequest req;
  req.set_codigo(codigo);
  return ClassificarRPC(captura_.ConsultarItemCaptura(ctx, req));
}

Resultado<pb::IniciarCapturaResponse> ClienteAPI::IniciarCaptura(const Contexto& ctx,
                                                                 const pb::IniciarCapturaRequest& req) {
  return ClassificarRPC(captura_.IniciarCaptura(ctx, req));
}

Resultado<pb::ConcluirCapturaResponse> ClienteAPI::ConcluirCaptura(const Contexto& ctx,
                                                                   const pb::ConcluirCapturaRequest& req) {
  return ClassificarRPC(captura_.ConcluirCaptura(ctx, req));
}

Resultado<pb::ConcluirCapturaResponse> ClienteAPI::EnviarMultipart(const Contexto& ctx,
                                                                   const pb::IniciarCapturaRequest& req,
                                                                   const std::vector<ArquivoEnvio>& arquivos) {
  // A meta: o pedido em JSON compacto, nomes do proto, sem os campos de valor padrão.
  google::protobuf::util::JsonPrintOptions opJSON;
  // Keeps the proto's own field names instead of converting them to lowerCamelCase JSON names.
  opJSON.preserve_proto_field_names = true;
  std::string meta;
  if (auto st = google::protobuf::util::MessageToJsonString(req, &meta, opJSON); !st.ok())
    return Falha(NovoErro(std::string(st.message())));

  const std::string url = Base + "/v1/digitalizacao/capturas";
  // The URL is checked before a boundary is made or any part is built.
  if (Erro e = ValidarURL(url)) return Falha(e);
  auto fronteira = NovaFronteira();
  if (!fronteira) return Falha(fronteira.error());

  std::vector<ParteMultipart> partes;
  // The meta part goes first with its JSON inline; each image part has an empty inline body and
  // carries the file path instead, with the filename quoted through Aspas.
  partes.push_back({{{"Content-Disposition", "form-data; name=\"meta\""}, {"Content-Type", "application/json"}},
                    std::move(meta),
                    ""});
  for (const ArquivoEnvio& a : arquivos)
    partes.push_back({{{"Content-Disposition", "form-data; name=\"imagem\"; filename=" + Aspas(a.Nome)},
                       {"Content-Type", mimeDe(a.Formato)}},
                      "",
                      a.Caminho});
  CorpoMultipart corpo(*fronteira, std::move(partes));

  RequisicaoHTTP http;
  http.Metodo = "POST";
  http.URL = url;
  http.Cab.Adicionar("Content-Type", "multipart/form-data; boundary=" + *fronteira);
  // The key comes from the request itself, so repeats of the same request send the same key.
  http.Cab.Adicionar("Idempotency-Key", req.chave_idempotencia());
  http.Fonte = &corpo;  // sem tamanho: vai em pedaços enquanto é produzido
  http.LimiteResposta = kRespostaMultipart;

  auto r = HTTP->Fazer(ctx, http);
  if (!r) {
    ErroEnvio e;
    e.Mensagem = "falha de rede no envio";
    e.Err = r.error();
    return Falha(NovoErroEnvio(std::move(e)));
  }
  // Only 200 counts as success here; any other status, 201 included, becomes an erroREST error
  // built from the status, headers and body.
  if (r->Status != 200) return Falha(erroREST(r->Status, r->Cab, r->Corpo));

  google::protobuf::util::JsonParseOptions opLer;
  // Unknown fields are ignored, so extra fields in the reply do not make it unreadable.
  opLer.ignore_unknown_fields = true;
  pb::ConcluirCapturaResponse resp;
  if (auto st = google::protobuf::util::JsonStringToMessage(r->Corpo, &resp, opLer); !st.ok()) {
    ErroEnvio e;
    e.Mensagem = "resposta da API ilegível";
    e.Err = NovoErro(std::string(st.message()));
    return Falha(NovoErroEnvio(std::move(e)));
  }
  return resp;
}

Erro ClienteAPI::EnviarArquivo(const Contexto& ctx, const URLUpload& url, const ArquivoEnvio& arquivo) {
  // The file is opened before the URL is checked; an open or validation error is returned as is,
  // not wrapped in ErroEnvio.
  auto aberto = plataforma::Atual().Abrir(arquivo.Caminho);
  if (!aberto) return aberto.error();
  if (Erro e = ValidarURL(url.URL)) return e;
  FonteArquivo corpo(arquivo.Caminho, std::move(*aberto));

  RequisicaoHTTP http;
  http.Metodo = "PUT";
  http.URL = url.URL;
  http.Cab.Definir("Content-Type", mimeDe(arquivo.Formato));
  // The presigned headers are applied after Content-Type, so one named content-type replaces it.
  // FormaCanonica only changes the name as sent, because Definir already matches without case.
  for (const auto& [nome, valor] : url.Cabecalhos) http.Cab.Definir(FormaCanonica(nome), valor);
  http.Fonte = &corpo;
  // Unlike the multipart body, this PUT declares its size up front.
  http.Tamanho = arquivo.Tamanho;
  http.LimiteResposta = kRespostaArmazenamento;

  auto r = S3->Fazer(ctx, http);
  if (!r) {
    ErroEnvio e;
    e.Mensagem = "falha de rede no upload direto";
    e.Err = r.error();
    return NovoErroEnvio(std::move(e));
  }
  // Any 2xx status counts as success.
  if (r->Status >= 200 && r->Status <= 299) return {};

  ErroEnvio e;
  e.Status = r->Status;
  e.Mensagem = fmt::format("o armazenamento respondeu {} ao upload de {}", r->Status, arquivo.Nome);
  // For example, a 403 gives Status 403 with URLVencida true, while a 500 gives URLVencida false.
  e.URLVencida = r->Status == 400 || r->Status == 403;
  // The reply body is attached as the cause only when it is non-empty after Aparar.
  if (std::string_view texto = Aparar(r->Corpo); !texto.empty()) e.Err = NovoErro(std::string(texto));
  return NovoErroEnvio(std::move(e));
}

}  // namespace estacao
