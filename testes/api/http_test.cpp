// A camada HTTP: confiança no servidor, certificado do cliente, proxy, cabeçalhos e o
// corpo com tamanho declarado.
#include "estacao/api/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "apoio.h"
#include "certificados.h"
#include "estacao/api/cabecalhos.h"
#include "estacao/api/proxy.h"
#include "servidor.h"

namespace estacao {
namespace {

using teste::Emitir;
using teste::EmitirLocal;
using teste::Identidade;
using teste::NovaCA;
using teste::Servidor;

// EXPECT_TRUE records a creation failure along with its message, and callers receive the client
// directly.
std::shared_ptr<ClienteHTTP> Cliente(OpcoesHTTP op = {}) {
  auto c = NovoClienteHTTP(op);
  EXPECT_TRUE(c) << c.error().Texto();
  return *c;
}

// Metodo is left unset. The later error texts start with "Get", which shows the default method is
// GET.
Resultado<RespostaHTTP> Pegar(const ClienteHTTP& c, const std::string& url) {
  RequisicaoHTTP r;
  r.URL = url;
  return c.Fazer(Contexto::Fundo(), r);
}

class ApiConfiancaTLS : public ::testing::Test {
 protected:
  // Each test gets a fresh CA. Servers built with EmitirLocal(ca) are trusted only through that
  // CA.
  Identidade ca = NovaCA("CA de teste");
};

TEST_F(ApiConfiancaTLS, ServidorDaCAExtraEAceitoEOutroRecusado) {
  Servidor s(EmitirLocal(ca));
  s.S().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  s.Iniciar();

  // Texto solto e um bloco estragado antes da CA não impedem de achá-la.
  OpcoesHTTP op;
  // Free text and a PEM block with invalid base64 come before the real certificate. The parser
  // must skip both and still load ca.
  op.CAsPEM = "lixo antes\n-----BEGIN CERTIFICATE-----\n!!não é base64!!\n-----END CERTIFICATE-----\n" + ca.CertPEM;
  auto r = Pegar(*Cliente(op), s.URL() + "/ping");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->Status, 200);
  EXPECT_EQ(r->Corpo, "pong");

  // Sem a CA (só as raízes do sistema), o mesmo servidor não é confiável.
  auto semCA = Pegar(*Cliente(), s.URL() + "/ping");
  ASSERT_FALSE(semCA);
  // Without the CA the handshake fails. The error text starts with the method and URL, followed by
  // "SSL certificate problem".
  EXPECT_TRUE(semCA.error().Texto().starts_with("Get \"" + s.URL() + "/ping\": SSL certificate problem"))
      << semCA.error().Texto();

  // Uma CA qualquer também não serve.
  OpcoesHTTP outra;
  outra.CAsPEM = NovaCA("outra").CertPEM;
  EXPECT_FALSE(Pegar(*Cliente(outra), s.URL() + "/ping"));
}

TEST_F(ApiConfiancaTLS, CertificadoDeOutroNomeERecusado) {
  Servidor s(Emitir(ca, "outro", {"outro.exemplo"}));
  s.S().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  s.Iniciar();
  OpcoesHTTP op;
  op.CAsPEM = ca.CertPEM;
  auto r = Pegar(*Cliente(op), s.URL() + "/ping");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Texto().find("subject name matches target host name '127.0.0.1'"), std::string::npos)
      << r.error().Texto();
}

TEST_F(ApiConfiancaTLS, RaizDoSistemaVemDeSSL_CERT_FILE) {
  Servidor s(EmitirLocal(ca));
  s.S().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  s.Iniciar();
  teste::PastaTemporaria pasta;
  // SSL_CERT_FILE and SSL_CERT_DIR are replaced for the scope of this test, which makes ca a
  // system root. A client with no CAsPEM then trusts the server.
  teste::AmbienteTrocado arquivo("SSL_CERT_FILE", pasta.Escrever("raizes.pem", ca.CertPEM));
  teste::AmbienteTrocado dir("SSL_CERT_DIR", pasta.Caminho());
  auto r = Pegar(*Cliente(), s.URL() + "/ping");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->Corpo, "pong");

  // As CAs extras somam-se às raízes do sistema, não as substituem.
  OpcoesHTTP op;
  op.CAsPEM = NovaCA("CA do inquilino").CertPEM;
  r = Pegar(*Cliente(op), s.URL() + "/ping");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->Corpo, "pong");
}

