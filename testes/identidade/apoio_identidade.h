// Apoio dos testes da identidade: certificados emitidos pela CA de teste para uma chave
// dada ou para um pedido PKCS #10, e um servidor HTTPS que fala AtivarEstacao em Connect.
#pragma once

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "quelvo/digitalizacao/v1/capturas.pb.h"
#include "testes/api/certificados.h"
#include "testes/api/servidor.h"

namespace estacao::teste {

namespace pbi = ::quelvo::digitalizacao::v1;

// Certificado da CA para a chave pública dada, com o sujeito dado (nullptr: CN=cn), válido de
// uma hora atrás até `validade` segundos à frente. Devolve o PEM.
inline std::string EmitirParaChave(const Identidade& ca, EVP_PKEY* chave, const std::string& cn, long validade,
                                   const X509_NAME* sujeito = nullptr, bool ehCA = false) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  static long serie = 5000;
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serie);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), validade);
  if (sujeito) {
    X509_set_subject_name(x, sujeito);
  } else {
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  }
  X509_set_issuer_name(x, X509_get_subject_name(ca.Cert.get()));
  X509_set_pubkey(x, chave);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, ca.Cert.get(), x, nullptr, nullptr, 0);
  X509_EXTENSION* bc = X509V3_EXT_conf_nid(nullptr, &ctx, NID_basic_constraints, ehCA ? "critical,CA:TRUE" : "CA:FALSE");
  X509_add_ext(x, bc, -1);
  X509_EXTENSION_free(bc);
  if (X509_sign(x, ca.Chave.get(), EVP_sha256()) == 0) throw std::runtime_error("X509_sign");
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string pem(p, static_cast<size_t>(n));
  BIO_free(b);
  X509_free(x);
  return pem;
}

// Uma CA intermediária assinada pela raiz dada.
inline Identidade Intermediaria(const Identidade& raiz, const std::string& nome) {
  Identidade id;
  id.Chave = std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), EVP_PKEY_free);
  id.CertPEM = EmitirParaChave(raiz, id.Chave.get(), nome, 86400, nullptr, true);
  BIO* b = BIO_new_mem_buf(id.CertPEM.data(), static_cast<int>(id.CertPEM.size()));
  id.Cert = std::shared_ptr<X509>(PEM_read_bio_X509(b, nullptr, nullptr, nullptr), X509_free);
  BIO_free(b);
  return id;
}

// O pedido PKCS #10 em DER, interpretado; nullptr se não é um pedido válido.
inline std::shared_ptr<X509_REQ> LerCSR(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return std::shared_ptr<X509_REQ>(d2i_X509_REQ(nullptr, &p, static_cast<long>(der.size())), X509_REQ_free);
}

// Assina o pedido com a CA, como a API faria: a chave e o sujeito do pedido.
inline std::string AssinarCSR(const Identidade& ca, const std::string& der, long validade = 86400 * 365) {
  auto req = LerCSR(der);
  if (!req) throw std::runtime_error("CSR ilegível");
  EVP_PKEY* chave = X509_REQ_get0_pubkey(req.get());
  return EmitirParaChave(ca, chave, "", validade, X509_REQ_get_subject_name(req.get()));
}

// Servidor HTTPS (sem pedir certificado de cliente) com o procedimento AtivarEstacao.
// `responder` devolve a resposta, ou um erro Connect (código, mensagem) pelo status dado.
class ServidorAtivacao {
 public:
  struct ErroRPC {
    int status;
    std::string codigo, mensagem;
  };
  using Resposta = std::variant<pbi::AtivarEstacaoResponse, ErroRPC>;
  std::function<Resposta(const pbi::AtivarEstacaoRequest&)> responder;

  explicit ServidorAtivacao(const Identidade& ca) : ca_(ca), s_(EmitirLocal(ca)) {
    s_.S().Post("/quelvo.digitalizacao.v1.EstacaoService/AtivarEstacao",
                [this](const httplib::Request& req, httplib::Response& res) {
                  pbi::AtivarEstacaoRequest pedido;
                  pedido.ParseFromString(req.body);
                  {
                    std::lock_guard<std::mutex> l(mu_);
                    pedidos_.push_back(pedido);
                  }
                  Resposta r = responder ? responder(pedido) : Padrao(pedido);
                  if (auto* e = std::get_if<ErroRPC>(&r)) {
                    res.status = e->status;
                    res.set_content("{\"code\":\"" + e->codigo + "\",\"message\":\"" + e->mensagem + "\"}",
                                    "application/json");
                    return;
                  }
                  res.set_content(std::get<pbi::AtivarEstacaoResponse>(r).SerializeAsString(), "application/proto");
                });
    s_.Iniciar();
  }

  // Assina o CSR e devolve o certificado, a CA e os dados da estação.
  pbi::AtivarEstacaoResponse Padrao(const pbi::AtivarEstacaoRequest& pedido) const {
    pbi::AtivarEstacaoResponse r;
    r.set_certificado_pem(AssinarCSR(ca_, pedido.csr()));
    r.set_ca_pem(ca_.CertPEM);
    r.set_estacao_codigo("EST-0042");
    r.set_tenant_id("tenant-7");
    r.set_unidade_codigo("UN-01");
    return r;
  }

  std::string URL() const { return s_.URL(); }
  std::vector<pbi::AtivarEstacaoRequest> Pedidos() {
    std::lock_guard<std::mutex> l(mu_);
    return pedidos_;
  }

 private:
  const Identidade& ca_;
  Servidor s_;
  std::mutex mu_;
  std::vector<pbi::AtivarEstacaoRequest> pedidos_;
};

}  // namespace estacao::teste

namespace estacao::teste {

// As formas em que a chave privada poderia vazar: SEC 1 e PKCS #8 em DER, os dois em PEM
// (o corpo em base 64) e o escalar privado cru.
inline std::vector<std::string> FormasDaChave(EVP_PKEY* k) {
  std::vector<std::string> r;
  auto der = [&](auto f) {
    unsigned char* p = nullptr;
    int n = f(&p);
    r.emplace_back(reinterpret_cast<char*>(p), static_cast<size_t>(n));
    OPENSSL_free(p);
  };
  der([&](unsigned char** p) { return i2d_PrivateKey(k, p); });
  der([&](unsigned char** p) {
    PKCS8_PRIV_KEY_INFO* i = EVP_PKEY2PKCS8(k);
    int n = i2d_PKCS8_PRIV_KEY_INFO(i, p);
    PKCS8_PRIV_KEY_INFO_free(i);
    return n;
  });
  auto pem = [&](auto f) {
    BIO* b = BIO_new(BIO_s_mem());
    f(b);
    char* p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    std::string s(p, static_cast<size_t>(n));
    BIO_free(b);
    // A segunda linha do PEM: um trecho do base 64 que só a chave tem.
    size_t i = s.find('\n') + 1;
    r.push_back(s.substr(i, s.find('\n', i) - i));
  };
  pem([&](BIO* b) { PEM_write_bio_PrivateKey_traditional(b, k, nullptr, nullptr, 0, nullptr, nullptr); });
  pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr); });
  BIGNUM* d = nullptr;
  EVP_PKEY_get_bn_param(k, "priv", &d);
  std::string escalar(32, '\0');
  BN_bn2binpad(d, reinterpret_cast<unsigned char*>(escalar.data()), 32);
  BN_free(d);
  r.push_back(escalar);
  return r;
}

}  // namespace estacao::teste
