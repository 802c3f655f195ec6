// Um só agente por pasta de dados: `executar` trava "estacao.lock" na pasta de dados antes
// de tocar na fila e a mantém até o fim do processo. `status` não trava (só lê).
#pragma once

#include <memory>

#include "estacao/configuracao/config.h"
#include "estacao/host/log.h"
#include "plataforma/plataforma.h"

namespace estacao::cmd {

inline constexpr const char* kArquivoTrava = "estacao.lock";

// A trava da pasta de dados (criada com 0700 se falta). Nulo quando outro agente já a tem
// ou quando ela não pôde ser tomada; o motivo fica registrado no log.
std::unique_ptr<plataforma::Plataforma::Trava> travarPastaDados(const Config& cfg, Logger& log);

}  // namespace estacao::cmd
