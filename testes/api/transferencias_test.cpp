// As duas transferências de conteúdo: o POST multipart (conferido byte a byte no
// servidor) e o PUT no endereço pré-assinado.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "apoio.h"
#include "estacao/api/cliente_api.h"
#include "estacao/api/erro_envio.h"
#include "plataforma/plataforma.h"
#include "servidor.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::Arquivo;
using teste::Endereco;

// O que chegou numa requisição: método, caminho, cabeçalhos como vieram e o corpo.
struct Pedido {
  std::string metodo, caminho, corpo;
  httplib::Headers cab;

  // O valor do cabeçalho com o nome exatamente assim (a forma importa nos testes).
  std::string Exato(const std::string& nome) const {
    // httplib::Headers compares names without regard to case, so find would also accept another
    // spelling. The loop compares each name with == to check the exact form the client sent, and
    // returns the first match.
    for (const auto& [n, v] : cab)
      if (n == nome) return v;
    // This marker differs from an empty value, so a missing header shows up plainly in the
    // EXPECT_EQ failure message.
    return "<ausente>";
  }
  // Unlike Exato, this uses the map's case-insensitive lookup, so any spelling of the name counts
  // as present.
  bool Tem(const std::string& nome) const { return cab.find(nome) != cab.end(); }
};

// Records every POST and PUT on any path and answers with a status and body that the test can
// change between calls.
class ServidorGravador {
 public:
  ServidorGravador() {
    // The handler runs on the server's threads, so the mutex guards pedidos_, status_ and
    // resposta_, which the test thread also touches through Responder and Ultimo.
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> g(mu_);
      Pedido p{req.method, req.path, req.body, req.headers};
      // This undoes the rename that MultipartCru made, so tests look for the client's Content-Type
      // under its own name. The emplace copies it->second before erase invalidates the iterator.
      if (auto it = p.cab.find("X-Content-Type-Original"); it != p.cab.end()) {
        p.cab.emplace("Content-Type", it->second);
        p.cab.erase(it);
      }
      pedidos_.push_back(std::move(p));
      res.status = status_;
      res.set_content(resposta_, "application/json");
    };
    // Without this, cpp-httplib would split multipart bodies into parts, and req.body could not be
    // compared byte for byte.
    teste::MultipartCru(s_.S());
    // ".*" is a regex that matches every path, so one handler records requests whatever base URL
    // the client uses.
    s_.S().Post(".*", h);
    s_.S().Put(".*", h);
    s_.Iniciar();
  }
  void Responder(int status, std::string corpo) {
    std::lock_guard<std::mutex> g(mu_);
    status_ = status;
    resposta_ = std::move(corpo);
  }
  // Returns a copy, so the caller can read it after the lock is released. If nothing has arrived
  // yet, it returns an empty Pedido.
  Pedido Ultimo() {
    std::lock_guard<std::mutex> g(mu_);
    return pedidos_.empty() ? Pedido{} : pedidos_.back();
  }
  std::string URL() const { return s_.URL(); }

 private:
  teste::Servidor s_;
  std::mutex mu_;
  std::vector<Pedido> pedidos_;
  int status_ = 200;
  std::string resposta_ = R"({"captura":{"id":"cap-1"}})";
};

std::unique_ptr<ClienteAPI> Cliente(const std::string& base) { return NovoClienteAPI(base, *NovoClienteHTTP({})); }

// Every file gets the same 64-character hash, and CorpoByteAByte expects it verbatim in the meta
// JSON. The idempotency key also comes back as the Idempotency-Key header.
pb::IniciarCapturaRequest Pedido1(const std::vector<ArquivoEnvio>& arquivos) {
  pb::IniciarCapturaRequest r;
  r.set_item_codigo("ABC-123");
  r.set_codigo_lido_de("nome");
  for (const ArquivoEnvio& a : arquivos) {
    auto* ac = r.add_arquivos();
    ac->set_nome(a.Nome);
    ac->set_formato(a.Formato);
    ac->set_tamanho(a.Tamanho);
    ac->set_hash_sha256(std::string(64, 'a'));
    ac->set_ordem(a.Ordem);
  }
  r.set_software_captura("Captura Pro");
  r.set_chave_idempotencia("0f6c1e7a-envio");
  return r;
}

