// Donos dos objetos do OpenSSL usados pela identidade da estação.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace estacao {

struct LiberaChave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct LiberaX509 {
  void operator()(X509* x) const { X509_free(x); }
};

using ChaveEVP = std::shared_ptr<EVP_PKEY>;
using CertX509 = std::shared_ptr<X509>;

inline ChaveEVP PossuirChave(EVP_PKEY* k) { return ChaveEVP(k, LiberaChave{}); }
inline CertX509 PossuirCertificado(X509* x) { return CertX509(x, LiberaX509{}); }

}  // namespace estacao
