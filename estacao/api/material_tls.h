// O material de TLS de um ClienteHTTP, lido uma vez dos PEMs das opções e aplicado a
// cada conexão nova (pela função de SSL_CTX da libcurl). Uso interno do cliente HTTP.
#pragma once

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "estacao/api/openssl_ptr.h"
#include "estacao/comum/erro.h"

namespace estacao {

class MaterialTLS {
 public:
  // raizesDoSistema: começa das raízes padrão do OpenSSL (SSL_CERT_FILE e SSL_CERT_DIR
  // valem); se não houver, começa vazio. cas: PEM com certificados a confiar também.
  // certificado/chave: PEM do certificado do cliente (com cadeia) e da chave; vazios,
  // nenhum.
  static Resultado<std::shared_ptr<const MaterialTLS>> Ler(const std::string& cas, const std::string& certificado,
                                                           const std::string& chave);

  // Põe as raízes e o certificado do cliente no contexto de uma conexão.
  bool Aplicar(SSL_CTX* ctx) const;

 private:
  MaterialTLS() = default;
  PtrOpenSSL<X509_STORE> raizes_;
  PtrOpenSSL<X509> certificado_;
  PtrOpenSSL<STACK_OF(X509)> cadeia_;
  PtrOpenSSL<EVP_PKEY> chave_;
};

}  // namespace estacao
