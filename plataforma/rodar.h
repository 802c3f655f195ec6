// Rodar um programa do sistema (schtasks, systemctl, icacls...) e transformar o fim dele
// num erro para o operador. O mesmo código nos dois sistemas; quem inicia o processo é
// a plataforma (RodarProcesso). Sem estado; pode ser chamado de qualquer thread.
#pragma once

#include <string>
#include <vector>

#include "plataforma/plataforma.h"

namespace plataforma {

// Roda o programa (achado no caminho de busca, argumentos separados, sem shell) e espera o
// fim. Ausente se ele terminou com status 0. Senão: "programa args: falha: saída", com os
// argumentos unidos por um espaço, a falha no texto do Go ("exit status 1", "signal: killed",
// ou o erro de início) e a saída (padrão e de erro juntas) sem espaços nas pontas.
Erro Rodar(const std::string& programa, const std::vector<std::string>& args);

// A falha de um status diferente de zero, como o Go a escreve (exposto para testes).
std::string TextoStatus(int status);

}  // namespace plataforma
