// A classificação das falhas de entrega: cada linha das tabelas de ErroEnvio provocada
// por uma resposta de verdade de um servidor local (Connect, REST do multipart e
// armazenamento), mais o texto e a cadeia de causas.
#include <gtest/gtest.h>

#include <mutex>

#include "apoio.h"
#include "estacao/api/cliente_api.h"
#include "estacao/api/erro_envio.h"
#include "plataforma/plataforma.h"
#include "servidor.h"

namespace estacao {
namespace {

// O veredito esperado: sinais, status, código e texto.
struct Veredito {
  // status stays 0 for RPC errors, which carry no HTTP status of their own.
  int status = 0;
  std::string codigo;
  bool definitivo = false, grande = false, urlVencida = false;
  std::string texto;

  Veredito() = default;
  Veredito(int s, std::string c, bool d, bool g, bool u, std::string t)
      : status(s), codigo(std::move(c)), definitivo(d), grande(g), urlVencida(u), texto(std::move(t)) {}
};

// Sem status HTTP (erros de RPC): só código, sinal definitivo e texto.
Veredito RPC(std::string codigo, bool definitivo, std::string texto) {
  // Grande and URLVencida are always false here; only the multipart and storage paths set them.
  return Veredito(0, std::move(codigo), definitivo, false, false, std::move(texto));
}

// The ASSERT ends only this function, so a missing ErroEnvio skips the field checks for one case
// and the caller's loop goes on to the next.
void Conferir(const Erro& e, const Veredito& v, const std::string& caso) {
  const ErroEnvio* ee = e.Como<ErroEnvio>();
  ASSERT_NE(ee, nullptr) << caso << ": " << e.Texto();
  EXPECT_EQ(ee->Status, v.status) << caso;
  EXPECT_EQ(ee->Codigo, v.codigo) << caso;
  EXPECT_EQ(ee->Definitivo, v.definitivo) << caso;
  EXPECT_EQ(ee->Grande, v.grande) << caso;
  EXPECT_EQ(ee->URLVencida, v.urlVencida) << caso;
  EXPECT_EQ(e.Texto(), v.texto) << caso;
}

// Uma resposta roteirizada: status, cabeçalhos, corpo e tipo.
struct Roteiro {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> cabecalhos;
  std::string corpo, tipo = "application/json";

  // Default arguments let the tables write {413} or {403, headers} and leave the body empty, with
  // JSON as the content type.
  Roteiro(int s = 200, std::vector<std::pair<std::string, std::string>> c = {}, std::string b = "",
          std::string t = "application/json")
      : status(s), cabecalhos(std::move(c)), corpo(std::move(b)), tipo(std::move(t)) {}
};

// Servidor que responde, em qualquer caminho, o roteiro atual.
class ServidorRoteirizado {
 public:
  ServidorRoteirizado() {
    // The handler runs on server threads, so it reads the current script under the same mutex that
    // Usar takes to replace it. An empty body sends no content at all.
    auto h = [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> g(mu_);
      res.status = r_.status;
      for (const auto& [n, v] : r_.cabecalhos) res.set_header(n, v);
      if (!r_.corpo.empty()) res.set_content(r_.corpo, r_.tipo);
    };
    // ".*" matches every path, so any POST or PUT gets the same scripted answer.
    s_.S().Post(".*", h);
    s_.S().Put(".*", h);
    s_.Iniciar();
  }
  void Usar(Roteiro r) {
    std::lock_guard<std::mutex> g(mu_);
    r_ = std::move(r);
  }
  std::string URL() const { return s_.URL(); }