// A fronteira do cabeçalho Content-Type: 60 dígitos hexadecimais.
std::string Fronteira(const Pedido& p) {
  std::string fronteira;
  // FullMatch needs the whole header value to match, so any other parameter, spacing or length
  // gives "", which callers assert against.
  if (!RE2::FullMatch(p.Exato("Content-Type"), "multipart/form-data; boundary=([0-9a-f]{60})", &fronteira)) return "";
  return fronteira;
}

TEST(ApiMultipart, CorpoByteAByte) {
  ServidorGravador srv;
  teste::PastaTemporaria pasta;
  // The explicit length 13 keeps the leading NUL, which a C-string constructor would stop at. The
  // CRLF and "--" bytes show that file content goes out raw, even though it looks like a boundary
  // line.
  std::string binario("\x00\x01\r\n--\xff\xfe fim", 13);
  // The third file has an empty format, size 0 and no Ordem, so its entry in meta has only nome
  // and hash_sha256: fields left at their defaults are left out.
  std::vector<ArquivoEnvio> arquivos = {
      Arquivo("ABC-123_001.pdf", pasta.Escrever("a.pdf", "%PDF-1.7 conteúdo"), "pdf", 18),
      Arquivo("capa \"frente\" ç\\.png", pasta.Escrever("b.png", binario), "png", 13),
      Arquivo("extra.bin", pasta.Escrever("c.bin", ""), "", 0),
  };
  arquivos[0].Ordem = 1;
  arquivos[1].Ordem = 2;
  auto req = Pedido1(arquivos);
  // Even with the doubled trailing slash, the request path must still come out as
  // /v1/digitalizacao/capturas.
  auto api = Cliente(srv.URL() + "//");
  // novo_campo is unknown to the response type, and parsing must still succeed.
  srv.Responder(200, R"({"captura":{"id":"cap-77","situacao":"recebida"},"tentativa":2,"novo_campo":{"x":[1]}})");
  auto r = api->EnviarMultipart(Contexto::Fundo(), req, arquivos);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->captura().id(), "cap-77");
  EXPECT_EQ(r->tentativa(), 2);

  Pedido p = srv.Ultimo();
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.caminho, "/v1/digitalizacao/capturas");
  EXPECT_EQ(p.Exato("Idempotency-Key"), "0f6c1e7a-envio");
  // The body is streamed, so no Content-Length is sent and no Expect: 100-continue handshake is
  // made.
  EXPECT_EQ(p.Exato("Transfer-Encoding"), "chunked");
  EXPECT_FALSE(p.Tem("Expect"));
  EXPECT_FALSE(p.Tem("Content-Length"));
  std::string b = Fronteira(p);
  ASSERT_FALSE(b.empty()) << p.Exato("Content-Type");

  // tamanho appears as the strings "18" and "13" while ordem is a bare number. This matches the
  // protobuf JSON mapping, which quotes 64-bit integers.
  std::string meta = R"({"item_codigo":"ABC-123","codigo_lido_de":"nome","arquivos":[)"
                     R"({"nome":"ABC-123_001.pdf","formato":"pdf","tamanho":"18","hash_sha256":")" +
                     std::string(64, 'a') +
                     R"(","ordem":1},)"
                     R"({"nome":"capa \"frente\" ç\\.png","formato":"png","tamanho":"13","hash_sha256":")" +
                     std::string(64, 'a') +
                     R"(","ordem":2},)"
                     R"({"nome":"extra.bin","hash_sha256":")" +
                     std::string(64, 'a') +
                     R"("}],"software_captura":"Captura Pro","chave_idempotencia":"0f6c1e7a-envio"})";
  // Each file part gets name "imagem". Quotes and backslashes in the filename are escaped with a
  // backslash. pdf maps to application/pdf, png to image/png and the empty format to
  // application/octet-stream. The closing delimiter ends with "--\r\n".
  std::string esperado =
      "--" + b +
      "\r\n"
      "Content-Disposition: form-data; name=\"meta\"\r\n"
      "Content-Type: application/json\r\n\r\n" +
      meta + "\r\n--" + b +
      "\r\n"
      "Content-Disposition: form-data; name=\"imagem\"; filename=\"ABC-123_001.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n"
      "%PDF-1.7 conteúdo"
      "\r\n--" +
      b +
      "\r\n"
      "Content-Disposition: form-data; name=\"imagem\"; filename=\"capa \\\"frente\\\" ç\\\\.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" +
      binario + "\r\n--" + b +
      "\r\n"
      "Content-Disposition: form-data; name=\"imagem\"; filename=\"extra.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n"
      "\r\n--" +
      b + "--\r\n";
  EXPECT_EQ(p.corpo, esperado);
}

