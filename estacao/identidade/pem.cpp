/*
 * Writes PEM blocks and reads DER certificates through OpenSSL, and turns OpenSSL's error queue
 * into an Erro prefixed with the failed operation.
 */
#include "estacao/identidade/pem.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "estacao/api/openssl_ptr.h"

namespace estacao {

Erro ErroOpenSSL(const std::string& operacao) {
  // Takes the most recent queued error, not the oldest, then clears the whole queue so a later
  // call cannot report a stale one; an empty queue gives a generic message.
  unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  if (e == 0) return NovoErro(operacao + ": falha do OpenSSL");
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return NovoErro(operacao + ": " + buf);
}

Resultado<std::string> CodificarPEM(const std::string& tipo, const std::string& dados) {
  PtrOpenSSL<BIO> bio(BIO_new(BIO_s_mem()));
  // The empty third argument is the PEM header, so the block has no header lines.
  if (!bio || PEM_write_bio(bio.get(), tipo.c_str(), "", reinterpret_cast<const unsigned char*>(dados.data()),
                            static_cast<long>(dados.size())) <= 0)
    return Falha(ErroOpenSSL("codificar PEM"));
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

Resultado<CertX509> LerCertificadoDER(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return Falha(ErroOpenSSL("x509"));
  // d2i_X509 moves p past what it parsed; stopping short of the end means extra bytes followed the
  // certificate, which are rejected.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    X509_free(x);
    return Falha(NovoErro("x509: trailing data"));
  }
  return PossuirCertificado(x);
}

}  // namespace estacao
