// Certificados de teste feitos na hora com o OpenSSL: uma CA própria, certificados de
// servidor (com os nomes dados) e de cliente, todos ECDSA P-256.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace estacao::teste {

struct Identidade {
  std::shared_ptr<X509> Cert;
  std::shared_ptr<EVP_PKEY> Chave;
  std::string CertPEM;
  std::string ChavePEM;
};

// Uma CA autoassinada.
Identidade NovaCA(const std::string& nome);
// Um certificado assinado pela CA, com os nomes dados (DNS ou IP) como SAN.
Identidade Emitir(const Identidade& ca, const std::string& nome, const std::vector<std::string>& nomes = {});
// Servidor local: vale para 127.0.0.1 e localhost.
inline Identidade EmitirLocal(const Identidade& ca) { return Emitir(ca, "servidor", {"127.0.0.1", "localhost"}); }

}  // namespace estacao::teste