TEST_F(ApiConfiancaTLS, ServidorQueExigeCertificadoRecebeODaEstacao) {
  Identidade caClientes = NovaCA("CA das estações");
  Identidade estacao = Emitir(caClientes, "EST-0042");
  // Passing caClientes makes the server require a client certificate signed by it. The handler
  // replies with the CN it received.
  Servidor s(EmitirLocal(ca), &caClientes);
  s.S().Get("/ping", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("pong " + teste::CNDoCliente(req), "text/plain");
  });
  s.Iniciar();

  OpcoesHTTP op;
  op.CAsPEM = ca.CertPEM;
  // The leaf certificate comes first, followed by its CA in the same PEM string.
  op.CertificadoPEM = estacao.CertPEM + caClientes.CertPEM;  // com a cadeia
  op.ChavePEM = estacao.ChavePEM;
  auto r = Pegar(*Cliente(op), s.URL() + "/ping");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->Corpo, "pong EST-0042");

  // Sem certificado o servidor fecha a porta.
  OpcoesHTTP semCert;
  semCert.CAsPEM = ca.CertPEM;
  EXPECT_FALSE(Pegar(*Cliente(semCert), s.URL() + "/ping"));
}

// Um cliente só, várias threads: cada requisição recebe a sua resposta, e as conexões
// guardadas passam de uma thread a outra.
TEST_F(ApiConfiancaTLS, ClienteUsadoPorVariasThreads) {
  Servidor s(EmitirLocal(ca));
  s.S().Get(R"(/eco/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("eco " + req.matches[1].str(), "text/plain");
  });
  s.Iniciar();
  OpcoesHTTP op;
  op.CAsPEM = ca.CertPEM;
  auto c = Cliente(op);
  // 4 threads each make 10 requests, and each reply must echo that request's own number t*100+i;
  // thread 2 at i 7 gets "eco 207". A total of 40 correct replies means no reply went to the wrong
  // thread.
  std::atomic<int> certas{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string n = std::to_string(t * 100 + i);
        auto r = Pegar(*c, s.URL() + "/eco/" + n);
        if (r && r->Status == 200 && r->Corpo == "eco " + n) ++certas;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(certas, 40);
}

// As requisições seguintes ao mesmo servidor usam a conexão já aberta, com o certificado
// da estação apresentado uma vez só.
TEST_F(ApiConfiancaTLS, ConexaoReaproveitadaEntreRequisicoes) {
  Identidade caClientes = NovaCA("CA das estações");
  Identidade estacao = Emitir(caClientes, "EST-0042");
  Servidor s(EmitirLocal(ca), &caClientes);
  // Allows up to 1000 requests per connection, so the server does not close the connection during
  // the 6 requests.
  s.S().set_keep_alive_max_count(1000);
  std::mutex mu;
  // Client ports seen by the server. A single port across all requests means a single reused
  // connection.
  std::set<int> portas;
  auto pong = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> g(mu);
    portas.insert(req.remote_port);
    res.set_content("pong " + teste::CNDoCliente(req), "text/plain");
  };
  s.S().Get("/ping", pong);
  s.S().Post("/ping", pong);
  s.Iniciar();

  OpcoesHTTP op;
  op.CAsPEM = ca.CertPEM;
  op.CertificadoPEM = estacao.CertPEM;
  op.ChavePEM = estacao.ChavePEM;
  auto cliente = Cliente(op);
  for (int i = 0; i < 6; ++i) {
    RequisicaoHTTP req;
    // Odd values of i send a POST with a body and even values send a GET, so reuse must survive
    // requests that carry bodies.
    req.Metodo = i % 2 ? "POST" : "GET";
    req.URL = s.URL() + "/ping";
    if (i % 2) req.Corpo = "corpo " + std::to_string(i);
    auto r = cliente->Fazer(Contexto::Fundo(), req);
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(r->Corpo, "pong EST-0042");
  }
  // The lock is needed because server threads wrote portas.
  std::lock_guard<std::mutex> g(mu);
  EXPECT_EQ(portas.size(), 1u);
}

