// Blocos PEM pelo OpenSSL (PEM_read_bio / PEM_write_bio), lidos como o decodificador do Go:
// texto antes do primeiro bloco é pulado, um bloco estragado é pulado e a busca segue.
#pragma once

#include <string>
#include <vector>

#include "estacao/comum/erro.h"
#include "estacao/identidade/openssl.h"

namespace estacao {

struct BlocoPEM {
  std::string Tipo;   // o rótulo: "CERTIFICATE", "EC PRIVATE KEY"...
  std::string Dados;  // o conteúdo decodificado do base 64
};

// Todos os blocos legíveis, na ordem do texto.
std::vector<BlocoPEM> BlocosPEM(const std::string& texto);
// Um bloco, linhas de 64 caracteres, sem cabeçalhos.
Resultado<std::string> CodificarPEM(const std::string& tipo, const std::string& dados);

// X.509 em DER; o erro é o do OpenSSL.
Resultado<CertX509> LerCertificadoDER(const std::string& der);
// O texto do erro mais recente do OpenSSL (fila limpa depois), com o prefixo dado.
Erro ErroOpenSSL(const std::string& operacao);

}  // namespace estacao
