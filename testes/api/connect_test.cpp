// Os clientes Connect dos serviços: caminhos, cabeçalhos, codificação binária e a forma
// de erro do protocolo, contra um servidor local que registra o que recebe.
#include "estacao/api/connect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "apoio.h"
#include "estacao/api/servicos.h"
#include "servidor.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;

// O que chegou ao servidor numa chamada.
struct Recebido {
  // Values taken from one POST: the path, Content-Type, Connect-Protocol-Version, the raw body and
  // the Expect header. A header that is absent is stored as "".
  std::string caminho, tipo, versao, corpo, expect;
};

// Servidor Connect de mentira: registra a chamada e responde o que o teste roteirizou.
class ServidorConnect {
 public:
  // Handles every POST to /quelvo.digitalizacao.v1.<Service>/<Method>. While holding mu_, the
  // handler records the request in ultimo_ and then calls responder_. This is why Responder and
  // Ultimo can be used from the test thread while the server thread runs.
  ServidorConnect() {
    s_.S().Post(R"(/quelvo\.digitalizacao\.v1\.\w+/\w+)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(mu_);
      ultimo_ = {req.path, req.get_header_value("Content-Type"), req.get_header_value("Connect-Protocol-Version"),
                 req.body, req.get_header_value("Expect")};
      // responder_ runs with mu_ held. A scripted responder must therefore not call Responder or
      // Ultimo, which would lock mu_ a second time.
      responder_(req, res);
    });
    s_.Iniciar();
  }
  void Responder(std::function<void(const httplib::Request&, httplib::Response&)> f) {
    std::lock_guard<std::mutex> g(mu_);
    responder_ = std::move(f);
  }
  // The message is serialized once, right here, so later changes to m do not alter the reply.
  void ResponderMensagem(const google::protobuf::MessageLite& m) {
    std::string b = m.SerializeAsString();
    Responder([b](const httplib::Request&, httplib::Response& res) { res.set_content(b, "application/proto"); });
  }
  // Returns a copy, so the test reads a snapshot that the next call cannot change.
  Recebido Ultimo() {
    std::lock_guard<std::mutex> g(mu_);
    return ultimo_;
  }
  std::string URL() const { return s_.URL(); }

 private:
  teste::Servidor s_;
  std::mutex mu_;
  Recebido ultimo_;
  // The default reply is an empty application/proto body, which decodes as an empty message.
  std::function<void(const httplib::Request&, httplib::Response&)> responder_ =
      [](const httplib::Request&, httplib::Response& res) { res.set_content("", "application/proto"); };
};

std::shared_ptr<const ClienteHTTP> HTTPSimples() { return *NovoClienteHTTP({}); }

