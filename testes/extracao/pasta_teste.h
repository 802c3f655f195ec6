// Pasta temporária própria de cada teste, apagada no fim: a do apoio comum, que também
// compila para Windows.
#pragma once

#include "testes/apoio/plataforma_teste.h"

namespace estacao::teste {

using PastaTeste = PastaTemporaria;

}  // namespace estacao::teste