TEST(ApiMultipart, SemArquivosVaiSoAMetaEAFronteiraMuda) {
  ServidorGravador srv;
  auto api = Cliente(srv.URL());
  pb::IniciarCapturaRequest req;
  req.set_item_codigo("X");
  ASSERT_TRUE(api->EnviarMultipart(Contexto::Fundo(), req, {}));
  Pedido p = srv.Ultimo();
  std::string b = Fronteira(p);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(p.corpo, "--" + b +
                         "\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json\r\n\r\n"
                         R"({"item_codigo":"X"})"
                         "\r\n--" +
                         b + "--\r\n");

  // A new boundary is drawn for each request, so two identical calls differ.
  ASSERT_TRUE(api->EnviarMultipart(Contexto::Fundo(), req, {}));
  EXPECT_NE(Fronteira(srv.Ultimo()), b);
}

TEST(ApiMultipart, RespostaIlegivelEArquivoQueSumiu) {
  ServidorGravador srv;
  auto api = Cliente(srv.URL());
  srv.Responder(200, "<html>ok</html>");
  // A 200 whose body is not JSON becomes a non-definitive ErroEnvio, and the parse cause is
  // appended after ": ".
  auto r = api->EnviarMultipart(Contexto::Fundo(), {}, {});
  ASSERT_FALSE(r);
  const ErroEnvio* e = r.error().Como<ErroEnvio>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Mensagem, "resposta da API ilegível");
  EXPECT_FALSE(e->Definitivo || e->Grande || e->URLVencida);
  EXPECT_TRUE(r.error().Texto().starts_with("resposta da API ilegível: ")) << r.error().Texto();

  // Um arquivo que não abre para o corpo no meio: falha de rede, com a causa na cadeia.
  srv.Responder(200, "{}");
  teste::PastaTemporaria pasta;
  // The second file is missing. The failure arises while the body is being streamed, so it is
  // classed as a network failure, but ErrNaoExiste stays in the error chain.
  std::vector<ArquivoEnvio> arquivos = {Arquivo("a.pdf", pasta.Escrever("a.pdf", "x"), "pdf", 1),
                                        Arquivo("b.pdf", pasta.Caminho() + "/sumiu.pdf", "pdf", 1)};
  r = api->EnviarMultipart(Contexto::Fundo(), Pedido1(arquivos), arquivos);
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().Como<ErroEnvio>(), nullptr);
  EXPECT_EQ(r.error().Como<ErroEnvio>()->Mensagem, "falha de rede no envio");
  EXPECT_TRUE(r.error().Eh(plataforma::ErrNaoExiste)) << r.error().Texto();
}