TEST(ApiServicosConnect, TodosOsProcedimentosNosSeusCaminhos) {
  ServidorConnect srv;
  auto http = HTTPSimples();
  // The base URL has extra trailing slashes, yet the expected path begins with exactly one "/". So
  // the client must not pass the extra slashes on.
  ClienteCapturaService captura(http, srv.URL() + "///");
  ClienteEstacaoService estacao(http, srv.URL());
  auto ctx = Contexto::Fundo();

  // Cada chamada leva um campo marcado; o servidor tem de receber exatamente a
  // codificação binária do pedido.
  struct Caso {
    std::string metodo;
    std::function<std::pair<std::string, bool>()> chamar;  // (bytes do pedido, sucesso)
  };
  // Makes a closure that calls the member function through its pointer, using a copy of the
  // request. It returns that request's own serialization together with whether the call succeeded.
  // The client is captured by reference, so captura and estacao must outlive casos.
  auto caso = [&](auto& cliente, auto metodo, auto pedido) {
    return [&cliente, metodo, pedido, ctx]() {
      auto r = (cliente.*metodo)(ctx, pedido);
      return std::make_pair(pedido.SerializeAsString(), r.has_value());
    };
  };
  pb::ConsultarItemCapturaRequest consultar;
  consultar.set_codigo("ABC-123");
  pb::IniciarCapturaRequest iniciar;
  iniciar.set_item_codigo("ABC-123");
  // 1 << 40 needs an encoded integer longer than 32 bits in the request body.
  iniciar.add_arquivos()->set_tamanho(1LL << 40);
  pb::ConcluirCapturaRequest concluir;
  concluir.set_captura_id("cap-1");
  pb::ObterCapturaRequest obter;
  obter.set_id("cap-2");
  pb::ListarCapturasRequest listar;
  listar.mutable_paginacao()->set_limite(10);
  pb::DescartarCapturaRequest descartar;
  descartar.set_motivo("duplicada");
  pb::ReprocessarCapturaRequest reprocessar;
  reprocessar.set_id("cap-3");
  pb::GerarCodigoEstacaoRequest gerar;
  gerar.set_nome("Mesa 1");
  pb::AtivarEstacaoRequest ativar;
  // The bytes include a 0x00; the explicit length of 4 keeps all of them.
  ativar.set_csr(std::string("\x30\x82\x00\xff", 4));
  pb::ListarEstacoesRequest listarEst;
  listarEst.set_situacao("ativa");
  pb::RevogarEstacaoRequest revogar;
  revogar.set_confirmacao_codigo("X");
  // Left empty, so it serializes to zero bytes and covers an empty POST body.
  pb::ObterConfigEstacaoRequest config;
  pb::HeartbeatEstacaoRequest heartbeat;
  heartbeat.set_fila_pendente(3);

  std::vector<Caso> casos = {
      {"CapturaService/ConsultarItemCaptura", caso(captura, &ClienteCapturaService::ConsultarItemCaptura, consultar)},
      {"CapturaService/IniciarCaptura", caso(captura, &ClienteCapturaService::IniciarCaptura, iniciar)},
      {"CapturaService/ConcluirCaptura", caso(captura, &ClienteCapturaService::ConcluirCaptura, concluir)},
      {"CapturaService/ObterCaptura", caso(captura, &ClienteCapturaService::ObterCaptura, obter)},
      {"CapturaService/ListarCapturas", caso(captura, &ClienteCapturaService::ListarCapturas, listar)},
      {"CapturaService/DescartarCaptura", caso(captura, &ClienteCapturaService::DescartarCaptura, descartar)},
      {"CapturaService/ReprocessarCaptura", caso(captura, &ClienteCapturaService::ReprocessarCaptura, reprocessar)},
      {"EstacaoService/GerarCodigoEstacao", caso(estacao, &ClienteEstacaoService::GerarCodigoEstacao, gerar)},
      {"EstacaoService/AtivarEstacao", caso(estacao, &ClienteEstacaoService::AtivarEstacao, ativar)},
      {"EstacaoService/ListarEstacoes", caso(estacao, &ClienteEstacaoService::ListarEstacoes, listarEst)},
      {"EstacaoService/RevogarEstacao", caso(estacao, &ClienteEstacaoService::RevogarEstacao, revogar)},
      {"EstacaoService/ObterConfigEstacao", caso(estacao, &ClienteEstacaoService::ObterConfigEstacao, config)},
      {"EstacaoService/HeartbeatEstacao", caso(estacao, &ClienteEstacaoService::HeartbeatEstacao, heartbeat)},
  };
  // The cases run in sequence, and Ultimo keeps only the latest request. Each check must therefore
  // come right after its own call.
  for (const Caso& c : casos) {
    auto [bytes, ok] = c.chamar();
    EXPECT_TRUE(ok) << c.metodo;
    Recebido r = srv.Ultimo();
    EXPECT_EQ(r.caminho, "/quelvo.digitalizacao.v1." + c.metodo);
    EXPECT_EQ(r.tipo, "application/proto");
    EXPECT_EQ(r.versao, "1");
    // An empty Expect header means the body goes out without waiting for a 100-continue reply.
    EXPECT_EQ(r.expect, "");
    EXPECT_EQ(r.corpo, bytes) << c.metodo;
  }
}