TEST(ApiClienteHTTP, MaterialInvalidoFalhaAoCriar) {
  Identidade ca = NovaCA("CA");
  Identidade a = Emitir(ca, "a"), b = Emitir(ca, "b");
  // Each case pairs bad material with the exact error from NovoClienteHTTP: a key from another
  // certificate, a certificate with no readable PEM, and an empty key.
  struct Caso {
    std::string cert, chave, erro;
  } casos[] = {
      {a.CertPEM, b.ChavePEM, "a chave privada não corresponde ao certificado do cliente"},
      {"não é PEM", a.ChavePEM, "o certificado do cliente não contém nenhum certificado legível"},
      {a.CertPEM, "", "a chave privada do cliente não pôde ser lida"},
  };
  for (const Caso& c : casos) {
    OpcoesHTTP op;
    op.CertificadoPEM = c.cert;
    op.ChavePEM = c.chave;
    auto r = NovoClienteHTTP(op);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Texto(), c.erro);
  }
}

TEST(ApiProxy, EscolhaPeloAmbiente) {
  struct Caso {
    std::string url;
    // In NO_PROXY, "*" disables the proxy for all hosts. A plain domain matches itself and its
    // subdomains but not "xquelvo.com.br". A leading "." or "*." matches only subdomains. Entries
    // are separated by commas, trimmed, and compared without regard to case.
    std::map<std::string, std::string> ambiente;
    std::string proxy;
  } casos[] = {
      {"https://api.quelvo.com.br/x", {}, ""},
      {"https://api.quelvo.com.br/x", {{"HTTPS_PROXY", "proxy:3128"}}, "http://proxy:3128"},
      {"https://api.quelvo.com.br/x", {{"https_proxy", "http://p:1"}}, "http://p:1"},
      {"https://api.quelvo.com.br/x", {{"HTTPS_PROXY", "http://A:1"}, {"https_proxy", "http://b:1"}}, "http://A:1"},
      {"https://api.quelvo.com.br/x", {{"HTTP_PROXY", "http://p:1"}}, ""},
      // O HTTP_PROXY maiúsculo vale para http (a libcurl sozinha o ignoraria).
      {"http://s3.local/x", {{"HTTP_PROXY", "http://p:1"}}, "http://p:1"},
      {"http://s3.local/x", {{"http_proxy", "socks5://p:1"}}, "socks5://p:1"},
      {"http://localhost:8080/x", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"http://127.0.0.5/x", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"http://[::1]:80/x", {{"HTTP_PROXY", "http://p:1"}}, ""},
      {"https://api.quelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*"}}, ""},
      {"https://api.quelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "quelvo.com.br"}}, ""},
      {"https://quelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"no_proxy", " outro.com , QUELVO.com.br"}}, ""},
      {"https://quelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", ".quelvo.com.br"}}, "http://p:1"},
      {"https://api.quelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "*.quelvo.com.br"}}, ""},
      {"https://xquelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "quelvo.com.br"}}, "http://p:1"},
      {"https://api.quelvo.com.br/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "quelvo.com.br:8443"}}, "http://p:1"},
      {"https://api.quelvo.com.br:8443/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "quelvo.com.br:8443"}}, ""},
      {"https://10.1.2.3/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, ""},
      {"https://11.1.2.3/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://p:1"},
      {"https://10.1.2.3:443/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.1.2.3:443"}}, ""},
      {"https://10.1.2.3/x", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "10.1.2.3:80"}}, "http://p:1"},
  };
  // The environment is supplied as a lookup function, so ProxyPara reads no real variables. A
  // missing name yields "".
  for (const Caso& c : casos) {
    auto ambiente = [&](const std::string& n) {
      auto it = c.ambiente.find(n);
      return it == c.ambiente.end() ? std::string() : it->second;
    };
    EXPECT_EQ(ProxyPara(c.url, ambiente), c.proxy) << c.url;
  }
}

