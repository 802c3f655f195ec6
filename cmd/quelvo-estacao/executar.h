// A parte de `executar` que roda o agente, separada para ser exercitada com uma API falsa.
#pragma once

#include <memory>

#include "estacao/api/api.h"
#include "estacao/configuracao/config.h"
#include "estacao/host/log.h"

namespace estacao::cmd {

// Faz o agente sobre a API dada, põe a versão, assina os pedidos de parada e roda o laço.
// 0 quando parou por pedido, 3 quando a estação foi revogada, 1 em qualquer outra falha.
// Tudo o que acontece vira registro no log.
int rodarAgente(std::shared_ptr<API> api, std::shared_ptr<Logger> log, const Config& cfg);

}  // namespace estacao::cmd
