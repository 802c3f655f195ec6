// Certificados da API local, com o OpenSSL: a CA própria (feita no primeiro início e
// guardada na pasta), o certificado do servidor para 127.0.0.1 e localhost, e a
// assinatura dos pedidos de certificado (CSR) das estações na ativação.
// Funções sem estado; seguras entre threads.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "estacao/comum/erro.h"

namespace apilocal {

using estacao::Erro;
using estacao::Resultado;

struct LiberaX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct LiberaChave {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PtrX509 = std::unique_ptr<X509, LiberaX509>;
using PtrChave = std::unique_ptr<EVP_PKEY, LiberaChave>;

// Um certificado com sua chave privada, e os dois em PEM.
struct Par {
  PtrX509 Cert;
  PtrChave Chave;
  std::string CertPEM;
};

// ca.crt e ca.key (0600) da pasta; se faltam os dois, cria uma CA ECDSA P-256 nova.
// Só um dos dois presente é erro: trocar a CA invalidaria as estações já ativadas.
Resultado<Par> CarregarOuCriarCA(const std::string& pasta);
// servidor.crt e servidor.key da pasta, emitidos pela CA (refeitos quando faltam ou
// quando não são desta CA), válidos para 127.0.0.1 e localhost.
Resultado<Par> CarregarOuCriarServidor(const std::string& pasta, const Par& ca);

// Confere o CSR (DER) de uma ativação: assinatura válida pela própria chave, chave
// ECDSA P-256, assunto com exatamente OU "estacao" e CN igual a nomeMaquina. Devolve o
// certificado de cliente (PEM) emitido pela CA com OU "estacao" e CN codigoEstacao.
Resultado<std::string> AssinarCSR(const Par& ca, const std::string& csrDER, const std::string& nomeMaquina,
                                  const std::string& codigoEstacao);

// Bytes em hexadecimal minúsculo.
std::string Hex(const unsigned char* dados, size_t n);
// SHA-256 do DER do certificado, em hexadecimal minúsculo: a identidade da estação.
std::string Impressao(X509* cert);
// O primeiro certificado de um PEM, ou nulo.
PtrX509 LerCertificadoPEM(const std::string& pem);

}  // namespace apilocal