TEST(ApiProxy, HTTP_PROXYMaiusculoLevaARequisicaoAoProxy) {
  // A local server acts as the proxy. Through a proxy the request line carries the absolute URL,
  // so req.target is checked against the full address.
  Servidor proxy;
  std::string alvo;
  proxy.S().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    alvo = req.target;
    res.set_content("via proxy", "text/plain");
  });
  proxy.Iniciar();
  teste::AmbienteTrocado a("HTTP_PROXY", proxy.URL());
  // http_proxy is unset, so only the uppercase variable is in effect.
  teste::AmbienteTrocado b("http_proxy", std::nullopt);
  // ".dominio" só exclui os subdomínios: o próprio domínio vai pelo proxy, mesmo que a
  // libcurl, lendo o no_proxy por conta própria, o mandasse direto.
  teste::AmbienteTrocado c("NO_PROXY", std::nullopt);
  teste::AmbienteTrocado d("no_proxy", ".armazenamento.exemplo");
  auto r = Pegar(*Cliente(), "http://armazenamento.exemplo/balde/obj?x=1");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->Corpo, "via proxy");
  EXPECT_EQ(alvo, "http://armazenamento.exemplo/balde/obj?x=1");
}

TEST(ApiCabecalhos, FormaCanonica) {
  struct Caso {
    // Each "-"-separated word gets an uppercase first letter and lowercase letters after it. "_"
    // does not split words, so "x_y-z" becomes "X_y-Z". A name containing a space is returned
    // unchanged, and empty stays empty.
    std::string de, para;
  } casos[] = {{"content-type", "Content-Type"},
               {"X-AMZ-META-ORIGEM", "X-Amz-Meta-Origem"},
               {"x-", "X-"},
               {"etag", "Etag"},
               {"com espaço", "com espaço"},
               {"", ""},
               {"x_y-z", "X_y-Z"}};
  for (const Caso& c : casos) EXPECT_EQ(FormaCanonica(c.de), c.para);
}

// Uma fonte em memória que conta os reinícios.
class FonteTeste final : public FonteCorpo {
 public:
  explicit FonteTeste(std::string s) : s_(std::move(s)) {}
  // Copies at most n bytes starting at pos_. Returning 0 at the end of s_ marks the end of the
  // body.
  Resultado<size_t> Ler(char* d, size_t n) override {
    size_t k = std::min(n, s_.size() - pos_);
    std::copy_n(s_.data() + pos_, k, d);
    pos_ += k;
    return k;
  }
  // Rewinds to the start so the body can be sent again. It always succeeds.
  Erro Reiniciar() override {
    pos_ = 0;
    return {};
  }

 private:
  std::string s_;
  size_t pos_ = 0;
};

TEST(ApiClienteHTTP, CorpoComTamanhoDeclaradoTemDeCumpriLo) {
  Servidor s;
  std::string recebido;
  s.S().Put("/obj", [&](const httplib::Request& req, httplib::Response& res) {
    recebido = req.body;
    res.status = 200;
  });
  s.Iniciar();
  auto c = Cliente();
  struct Caso {
    std::string corpo;
    // The declared size must match the bytes the source gives. Declaring 7, 5 or 0 for a 6-byte
    // body fails with "http: ContentLength=N with Body length 6". An empty body declared as 0
    // succeeds.
    int64_t tamanho;
    std::string erro;  // vazio: sucesso
  } casos[] = {
      {"abcdef", 6, ""},
      {"abcdef", 7, "http: ContentLength=7 with Body length 6"},
      {"abcdef", 5, "http: ContentLength=5 with Body length 6"},
      {"abcdef", 0, "http: ContentLength=0 with Body length 6"},
      {"", 0, ""},
  };
  for (const Caso& k : casos) {
    // A new source for each case, so pos_ starts at 0.
    FonteTeste f(k.corpo);
    RequisicaoHTTP r;
    r.Metodo = "PUT";
    r.URL = s.URL() + "/obj";
    r.Fonte = &f;
    r.Tamanho = k.tamanho;
    // Cleared so that a case cannot pass on a body recorded by an earlier case.
    recebido.clear();
    auto resp = c->Fazer(Contexto::Fundo(), r);
    if (k.erro.empty()) {
      ASSERT_TRUE(resp) << resp.error().Texto();
      EXPECT_EQ(recebido, k.corpo);
    } else {
      ASSERT_FALSE(resp) << k.tamanho;
      EXPECT_EQ(resp.error().Texto(), "Put \"" + r.URL + "\": " + k.erro);
    }
  }
}