// Cancelar o contexto no meio do POST termina a requisição logo, com o cancelamento
// como causa: tanto com o servidor lendo devagar quanto demorando a responder.
TEST(ApiMultipart, CancelamentoTerminaOEnvio) {
  teste::Servidor s;
  teste::Trava trava;
  // This is atomic because the server thread reads it inside the reader callback.
  std::atomic<bool> largar{false};  // o leitor lento desiste quando o teste terminou
  teste::MultipartCru(s.S());
  s.S().Post("/lento/v1/digitalizacao/capturas",
             [&](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& ler) {
               // Each chunk costs 2 ms, so reading the 8 MiB body takes seconds. Returning false
               // once largar is set stops the read early.
               ler([&](const char*, size_t) {
                 std::this_thread::sleep_for(2ms);
                 return !largar;
               });
               res.set_content("{}", "application/json");
             });
  s.S().Post("/demora/v1/digitalizacao/capturas", [&](const httplib::Request&, httplib::Response& res) {
    // This blocks the handler until trava.Liberar at the end of the test, so the client waits on a
    // response that never comes.
    trava.Esperar();
    res.set_content("{}", "application/json");
  });
  s.Iniciar();
  teste::PastaTemporaria pasta;
  std::vector<ArquivoEnvio> grande = {
      Arquivo("g.tiff", pasta.Escrever("g.tiff", std::string(8 << 20, 'g')), "tiff", 8 << 20)};
  struct Caso {
    std::string base;
    std::vector<ArquivoEnvio> arquivos;
  } casos[] = {{s.URL() + "/lento", grande}, {s.URL() + "/demora", {}}};
  for (const Caso& c : casos) {
    auto api = Cliente(c.base);
    auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
    // The copy of cancelar keeps the callable alive in the thread, whatever happens to the
    // structured binding.
    std::thread t([c = cancelar] {
      std::this_thread::sleep_for(300ms);
      c();
    });
    auto inicio = std::chrono::steady_clock::now();
    auto r = api->EnviarMultipart(ctx, Pedido1(c.arquivos), c.arquivos);
    auto duracao = std::chrono::steady_clock::now() - inicio;
    // The join comes before any ASSERT. An early return would otherwise destroy a joinable
    // std::thread, which calls std::terminate.
    t.join();
    ASSERT_FALSE(r) << c.base;
    // Sem o cancelamento o envio levaria 4 s ou mais (leitor lento, trava de 5 s); a
    // folga cobre uma máquina carregada.
    EXPECT_LT(duracao, 3s) << c.base;
    ASSERT_NE(r.error().Como<ErroEnvio>(), nullptr);
    EXPECT_EQ(r.error().Como<ErroEnvio>()->Mensagem, "falha de rede no envio");
    EXPECT_TRUE(r.error().Eh(ErrCancelado)) << r.error().Texto();
    // The text follows the form "Post \"<url>\": context canceled". The URL is built from the base
    // plus the fixed path.
    EXPECT_EQ(r.error().Texto(),
              "falha de rede no envio: Post \"" + c.base + "/v1/digitalizacao/capturas\": context canceled");
    // This frees the slow reader from the first case, so its handler can end without holding the
    // server.
    largar = true;
  }
  // Without this release, the /demora handler stays blocked, and the Servidor destructor would
  // wait on it in Parar.
  trava.Liberar();
}

// O servidor recusa o lote grande sem ler o corpo: a resposta antecipada vale, e o
// envio do resto para.
TEST(ApiMultipart, RespostaAntesDoFimDoCorpo) {
  teste::Servidor s;
  teste::MultipartCru(s.S());
  // The ContentReader is never called, so the body is never read. The server answers 413 while the
  // client is still sending 16 MiB.
  s.S().Post("/v1/digitalizacao/capturas",
             [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
               res.status = 413;
               res.set_content(R"({"codigo_suporte":"QLV-TAM-1","mensagem":"lote grande"})", "application/json");
             });
  s.Iniciar();
  teste::PastaTemporaria pasta;
  std::vector<ArquivoEnvio> grande = {
      Arquivo("g.tiff", pasta.Escrever("g.tiff", std::string(16 << 20, 'g')), "tiff", 16 << 20)};
  auto r = Cliente(s.URL())->EnviarMultipart(Contexto::Fundo(), Pedido1(grande), grande);
  ASSERT_FALSE(r);
  const ErroEnvio* e = r.error().Como<ErroEnvio>();
  ASSERT_NE(e, nullptr) << r.error().Texto();
  // A 413 sets Grande. Texto is built as "[codigo_suporte] mensagem" from the JSON in the
  // response.
  EXPECT_TRUE(e->Grande);
  EXPECT_EQ(r.error().Texto(), "[QLV-TAM-1] lote grande");
}

