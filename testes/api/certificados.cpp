/*
 * Builds throwaway X.509 material with OpenSSL. NovaCA and Emitir both go through Fazer, which
 * makes a fresh P-256 key, fills a v3 certificate and signs it either with that same key (a
 * self-signed CA) or with the given CA's key. CA certificates get CA:TRUE with certificate-signing
 * usage. Issued ones get CA:FALSE, digitalSignature, both serverAuth and clientAuth and, when
 * names are given, a SAN list. Each result holds the OpenSSL objects under shared_ptr deleters
 * plus their PEM text, and serial numbers come from one process-wide atomic counter.
 */
#include "certificados.h"

#include <arpa/inet.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace estacao::teste {

namespace {

std::shared_ptr<EVP_PKEY> NovaChave() {
  EVP_PKEY* k = EVP_EC_gen("P-256");
  if (!k) throw std::runtime_error("EVP_EC_gen");
  return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free);
}

// The string copies the bytes out of the BIO's buffer before BIO_free, because p points into
// memory the BIO owns.
std::string PEMCert(X509* x) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string s(p, n);
  BIO_free(b);
  return s;
}

std::string PEMChave(EVP_PKEY* k) {
  BIO* b = BIO_new(BIO_s_mem());
  // No cipher and no password, so the PEM is an unencrypted private key that servers and clients
  // can load directly.
  PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  std::string s(p, n);
  BIO_free(b);
  return s;
}

void Extensao(X509* x, X509* emissor, int nid, const std::string& valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Both issuer and subject go into the context because the "hash" and "keyid:always" extensions
  // added later are computed from those certificates.
  X509V3_set_ctx(&ctx, emissor, x, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor.c_str());
  if (!e) throw std::runtime_error("extensão " + valor);
  // X509_add_ext stores its own copy, so the extension built here is freed right after.
  X509_add_ext(x, e, -1);
  X509_EXTENSION_free(e);
}

Identidade Fazer(const std::string& nome, const Identidade* ca, const std::vector<std::string>& nomes) {
  static std::atomic<long> serie{1000};
  Identidade id;
  id.Chave = NovaChave();
  X509* x = X509_new();
  // Version numbers are zero-based in OpenSSL: 2 means an X.509 v3 certificate, which the
  // extensions require.
  X509_set_version(x, 2);
  // The counter starts at 1000, so the first certificate gets serial 1001. It is shared by every
  // call, so two certificates never share a serial within a run.
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serie);
  // Valid from one hour before now until one day after now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME* n = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nome.c_str()), -1, -1, 0);
  // With no CA the certificate names itself as issuer and is signed below with its own key.
  X509* emissor = ca ? ca->Cert.get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(emissor));
  X509_set_pubkey(x, id.Chave.get());
  if (!ca) {
    Extensao(x, emissor, NID_basic_constraints, "critical,CA:TRUE");
    Extensao(x, emissor, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    Extensao(x, emissor, NID_basic_constraints, "critical,CA:FALSE");
    Extensao(x, emissor, NID_key_usage, "critical,digitalSignature");
    Extensao(x, emissor, NID_ext_key_usage, "serverAuth,clientAuth");
    std::string san;
    for (const std::string& s : nomes) {
      unsigned char buf[16];
      bool ip = inet_pton(AF_INET, s.c_str(), buf) == 1 || inet_pton(AF_INET6, s.c_str(), buf) == 1;
      san += (san.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + s;
    }
    if (!san.empty()) Extensao(x, emissor, NID_subject_alt_name, san);
  }
  Extensao(x, emissor, NID_subject_key_identifier, "hash");
  if (ca) Extensao(x, emissor, NID_authority_key_identifier, "keyid:always");
  EVP_PKEY* assinante = ca ? ca->Chave.get() : id.Chave.get();
  if (X509_sign(x, assinante, EVP_sha256()) == 0) throw std::runtime_error("X509_sign");
  id.Cert = std::shared_ptr<X509>(x, X509_free);
  id.CertPEM = PEMCert(x);
  id.ChavePEM = PEMChave(id.Chave.get());
  return id;
}

}  // namespace

Identidade NovaCA(const std::string& nome) { return Fazer(nome, nullptr, {}); }

Identidade Emitir(const Identidade& ca, const std::string& nome, const std::vector<std::string>& nomes) {
  return Fazer(nome, &ca, nomes);
}

}  // namespace estacao::teste