// Uma exceção dentro de uma função de retorno não pode atravessar a libcurl (derrubaria o
// processo): vira falha da requisição, e o cliente segue utilizável.
TEST(ApiClienteHTTP, ExcecaoNaFonteAbortaATransferencia) {
  class FonteQueLanca final : public FonteCorpo {
   public:
    // Every Ler throws. The client must turn this into a failed result whose text ends with the
    // exception's message.
    Resultado<size_t> Ler(char*, size_t) override { throw std::runtime_error("disco sumiu"); }
    Erro Reiniciar() override { return {}; }
  };
  Servidor s;
  s.S().Put("/obj", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
  s.Iniciar();
  auto c = Cliente();
  FonteQueLanca f;
  RequisicaoHTTP r;
  r.Metodo = "PUT";
  r.URL = s.URL() + "/obj";
  r.Fonte = &f;
  r.Tamanho = 10;
  auto resp = c->Fazer(Contexto::Fundo(), r);
  ASSERT_FALSE(resp);
  EXPECT_EQ(resp.error().Texto(), "Put \"" + r.URL + "\": erro interno na transferência: disco sumiu");

  // The same client is reused, which shows the aborted transfer left it able to send again.
  FonteTeste boa("abc");
  r.Fonte = &boa;
  r.Tamanho = 3;
  auto depois = c->Fazer(Contexto::Fundo(), r);
  ASSERT_TRUE(depois) << depois.error().Texto();
  EXPECT_EQ(depois->Status, 200);
}

TEST(ApiClienteHTTP, RespostaLidaAteOLimiteECabecalhosInvalidosRecusados) {
  Servidor s;
  s.S().Get("/grande", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-Teste", "sim");
    res.set_content(std::string(100000, 'x'), "text/plain");
  });
  s.Iniciar();
  auto c = Cliente();
  RequisicaoHTTP r;
  r.URL = s.URL() + "/grande";
  // Only the first 4096 of 100000 bytes are kept. The request still succeeds, status and headers
  // are kept, and ErroLeitura stays false.
  r.LimiteResposta = 4096;
  auto resp = c->Fazer(Contexto::Fundo(), r);
  ASSERT_TRUE(resp) << resp.error().Texto();
  EXPECT_EQ(resp->Status, 200);
  EXPECT_EQ(resp->TextoStatus, "200 OK");
  EXPECT_EQ(resp->Corpo, std::string(4096, 'x'));
  // Header lookup ignores case: the server sent "X-Teste" and the test reads "x-teste".
  EXPECT_EQ(resp->Cab.Valor("x-teste"), "sim");
  EXPECT_FALSE(resp->ErroLeitura);

  // A value containing CR LF is rejected before sending, and the error names the header.
  r.Cab.Adicionar("X-Injetado", "a\r\nHost: outro");
  auto inv = c->Fazer(Contexto::Fundo(), r);
  ASSERT_FALSE(inv);
  EXPECT_EQ(inv.error().Texto(), "Get \"" + r.URL + "\": net/http: invalid header field value for \"X-Injetado\"");
}

TEST(ApiClienteHTTP, TempoLimiteDoClienteEhPrazoExcedido) {
  Servidor s;
  teste::Trava trava;
  s.S().Get("/lento", [&](const httplib::Request&, httplib::Response& res) {
    trava.Esperar();
    res.set_content("tarde", "text/plain");
  });
  s.Iniciar();
  OpcoesHTTP op;
  // The handler blocks on the Trava, so the 200 ms client timeout expires first and must match
  // ErrPrazoExcedido. Liberar then lets the server stop.
  op.TempoLimite = std::chrono::milliseconds(200);
  auto r = Pegar(*Cliente(op), s.URL() + "/lento");
  trava.Liberar();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Eh(ErrPrazoExcedido)) << r.error().Texto();
}

}  // namespace
}  // namespace estacao