TEST(ApiServicosConnect, RespostasDecodificadas) {
  ServidorConnect srv;
  ClienteCapturaService captura(HTTPSimples(), srv.URL());
  auto ctx = Contexto::Fundo();

  pb::IniciarCapturaResponse resp;
  resp.mutable_captura()->set_id("cap-9");
  auto* up = resp.add_uploads();
  up->set_nome("a.pdf");
  up->set_url("https://s3/a");
  (*up->mutable_cabecalhos())["x-amz-acl"] = "private";
  resp.mutable_expira_em()->set_seconds(1700000000);
  // Um campo que este esquema não conhece (número 99) não atrapalha.
  srv.ResponderMensagem(resp);
  // The extra bytes come after the known fields. Decoding must skip them and keep the known
  // fields.
  std::string comExtra = resp.SerializeAsString() + std::string("\x9a\x06\x03xyz", 6);
  srv.Responder(
      [comExtra](const httplib::Request&, httplib::Response& res) { res.set_content(comExtra, "application/proto"); });
  // The request is empty; only the decoding of the response is under test.
  auto r = captura.IniciarCaptura(ctx, {});
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->captura().id(), "cap-9");
  ASSERT_EQ(r->uploads_size(), 1);
  EXPECT_EQ(r->uploads(0).cabecalhos().at("x-amz-acl"), "private");
  EXPECT_EQ(r->expira_em().seconds(), 1700000000);

  // Resposta vazia: campos de mensagem ausentes, lista vazia.
  srv.ResponderMensagem(pb::IniciarCapturaResponse());
  r = captura.IniciarCaptura(ctx, {});
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_FALSE(r->has_captura());
  EXPECT_FALSE(r->has_expira_em());
  EXPECT_EQ(r->uploads_size(), 0);
}

TEST(ApiServicosConnect, FormasDeErro) {
  ServidorConnect srv;
  ClienteCapturaService captura(HTTPSimples(), srv.URL());
  auto ctx = Contexto::Fundo();
  // Each case scripts the status, Content-Type, body and extra headers, then states the expected
  // code and the error text. That text is "code" or "code: message".
  struct Caso {
    std::string nome;
    int status;
    std::string tipo, corpo;
    std::vector<std::pair<std::string, std::string>> cabecalhos;
    // The cases show how the code is chosen. A known "code" from a JSON body wins, and JSON keys
    // match regardless of case. A JSON body without a code is mapped by status, for example 429 to
    // Unavailable. An unknown code such as "xyz" drops the whole JSON. In that case the code comes
    // from the status (403 gives PermissionDenied) and the message becomes the status line.
    CodigoConnect codigo;
    // Non-JSON, empty or broken bodies take the code from the status: 502 gives Unavailable, 400
    // Internal, 401 Unauthenticated, 404 Unimplemented and 500 Unknown. The message is then the
    // status line, for example "404 Not Found". A 200 with the wrong Content-Type or an
    // undecodable body is Internal.
    std::string texto;
  } casos[] = {
      {"erro JSON",
       404,
       "application/json",
       R"({"code":"not_found","message":"item não existe","details":[]})",
       {{"X-Quelvo-Error-Code", "QLV-ITEM-01"}},
       CodigoConnect::NotFound,
       "not_found: item não existe"},
      {"sem mensagem",
       503,
       "application/json",
       R"({"code":"unavailable"})",
       {},
       CodigoConnect::Unavailable,
       "unavailable"},
      {"código pelo status",
       429,
       "application/json",
       R"({"message":"devagar"})",
       {},
       CodigoConnect::Unavailable,
       "unavailable: devagar"},
      {"código desconhecido",
       403,
       "application/json",
       R"({"code":"xyz","message":"m"})",
       {},
       CodigoConnect::PermissionDenied,
       "permission_denied: 403 Forbidden"},
      {"chaves sem diferença de maiúsculas",
       400,
       "application/json; charset=utf-8",
       R"({"Code":"invalid_argument","MESSAGE":"m"})",
       {},
       CodigoConnect::InvalidArgument,
       "invalid_argument: m"},
      {"corpo HTML",
       502,
       "text/html",
       "<html>gateway</html>",
       {},
       CodigoConnect::Unavailable,
       "unavailable: 502 Bad Gateway"},
      {"400 sem JSON", 400, "text/plain", "ruim", {}, CodigoConnect::Internal, "internal: 400 Bad Request"},
      {"401 vazio", 401, "", "", {}, CodigoConnect::Unauthenticated, "unauthenticated: 401 Unauthorized"},
      {"404 sem JSON", 404, "text/plain", "nada", {}, CodigoConnect::Unimplemented, "unimplemented: 404 Not Found"},
      {"JSON quebrado", 500, "application/json", "{", {}, CodigoConnect::Unknown, "unknown: 500 Internal Server Error"},
      {"JSON null",
       503,
       "application/json",
       "null",
       {{"X-Quelvo-Error-Code", "QLV-SYNC-0401"}},
       CodigoConnect::Unavailable,
       "unavailable"},
      {"200 de outro tipo",
       200,
       "application/json",
       "{}",
       {},
       CodigoConnect::Internal,
       "internal: invalid content-type: \"application/json\"; expecting \"application/proto\""},
      {"200 ilegível",
       200,
       "application/proto",
       "\xff\xff\xff",
       {},
       CodigoConnect::Internal,
       "internal: unmarshal into quelvo.digitalizacao.v1.ConsultarItemCapturaResponse: invalid binary protobuf"},
  };
  // The responder captures c by reference. Each call finishes before the loop moves on, so c still
  // refers to the current case when the server uses it.
  for (const Caso& c : casos) {
    srv.Responder([&c](const httplib::Request&, httplib::Response& res) {
      res.status = c.status;
      for (const auto& [n, v] : c.cabecalhos) res.set_header(n, v);
      res.set_content(c.corpo, c.tipo);
    });
    auto r = captura.ConsultarItemCaptura(ctx, {});
    ASSERT_FALSE(r) << c.nome;
    const ErroConnect* e = r.error().Como<ErroConnect>();
    ASSERT_NE(e, nullptr) << c.nome;
    EXPECT_EQ(e->Codigo(), c.codigo) << c.nome;
    EXPECT_EQ(r.error().Texto(), c.texto) << c.nome;
    // Every header sent with the error must show up in Metadados under the same name.
    for (const auto& [n, v] : c.cabecalhos) EXPECT_EQ(e->Metadados().Valor(n), v) << c.nome;
  }
}

