// O programa de linha de comando: interpreta o subcomando, chama as partes do agente,
// imprime os resultados e devolve o código de saída.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace estacao::cmd {

inline constexpr const char* kNomePrograma = "quelvo-estacao";
inline constexpr const char* kVersao = "0.1.0";

// Roda um comando com os argumentos (sem o nome do programa) e devolve o código de saída.
int Rodar(const std::vector<std::string>& args, std::ostream& saida, std::ostream& erros);

}  // namespace estacao::cmd
