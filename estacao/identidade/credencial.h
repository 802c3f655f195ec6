// A credencial da estação na pasta credencial/: estacao.crt, ca.crt e estacao.key.
#pragma once

#include "estacao/comum/erro.h"
#include "estacao/configuracao/config.h"

namespace estacao {

// Se estacao.crt existe (seu status pode ser lido) na pasta da credencial.
bool Ativada(const Config& cfg);
// Apaga estacao.key e depois estacao.crt. Arquivo já ausente não é erro; os outros erros
// voltam juntos, um por linha. ca.crt e a pasta ficam.
Erro ApagarCredencial(const Config& cfg);

}  // namespace estacao
