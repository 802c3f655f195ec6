#include "estacao/api/material_tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <vector>

#include "estacao/api/pem.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

// Todos os certificados de um PEM; blocos de outro tipo ou ilegíveis são pulados.
std::vector<PtrOpenSSL<X509>> LerCertificados(const std::string& pem) {
  std::vector<PtrOpenSSL<X509>> certs;
  for (const BlocoPEM& b : BlocosPEM(pem)) {
    if (b.Tipo != "CERTIFICATE") continue;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b.Dados.data());
    if (X509* x = d2i_X509(nullptr, &p, static_cast<long>(b.Dados.size()))) certs.emplace_back(x);
  }
  ERR_clear_error();
  return certs;
}

PtrOpenSSL<EVP_PKEY> LerChave(const std::string& pem) {
  PtrOpenSSL<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  PtrOpenSSL<EVP_PKEY> k(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  return k;
}

}  // namespace

Resultado<std::shared_ptr<const MaterialTLS>> MaterialTLS::Ler(const std::string& cas, const std::string& certificado,
                                                               const std::string& chave) {
  std::shared_ptr<MaterialTLS> m(new MaterialTLS());

  m->raizes_.reset(X509_STORE_new());
  if (!m->raizes_) return Falha(NovoErro("não consegui criar o conjunto de raízes confiáveis"));
  // Sem raízes do sistema o conjunto só fica menor; não é erro.
  X509_STORE_set_default_paths(m->raizes_.get());
  // No Windows o OpenSSL não acha raízes por conta própria: vêm do repositório ROOT do
  // sistema, pela plataforma (no Linux a lista é vazia). Falhar em lê-las também só deixa o
  // conjunto menor, como acima.
  if (auto der = plataforma::Atual().CertificadosRaiz()) {
    for (const std::string& c : *der) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(c.data());
      PtrOpenSSL<X509> x(d2i_X509(nullptr, &p, static_cast<long>(c.size())));
      if (!x) continue;  // um certificado que o OpenSSL não lê não impede os outros
      X509_STORE_add_cert(m->raizes_.get(), x.get());
    }
  }
  // Qualquer certificado do conjunto serve de âncora, mesmo um intermediário.
  X509_STORE_set_flags(m->raizes_.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  for (const auto& x : LerCertificados(cas)) X509_STORE_add_cert(m->raizes_.get(), x.get());  // repetido não é erro
  ERR_clear_error();

  if (certificado.empty() && chave.empty()) return m;
  auto certs = LerCertificados(certificado);
  if (certs.empty()) return Falha(NovoErro("o certificado do cliente não contém nenhum certificado legível"));
  m->certificado_ = std::move(certs[0]);
  m->cadeia_.reset(sk_X509_new_null());
  if (!m->cadeia_) return Falha(NovoErro("não consegui criar a cadeia do certificado do cliente"));
  for (size_t i = 1; i < certs.size(); ++i) {
    // A pilha passa a ser dona do certificado só quando o aceita.
    if (sk_X509_push(m->cadeia_.get(), certs[i].get()) <= 0)
      return Falha(NovoErro("não consegui montar a cadeia do certificado do cliente"));
    (void)certs[i].release();
  }
  m->chave_ = LerChave(chave);
  if (!m->chave_) return Falha(NovoErro("a chave privada do cliente não pôde ser lida"));
  if (X509_check_private_key(m->certificado_.get(), m->chave_.get()) != 1) {
    ERR_clear_error();
    return Falha(NovoErro("a chave privada não corresponde ao certificado do cliente"));
  }
  return m;
}

bool MaterialTLS::Aplicar(SSL_CTX* ctx) const {
  SSL_CTX_set1_cert_store(ctx, raizes_.get());
  if (certificado_) {
    if (SSL_CTX_use_certificate(ctx, certificado_.get()) != 1) return false;
    for (int i = 0; i < sk_X509_num(cadeia_.get()); ++i)
      if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(cadeia_.get(), i)) != 1) return false;
    if (SSL_CTX_use_PrivateKey(ctx, chave_.get()) != 1) return false;
  }
  return true;
}

}  // namespace estacao
