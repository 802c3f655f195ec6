// SHA-256 de um arquivo da fila, lido em blocos grandes (nunca inteiro na memória).
#pragma once

#include <cstdint>
#include <string>

#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"

namespace estacao {

struct HashArquivo {
  std::string Hex;    // 64 dígitos hexadecimais minúsculos
  int64_t Bytes = 0;  // quantos bytes foram lidos
};

// Falha ao abrir ou ler volta como veio (um arquivo ausente é "não existe"); o contexto
// terminado interrompe a leitura com o erro dele.
Resultado<HashArquivo> hashArquivo(const std::string& caminho, const Contexto& ctx = Contexto::Fundo());

}  // namespace estacao