TEST(ApiServicosConnect, FalhaSemRespostaECancelamento) {
  auto ctx = Contexto::Fundo();
  // When no response arrives, the call fails with Unavailable. The text begins with the method and
  // the full URL, in the form 'unavailable: Post "<url>": ', followed by the transport error.
  teste::PortaFechada porta;
  std::string base = porta.URL();
  ClienteEstacaoService fechado(HTTPSimples(), base);
  auto r = fechado.HeartbeatEstacao(ctx, {});
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Como<ErroConnect>(), nullptr);
  EXPECT_EQ(r.error().Como<ErroConnect>()->Codigo(), CodigoConnect::Unavailable);
  EXPECT_TRUE(r.error().Texto().starts_with("unavailable: Post \"" + base +
                                            "/quelvo.digitalizacao.v1.EstacaoService/HeartbeatEstacao\": "))
      << r.error().Texto();

  // Cancelar o contexto termina a chamada em andamento.
  teste::Servidor s;
  // The handler blocks on the Trava. The call can only end early through the cancellation that the
  // thread below triggers.
  teste::Trava trava;
  s.S().Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    trava.Esperar();
    res.set_content("", "application/proto");
  });
  s.Iniciar();
  ClienteEstacaoService lento(HTTPSimples(), s.URL());
  // ComCancelamento returns a child context and its cancel function. The thread calls cancel after
  // 150 ms, while the request is still blocked on the server.
  auto [filho, cancelar] = ComCancelamento(ctx);
  std::thread t([c = cancelar] {
    std::this_thread::sleep_for(150ms);
    c();
  });
  auto inicio = std::chrono::steady_clock::now();
  auto rc = lento.ObterConfigEstacao(filho, {});
  auto duracao = std::chrono::steady_clock::now() - inicio;
  // After joining, Liberar frees the blocked handler so the server can stop when s leaves scope.
  t.join();
  trava.Liberar();
  ASSERT_FALSE(rc);
  // Sem o cancelamento a resposta viria com a trava, em 5 s; a folga cobre uma máquina
  // carregada.
  EXPECT_LT(duracao, 3s);
  EXPECT_EQ(rc.error().Como<ErroConnect>()->Codigo(), CodigoConnect::Canceled);
  // The error must be Canceled in Connect terms and also match ErrCancelado through Eh.
  EXPECT_TRUE(rc.error().Eh(ErrCancelado));
}

}  // namespace
}  // namespace estacao
