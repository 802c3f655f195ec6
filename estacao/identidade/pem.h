// Escrita de blocos PEM e leitura de certificados pelo OpenSSL; a leitura dos blocos está em
// estacao/api/pem.h.
#pragma once

#include <string>
#include <vector>

#include "estacao/api/pem.h"
#include "estacao/comum/erro.h"
#include "estacao/identidade/openssl.h"

namespace estacao {

// Um bloco, linhas de 64 caracteres, sem cabeçalhos.
Resultado<std::string> CodificarPEM(const std::string& tipo, const std::string& dados);

// X.509 em DER; o erro é o do OpenSSL.
Resultado<CertX509> LerCertificadoDER(const std::string& der);
// O texto do erro mais recente do OpenSSL (fila limpa depois), com o prefixo dado.
Erro ErroOpenSSL(const std::string& operacao);

}  // namespace estacao
