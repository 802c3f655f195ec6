// Blocos PEM pelo OpenSSL (PEM_read_bio), lidos como o decodificador do Go: texto antes do
// primeiro bloco é pulado, um bloco estragado é pulado e a busca segue. Sem estado; pode ser
// chamado de qualquer thread.
#pragma once

#include <string>
#include <vector>

namespace estacao {

struct BlocoPEM {
  std::string Tipo;   // o rótulo: "CERTIFICATE", "EC PRIVATE KEY"...
  std::string Dados;  // o conteúdo decodificado do base 64
};

// Todos os blocos legíveis, na ordem do texto. O que o OpenSSL alocou para o conteúdo é
// apagado antes de liberado (o bloco pode ser uma chave).
std::vector<BlocoPEM> BlocosPEM(const std::string& texto);

}  // namespace estacao