 private:
  teste::Servidor s_;
  std::mutex mu_;
  Roteiro r_;
};

// Uses a default HTTP client with no client certificate, enough for the plain-HTTP scripted
// server.
std::unique_ptr<ClienteAPI> Cliente(const std::string& base) { return NovoClienteAPI(base, *NovoClienteHTTP({})); }

TEST(ApiErroEnvio, TextoECadeia) {
  ErroEnvio e;
  e.Mensagem = "falha de rede no envio";
  EXPECT_EQ(NovoErroEnvio(e).Texto(), "falha de rede no envio");
  e.Codigo = "QLV-1";
  // The support code, when present, goes in brackets before the message.
  EXPECT_EQ(NovoErroEnvio(e).Texto(), "[QLV-1] falha de rede no envio");
  e.Status = 500;  // não aparece no texto
  e.Err = Envolver("open /fila/a.pdf", plataforma::ErrNaoExiste);
  Erro completo = Envolver("enviando", NovoErroEnvio(e));
  // Wrapping adds "prefix: " at each level and ends with the cause chain, while Eh and Como still
  // reach the inner error and the ErroEnvio through the wrappers.
  EXPECT_EQ(completo.Texto(), "enviando: [QLV-1] falha de rede no envio: open /fila/a.pdf: file does not exist");
  EXPECT_TRUE(completo.Eh(plataforma::ErrNaoExiste));
  ASSERT_NE(completo.Como<ErroEnvio>(), nullptr);
  EXPECT_EQ(completo.Como<ErroEnvio>()->Status, 500);

  // Um erro que não é Connect, numa operação RPC.
  Conferir(erroConnect(NovoErro("x")), RPC("", false, "falha ao falar com a API: x"), "não Connect");
}

// A tabela dos códigos Connect, cada um com e sem o código de suporte no cabeçalho.
TEST(ApiClassificacao, CodigosConnect) {
  // Each Connect code is sent with the HTTP status it normally travels with. definitivo is whether
  // the client must stop retrying, and the header variant only adds the support code to the text.
  struct Codigo {
    std::string nome;
    int http;
    bool definitivo;
  } codigos[] = {
      {"canceled", 499, false},           {"unknown", 500, false},
      {"invalid_argument", 400, true},    {"deadline_exceeded", 504, false},
      {"not_found", 404, true},           {"already_exists", 409, true},
      {"permission_denied", 403, true},   {"resource_exhausted", 429, false},
      {"failed_precondition", 400, true}, {"aborted", 409, false},
      {"out_of_range", 400, true},        {"unimplemented", 501, false},
      {"internal", 500, false},           {"unavailable", 503, false},
      {"data_loss", 500, false},          {"unauthenticated", 401, false},
  };
  ServidorRoteirizado srv;
  auto api = Cliente(srv.URL());
  for (const Codigo& c : codigos) {
    for (bool comCodigo : {false, true}) {
      Roteiro r;
      r.status = c.http;
      // Connect error body, for example {"code":"not_found","message":"recusado pela API"}.
      r.corpo = R"({"code":")" + c.nome + R"(","message":"recusado pela API"})";
      if (comCodigo) r.cabecalhos = {{"X-Quelvo-Error-Code", "QLV-SYNC-0412"}};
      srv.Usar(r);
      auto resp = api->ConsultarItem(Contexto::Fundo(), "ABC-1");
      ASSERT_FALSE(resp);
      Veredito v = RPC(comCodigo ? "QLV-SYNC-0412" : "", c.definitivo,
                       (comCodigo ? "[QLV-SYNC-0412] " : "") + std::string("recusado pela API"));
      Conferir(resp.error(), v, c.nome + (comCodigo ? " com código" : ""));
    }
  }

  // Edge cases of the Connect body. A missing or empty message falls back to the code's name, and
  // without JSON the text is the HTTP status line. The status then decides the class: 503 is
  // retried, 403 is final.
  struct Outro {
    std::string caso;
    Roteiro r;
    Veredito v;
  } outros[] = {
      {"mensagem vazia", {503, {}, R"({"code":"unavailable"})"}, RPC("", false, "unavailable")},
      {"mensagem vazia definitiva", {404, {}, R"({"code":"not_found","message":""})"}, RPC("", true, "not_found")},
      {"sem JSON: código pelo status",
       {503, {}, "fora do ar", "text/plain"},
       RPC("", false, "503 Service Unavailable")},
      {"403 sem JSON",
       {403, {{"X-Quelvo-Error-Code", "QLV-AUTH-1"}}, "<html/>", "text/html"},
       RPC("QLV-AUTH-1", true, "[QLV-AUTH-1] 403 Forbidden")},
  };
  for (const Outro& o : outros) {
    srv.Usar(o.r);
    auto resp = api->Heartbeat(Contexto::Fundo(), {});
    ASSERT_FALSE(resp);
    Conferir(resp.error(), o.v, o.caso);
  }

  // Sem resposta nenhuma: o transporte falhou, tenta-se de novo.
  teste::PortaFechada porta;
  // The closed port gives no response at all: the transport failed, so the error carries no code
  // and no final flag, and its message begins with the method and full RPC URL.
  std::string fechado = porta.URL();
  auto resp = Cliente(fechado)->ObterConfig(Contexto::Fundo());
  ASSERT_FALSE(resp);
  const ErroEnvio* e = resp.error().Como<ErroEnvio>();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->Definitivo || e->Grande || e->URLVencida);
  EXPECT_TRUE(e->Codigo.empty());
  EXPECT_TRUE(
      e->Mensagem.starts_with("Post \"" + fechado + "/quelvo.digitalizacao.v1.EstacaoService/ObterConfigEstacao\": "))
      << e->Mensagem;
}

// A tabela do POST multipart: status, código de suporte do corpo ou do cabeçalho e a
// mensagem do corpo.
TEST(ApiClassificacao, RespostasDoMultipart) {
  // Builds the multipart error body, for example {"codigo_suporte":"QLV-TAM-1","mensagem":"lote
  // grande"}.
  auto corpo = [](const std::string& codigo, const std::string& msg) {
    return R"({"codigo_suporte":")" + codigo + R"(","mensagem":")" + msg + R"("})";
  };
  // The 403 rows show that any code starting with "QLV-SYNC-04" (04, 0417, 04A) is retried while
  // "QLV-SYNC-0" and other codes are final. 404 and 405 are final only when a code is present, and
  // a code in the body wins over the header.
  struct Caso {
    std::string caso;
    Roteiro r;
    Veredito v;
  } casos[] = {
      {"413 grande",
       {413, {}, corpo("QLV-TAM-1", "lote grande")},
       {413, "QLV-TAM-1", false, true, false, "[QLV-TAM-1] lote grande"}},
      {"413 sem corpo", {413}, {413, "", false, true, false, "a API respondeu 413"}},
      {"401", {401, {}, corpo("QLV-X", "cert")}, {401, "QLV-X", false, false, false, "[QLV-X] cert"}},
      {"408", {408}, {408, "", false, false, false, "a API respondeu 408"}},
      {"425", {425}, {425, "", false, false, false, "a API respondeu 425"}},
      {"429", {429}, {429, "", false, false, false, "a API respondeu 429"}},
      {"500", {500, {}, corpo("", "falhou")}, {500, "", false, false, false, "falhou"}},
      {"503", {503}, {503, "", false, false, false, "a API respondeu 503"}},
      {"403 QLV-SYNC-04",
       {403, {}, corpo("QLV-SYNC-04", "sincronizando")},
       {403, "QLV-SYNC-04", false, false, false, "[QLV-SYNC-04] sincronizando"}},
      {"403 QLV-SYNC-0417",
       {403, {}, corpo("QLV-SYNC-0417", "s")},
       {403, "QLV-SYNC-0417", false, false, false, "[QLV-SYNC-0417] s"}},
      {"403 QLV-SYNC-04 no cabeçalho",
       {403, {{"X-Quelvo-Error-Code", "QLV-SYNC-04A"}}},
       {403, "QLV-SYNC-04A", false, false, false, "[QLV-SYNC-04A] a API respondeu 403"}},
      {"403 QLV-SYNC-0 curto",
       {403, {}, corpo("QLV-SYNC-0", "s")},
       {403, "QLV-SYNC-0", true, false, false, "[QLV-SYNC-0] s"}},
      {"403 outro código",
       {403, {}, corpo("QLV-AUTH-02", "negado")},
       {403, "QLV-AUTH-02", true, false, false, "[QLV-AUTH-02] negado"}},
      {"403 sem código", {403}, {403, "", true, false, false, "a API respondeu 403"}},
      {"404 sem código", {404}, {404, "", false, false, false, "a API respondeu 404"}},
      {"404 com código no cabeçalho",
       {404, {{"X-Quelvo-Error-Code", "QLV-ITEM-404"}}},
       {404, "QLV-ITEM-404", true, false, false, "[QLV-ITEM-404] a API respondeu 404"}},
      {"405 sem código", {405}, {405, "", false, false, false, "a API respondeu 405"}},
      {"405 com código", {405, {}, corpo("QLV-M", "método")}, {405, "QLV-M", true, false, false, "[QLV-M] método"}},
      {"400 sem JSON",
       {400, {}, "<html>ruim</html>", "text/html"},
       {400, "", true, false, false, "a API respondeu 400"}},
      {"409 com mensagem", {409, {}, corpo("", "já recebida")}, {409, "", true, false, false, "já recebida"}},
      {"corpo vence cabeçalho",
       {422, {{"X-Quelvo-Error-Code", "QLV-CAB"}}, corpo("QLV-CORPO", "m")},
       {422, "QLV-CORPO", true, false, false, "[QLV-CORPO] m"}},
      {"chaves sem diferença de maiúsculas",
       {400, {}, R"({"Codigo_Suporte":"QLV-A","MENSAGEM":"m"})"},
       {400, "QLV-A", true, false, false, "[QLV-A] m"}},
      {"chave de outro tipo fica vazia",
       {404, {}, R"({"codigo_suporte":12,"mensagem":"m"})"},
       {404, "", false, false, false, "m"}},
      {"201 não é sucesso",
       {201, {}, R"({"captura":{"id":"c"}})"},
       {201, "", false, false, false, "a API respondeu 201"}},
      {"302", {302, {{"Location", "/outro"}}}, {302, "", false, false, false, "a API respondeu 302"}},
      // Só o primeiro MiB do corpo é lido: o JSON depois dele não chega a ser visto.
      {"JSON depois do primeiro MiB",
       {409, {}, std::string(1 << 20, ' ') + corpo("QLV-LONGE", "m")},
       {409, "", true, false, false, "a API respondeu 409"}},
  };
  ServidorRoteirizado srv;
  auto api = Cliente(srv.URL());
  // Only the idempotency key is set and no files are sent. The scripted server answers before
  // looking at the body.
  pb::IniciarCapturaRequest req;
  req.set_chave_idempotencia("env-1");
  for (const Caso& c : casos) {
    srv.Usar(c.r);
    auto resp = api->EnviarMultipart(Contexto::Fundo(), req, {});
    ASSERT_FALSE(resp) << c.caso;
    Conferir(resp.error(), c.v, c.caso);
  }

  // Sem resposta: falha de rede no envio, com a causa.
  teste::PortaFechada porta;
  // With no response the message is fixed as "falha de rede no envio", and the transport cause
  // follows it in the text, starting with the POST to /v1/digitalizacao/capturas.
  std::string fechado = porta.URL();
  auto resp = Cliente(fechado)->EnviarMultipart(Contexto::Fundo(), req, {});
  ASSERT_FALSE(resp);
  const ErroEnvio* e = resp.error().Como<ErroEnvio>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Mensagem, "falha de rede no envio");
  EXPECT_FALSE(e->Definitivo || e->Grande || e->URLVencida);
  EXPECT_TRUE(
      resp.error().Texto().starts_with("falha de rede no envio: Post \"" + fechado + "/v1/digitalizacao/capturas\": "))
      << resp.error().Texto();
}

