// Identificadores dos envios: UUID versão 4 na forma canônica em minúsculas (8-4-4-4-12).
#pragma once

#include <string>

#include "estacao/comum/erro.h"

namespace estacao {

// Aleatório da fonte segura da plataforma; falha só se ela falhar.
Resultado<std::string> novoUUID();

}  // namespace estacao
