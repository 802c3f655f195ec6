// A chave privada da estação nunca fica em claro no disco: protegerChave sela o DER (SEC 1)
// com o selo da máquina (plataforma::Selar: DPAPI no Windows, AES-GCM com o segredo da
// máquina no Linux) e o embrulha num bloco PEM próprio; abrirChave desfaz. A leitura
// também aceita um bloco "EC PRIVATE KEY" em claro. Nada aqui registra no log.
#pragma once

#include <string>

#include "estacao/comum/erro.h"

namespace estacao {

inline constexpr const char* kTipoChaveSelada = "QUELVO DPAPI EC PRIVATE KEY";
inline constexpr const char* kTipoChaveClara = "EC PRIVATE KEY";

// Discriminador fixo do selo, igual em todas as versões que leem os arquivos umas das
// outras (Windows e Linux). Não é segredo nem chave: trocá-lo só tornaria ilegíveis as
// chaves já seladas.
inline constexpr char kEntropiaSelo[] = "quelvo-estacao-chave-v1";
static_assert(sizeof kEntropiaSelo - 1 == 23);

// O texto PEM (um bloco, sem cabeçalhos) da chave selada.
Resultado<std::string> protegerChave(const std::string& der);
// O DER da chave a partir do texto do arquivo; só o primeiro bloco PEM conta.
Resultado<std::string> abrirChave(const std::string& texto);

}  // namespace estacao
