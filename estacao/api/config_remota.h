// As configurações da estação como a API as manda, traduzidas para ConfigRemota.
#pragma once

#include "estacao/configuracao/remota.h"
#include "quelvo/digitalizacao/v1/capturas.pb.h"

namespace estacao {

// A resposta de ObterConfigEstacao como ConfigRemota; resposta ausente (nula) dá a vazia.
ConfigRemota remotaDe(const ::quelvo::digitalizacao::v1::ObterConfigEstacaoResponse* resp);

}  // namespace estacao