// A tabela do armazenamento: nunca definitivo; 400 e 403 pedem endereços novos.
TEST(ApiClassificacao, RespostasDoArmazenamento) {
  // Any 2xx counts as success, 299 included. The body is trimmed of surrounding whitespace and cut
  // at 4096 characters, so 5000 'z' become 4096. 400 and 403 set URLVencida, and no row is ever
  // final.
  struct Caso {
    std::string caso;
    Roteiro r;
    bool sucesso;
    Veredito v;
  } casos[] = {
      {"200", {200}, true, {}},
      {"204", {204}, true, {}},
      {"299", {299, {}, "ok", "text/plain"}, true, {}},
      {"400",
       {400, {}, "  <Error>Expired</Error>\n", "application/xml"},
       false,
       {400, "", false, false, true, "o armazenamento respondeu 400 ao upload de laudo.pdf: <Error>Expired</Error>"}},
      {"403 texto curto",
       {403, {}, "\tassinatura vencida \r\n", "text/plain"},
       false,
       {403, "", false, false, true, "o armazenamento respondeu 403 ao upload de laudo.pdf: assinatura vencida"}},
      {"403 sem corpo",
       {403},
       false,
       {403, "", false, false, true, "o armazenamento respondeu 403 ao upload de laudo.pdf"}},
      {"500",
       {500, {}, "erro interno", "text/plain"},
       false,
       {500, "", false, false, false, "o armazenamento respondeu 500 ao upload de laudo.pdf: erro interno"}},
      {"404", {404}, false, {404, "", false, false, false, "o armazenamento respondeu 404 ao upload de laudo.pdf"}},
      {"corpo longo cortado em 4096",
       {500, {}, std::string(5000, 'z'), "text/plain"},
       false,
       {500, "", false, false, false,
        "o armazenamento respondeu 500 ao upload de laudo.pdf: " + std::string(4096, 'z')}},
  };
  ServidorRoteirizado srv;
  teste::PastaTemporaria pasta;
  // "%PDF-1.7" is 8 bytes, matching the size announced for the file.
  ArquivoEnvio arq = teste::Arquivo("laudo.pdf", pasta.Escrever("laudo.pdf", "%PDF-1.7"), "pdf", 8);
  // The upload goes straight to the address given, so the API base is never contacted here and can
  // be a name that does not resolve.
  auto api = Cliente("http://api.invalida");
  for (const Caso& c : casos) {
    srv.Usar(c.r);
    Erro e = api->EnviarArquivo(Contexto::Fundo(), teste::Endereco(srv.URL() + "/balde/laudo.pdf"), arq);
    if (c.sucesso) {
      EXPECT_FALSE(e) << c.caso << ": " << e.Texto();
    } else {
      Conferir(e, c.v, c.caso);
    }
  }

  teste::PortaFechada porta;
  // A refused connection on the storage address gives the direct-upload network message, with
  // URLVencida unset, so the same address is tried again rather than replaced.
  std::string fechado = porta.URL() + "/balde/laudo.pdf";
  Erro e = api->EnviarArquivo(Contexto::Fundo(), teste::Endereco(fechado), arq);
  ASSERT_NE(e.Como<ErroEnvio>(), nullptr);
  EXPECT_EQ(e.Como<ErroEnvio>()->Mensagem, "falha de rede no upload direto");
  EXPECT_FALSE(e.Como<ErroEnvio>()->URLVencida);
  EXPECT_TRUE(e.Texto().starts_with("falha de rede no upload direto: Put \"" + fechado + "\": ")) << e.Texto();
}

}  // namespace
}  // namespace estacao
