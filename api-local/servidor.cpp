/*
 * Builds the whole local API around one Nucleo. It loads or creates the state, CA, server
 * certificate and upload secret from the folder, and configures mutual TLS on the API server. It
 * then registers the routes, binds the three ports, starts one thread per server and waits until
 * each is running. Last, it writes enderecos.json. Parar stops every server that exists and joins
 * the threads, and the destructor calls it.
 */
#include "servidor.h"

#include <openssl/ssl.h>

#include <fmt/format.h>

#include "armazenamento.h"
#include "estacao/arquivos/arquivos.h"
#include "plataforma/plataforma.h"

namespace apilocal {

namespace {

std::string url(const std::string& esquema, const std::string& endereco, int porta) {
  return fmt::format("{}://{}:{}", esquema, endereco, porta);
}

}  // namespace

Resultado<std::unique_ptr<Servidor>> Servidor::Iniciar(const OpcoesServidor& op) {
  std::unique_ptr<Servidor> s(new Servidor());
  Nucleo& n = s->n_;
  auto estado = Estado::Abrir(op.Pasta);
  if (!estado) return estacao::Falha(estado.error());
  n.estado = std::move(*estado);
  // Captures live under Pasta/capturas.
  n.capturas = std::make_unique<Capturas>(op.Pasta + "/capturas");
  auto ca = CarregarOuCriarCA(op.Pasta);
  if (!ca) return estacao::Falha(estacao::Envolver("CA local", ca.error()));
  n.ca = std::move(*ca);
  auto servidor = CarregarOuCriarServidor(op.Pasta, n.ca);
  if (!servidor) return estacao::Falha(estacao::Envolver("certificado do servidor", servidor.error()));
  auto segredo = CarregarOuCriarSegredo(op.Pasta);
  if (!segredo) return estacao::Falha(segredo.error());
  n.segredoUpload = *segredo;
  n.atrasoPorBloco = std::chrono::milliseconds(op.AtrasoPorBlocoMs);

  // TLS 1.2 no mínimo; o certificado de cliente é pedido e, se vier, conferido com a CA
  // local no aperto de mão. Quem não traz nenhum só chega a AtivarEstacao.
  const Par& ca0 = n.ca;
  const Par& srv = *servidor;
  s->api_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    if (SSL_CTX_use_certificate(&ctx, srv.Cert.get()) != 1 || SSL_CTX_use_PrivateKey(&ctx, srv.Chave.get()) != 1)
      return false;
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca0.Cert.get());
    SSL_CTX_set_cert_store(&ctx, store);
    SSL_CTX_add_client_CA(&ctx, ca0.Cert.get());
    SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION);
    // SSL_VERIFY_PEER without SSL_VERIFY_FAIL_IF_NO_PEER_CERT means the handshake fails on a
    // client certificate that does not verify against the store, but not on a missing one.
    SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER, nullptr);
    // Sem isto, a retomada de sessão com certificado de cliente falha no servidor.
    static const unsigned char kSessao[] = "quelvo-api-local";
    // sizeof - 1 drops the terminating NUL, so the context is the 16 visible bytes.
    SSL_CTX_set_session_id_context(&ctx, kSessao, sizeof kSessao - 1);
    return true;
  });
  // The server is invalid when the setup callback returned false, for example when the certificate
  // or key is rejected.
  if (!s->api_->is_valid()) return estacao::Falha(estacao::NovoErro("não consegui montar o TLS do servidor"));
  s->armazenamento_ = std::make_unique<httplib::Server>();
  s->pagina_ = std::make_unique<httplib::Server>();

  RegistrarEstacaoService(*s->api_, n);
  RegistrarCapturaService(*s->api_, n);
  RegistrarMultipart(*s->api_, n);
  RegistrarArmazenamento(*s->armazenamento_, n);
  RegistrarPagina(*s->pagina_, n);

  int pApi = 0, pArm = 0, pPag = 0;
  if (Erro e = s->escutar(*s->api_, op.Endereco, op.PortaAPI, pApi)) return estacao::Falha(e);
  if (Erro e = s->escutar(*s->armazenamento_, op.Endereco, op.PortaArmazenamento, pArm)) return estacao::Falha(e);
  if (Erro e = s->escutar(*s->pagina_, op.Endereco, op.PortaPagina, pPag)) return estacao::Falha(e);
  n.urlAPI = url("https", op.Endereco, pApi);
  n.urlArmazenamento = url("http", op.Endereco, pArm);
  s->urlPagina_ = url("http", op.Endereco, pPag);

  // listen_after_bind is used because escutar has already bound each socket.
  for (httplib::Server* srv2 : {static_cast<httplib::Server*>(s->api_.get()), s->armazenamento_.get(), s->pagina_.get()})
    s->threads_.emplace_back([srv2] { srv2->listen_after_bind(); });
  // stop() só age num servidor que já está rodando.
  for (httplib::Server* srv2 : {static_cast<httplib::Server*>(s->api_.get()), s->armazenamento_.get(), s->pagina_.get()})
    while (!srv2->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  estacao::Json enderecos{{"api", n.urlAPI},
                          {"armazenamento", n.urlArmazenamento},
                          {"pagina", s->urlPagina_},
                          {"ca", op.Pasta + "/ca.crt"}};
  // The file is written last, only after all three servers are running.
  if (Erro e = estacao::gravarAtomico(op.Pasta + "/enderecos.json", estacao::EscreverJSONIndentado(enderecos) + "\n",
                                      0644))
    return estacao::Falha(e);
  return s;
}

// TCP_NODELAY is set before binding. With port 0, bind_to_any_port returns the chosen port, or a
// value not above zero on failure.
Erro Servidor::escutar(httplib::Server& s, const std::string& endereco, int porta, int& escolhida) {
  s.set_tcp_nodelay(true);
  if (porta == 0) {
    escolhida = s.bind_to_any_port(endereco);
    if (escolhida > 0) return {};
  } else if (s.bind_to_port(endereco, porta)) {
    escolhida = porta;
    return {};
  }
  // The message shows the requested port, which is 0 when any port was asked for.
  return estacao::NovoErro(fmt::format("não consegui escutar em {}:{}", endereco, porta));
}

void Servidor::Parar() {
  // The null check is needed because Parar also runs from the destructor after an Iniciar that
  // returned early.
  for (httplib::Server* s : {static_cast<httplib::Server*>(api_.get()), armazenamento_.get(), pagina_.get()})
    if (s) s->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  // Clearing the list makes a second call, such as the destructor after an explicit Parar, a
  // no-op.
  threads_.clear();
}

Servidor::~Servidor() { Parar(); }

}  // namespace apilocal
