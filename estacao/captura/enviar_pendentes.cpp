// A rodada de envio ainda não existe: por enquanto não envia nada e não falha.
#include "estacao/captura/agente.h"

namespace estacao {

std::pair<int, Erro> Agente::EnviarPendentes(const Contexto&) { return {0, Erro{}}; }

}  // namespace estacao
