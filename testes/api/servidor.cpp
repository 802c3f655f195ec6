#include "servidor.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace estacao::teste {

Servidor::Servidor() : s_(std::make_unique<httplib::Server>()) {}

Servidor::Servidor(const Identidade& id, const Identidade* caClientes) : tls_(true) {
  s_ = std::make_unique<httplib::SSLServer>([&](SSL_CTX& ctx) {
    if (SSL_CTX_use_certificate(&ctx, id.Cert.get()) != 1) return false;
    if (SSL_CTX_use_PrivateKey(&ctx, id.Chave.get()) != 1) return false;
    if (caClientes) {
      X509_STORE* store = X509_STORE_new();
      X509_STORE_add_cert(store, caClientes->Cert.get());
      SSL_CTX_set_cert_store(&ctx, store);
      SSL_CTX_add_client_CA(&ctx, caClientes->Cert.get());
      SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return true;
  });
  if (!s_->is_valid()) throw std::runtime_error("servidor TLS inválido");
}

Servidor::~Servidor() { Parar(); }

void Servidor::Iniciar() {
  // Sem o atraso de Nagle, que somado ao ACK atrasado do cliente põe ~40 ms em cada
  // resposta escrita em duas partes.
  s_->set_tcp_nodelay(true);
  porta_ = s_->bind_to_any_port("127.0.0.1");
  if (porta_ <= 0) throw std::runtime_error("bind");
  t_ = std::thread([this] { s_->listen_after_bind(); });
  // stop() só age num servidor que já está rodando; parar antes disso deixaria a
  // thread escutando para sempre e o join preso.
  while (!s_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Servidor::Parar() {
  if (!t_.joinable()) return;
  s_->stop();
  t_.join();
}

std::string Servidor::URL() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(porta_);
}

void MultipartCru(httplib::Server& s) {
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // O pedido não é constante aqui dentro do servidor; só a assinatura o declara.
    auto& cab = const_cast<httplib::Request&>(req).headers;
    auto it = cab.find("Content-Type");
    if (it != cab.end() && it->second.starts_with("multipart/")) {
      std::string v = it->second;
      cab.erase(it);
      cab.emplace("X-Content-Type-Original", v);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
}

std::string TipoEnviado(const httplib::Request& req) {
  if (req.has_header("X-Content-Type-Original")) return req.get_header_value("X-Content-Type-Original");
  return req.get_header_value("Content-Type");
}

PortaFechada::PortaFechada() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("porta fechada");
  porta_ = ntohs(a.sin_port);
}

PortaFechada::~PortaFechada() {
  if (fd_ >= 0) close(fd_);
}

std::string CNDoCliente(const httplib::Request& req) {
  if (!req.ssl) return {};
  X509* x = SSL_get1_peer_certificate(req.ssl);
  if (!x) return {};
  char cn[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(x), NID_commonName, cn, sizeof cn);
  X509_free(x);
  return cn;
}

}  // namespace estacao::teste