TEST(ApiUploadDireto, PutDoArquivoComCabecalhosDoEndereco) {
  ServidorGravador srv;
  srv.Responder(200, "");
  teste::PastaTemporaria pasta;
  std::string conteudo("II*\x00 tiff \r\n\x00 fim", 17);
  ArquivoEnvio arq = Arquivo("pag 1.tiff", pasta.Escrever("p.tiff", conteudo), "tiff", 17);
  // The base URL points nowhere. EnviarArquivo must use only the address it is given, not the API
  // base.
  auto api = Cliente("http://api.invalida");

  Erro e = api->EnviarArquivo(Contexto::Fundo(), Endereco(srv.URL() + "/balde/p.tiff?X-Amz-Signature=abc"), arq);
  ASSERT_FALSE(e) << e.Texto();
  Pedido p = srv.Ultimo();
  EXPECT_EQ(p.metodo, "PUT");
  // The signature query string stays out of req.path. The test only checks that the request
  // reached the right object path.
  EXPECT_EQ(p.caminho, "/balde/p.tiff");
  EXPECT_EQ(p.corpo, conteudo);
  // The body is sent with the declared length, not chunked, so Transfer-Encoding is absent.
  EXPECT_EQ(p.Exato("Content-Length"), "17");
  EXPECT_EQ(p.Exato("Content-Type"), "image/tiff");
  EXPECT_FALSE(p.Tem("Idempotency-Key"));
  EXPECT_FALSE(p.Tem("Transfer-Encoding"));
  EXPECT_FALSE(p.Tem("Expect"));

  // Os cabeçalhos do endereço vão na forma canônica e o Content-Type deles vence.
  e = api->EnviarArquivo(
      Contexto::Fundo(),
      Endereco(srv.URL() + "/balde/p.tiff",
               {{"content-type", "application/x-teste"}, {"x-amz-meta-ORIGEM", "estacao"}, {"content-length", "999"}}),
      arq);
  ASSERT_FALSE(e) << e.Texto();
  p = srv.Ultimo();
  EXPECT_EQ(p.Exato("Content-Type"), "application/x-teste");
  EXPECT_EQ(p.Exato("X-Amz-Meta-Origem"), "estacao");
  // count uses the map's case-insensitive compare, so this proves there is only one Content-Type
  // of any spelling.
  EXPECT_EQ(p.cab.count("Content-Type"), 1u);
  EXPECT_EQ(p.Exato("Content-Length"), "17");  // o tamanho é o declarado, nunca o de fora
  EXPECT_EQ(p.corpo, conteudo);

  // Formato vazio ou desconhecido: octet-stream.
  arq.Formato = "bmp";
  ASSERT_FALSE(api->EnviarArquivo(Contexto::Fundo(), Endereco(srv.URL() + "/b"), arq));
  EXPECT_EQ(srv.Ultimo().Exato("Content-Type"), "application/octet-stream");
}

TEST(ApiUploadDireto, TamanhoDiferenteEArquivoAusente) {
  ServidorGravador srv;
  srv.Responder(200, "");
  teste::PastaTemporaria pasta;
  std::string caminho = pasta.Escrever("a.pdf", "0123456789");
  auto api = Cliente("http://api.invalida");
  std::string url = srv.URL() + "/balde/a.pdf";
  // The real file has 10 bytes. Both a short (9) and a long (11) declared size must fail with the
  // mismatch text.
  for (int64_t tamanho : {9, 11}) {
    Erro e = api->EnviarArquivo(Contexto::Fundo(), Endereco(url), Arquivo("a.pdf", caminho, "pdf", tamanho));
    ASSERT_NE(e.Como<ErroEnvio>(), nullptr) << tamanho;
    EXPECT_EQ(e.Como<ErroEnvio>()->Mensagem, "falha de rede no upload direto");
    EXPECT_EQ(e.Texto(), "falha de rede no upload direto: Put \"" + url +
                             "\": http: ContentLength=" + std::to_string(tamanho) + " with Body length 10");
  }

  // Endereço malformado: a requisição nem se monta, e o erro vai sem classificação.
  Erro malformado =
      api->EnviarArquivo(Contexto::Fundo(), Endereco("http://[::1"), Arquivo("a.pdf", caminho, "pdf", 10));
  ASSERT_TRUE(malformado);
  EXPECT_EQ(malformado.Como<ErroEnvio>(), nullptr);
  EXPECT_TRUE(malformado.Texto().starts_with("parse \"http://[::1\": ")) << malformado.Texto();

  // O arquivo que não abre volta como veio, sem classificação.
  Erro e = api->EnviarArquivo(Contexto::Fundo(), Endereco(url), Arquivo("x.pdf", pasta.Caminho() + "/x.pdf", "pdf", 1));
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Como<ErroEnvio>(), nullptr);
  EXPECT_TRUE(e.Eh(plataforma::ErrNaoExiste)) << e.Texto();
}

}  // namespace
}  // namespace estacao
