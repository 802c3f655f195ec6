// O que as duas formas de registro do serviço dividem (uso interno de estacao/host).
#pragma once

#include <string>

#include "estacao/comum/erro.h"

namespace estacao {

// Programa e configuração já absolutos.
struct CaminhosServico {
  std::string programa, config;
};

// "%w conselho": o erro com um conselho ao operador depois dele, ainda alcançável por Eh.
Erro comConselho(Erro causa, std::string conselho);

Resultado<std::string> instalarTarefaWindows(const CaminhosServico& c, const std::string& usuario, bool semIniciar,
                                             const std::string& dirDados);
Resultado<std::string> instalarServicoSystemd(const CaminhosServico& c, const std::string& usuario, bool semIniciar,
                                              const std::string& dirDados);

}  // namespace estacao
