// Roda o programa dentro do processo de teste e guarda o que ele escreveu.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cmd/quelvo-estacao/rodar.h"

namespace estacao::teste {

struct Execucao {
  int codigo = -1;
  std::string saida, erros;
};

inline Execucao Rodar(const std::vector<std::string>& args) {
  std::ostringstream saida, erros;
  Execucao r;
  r.codigo = cmd::Rodar(args, saida, erros);
  r.saida = saida.str();
  r.erros = erros.str();
  return r;
}

}  // namespace estacao::teste
