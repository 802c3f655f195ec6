// Compilação RE2 com a semântica do regexp do Go: sintaxe Perl, o primeiro à esquerda
// vence, UTF-8, e nenhum registro em stderr (o erro volta como valor).
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>

#include "estacao/comum/erro.h"

namespace estacao::extracao {

// A expressão compilada, ou o texto de erro do compilador.
Resultado<std::shared_ptr<const re2::RE2>> Compilar(const std::string& expressao);
// O índice do grupo `codigo`, ou -1 se a expressão não o tem.
int GrupoCodigo(const re2::RE2& re);

}  // namespace estacao::extracao
