/*
 * Compiles RE2 expressions without logging, returning the compiler's message as an Erro, and finds
 * the codigo group's index.
 */
#include "estacao/extracao/regex.h"

namespace estacao::extracao {

Resultado<std::shared_ptr<const re2::RE2>> Compilar(const std::string& expressao) {
  re2::RE2::Options op;
  op.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(expressao, op);
  if (!re->ok()) return Falha(NovoErro(re->error()));
  return re;
}

int GrupoCodigo(const re2::RE2& re) {
  const auto& grupos = re.NamedCapturingGroups();
  auto it = grupos.find("codigo");
  return it == grupos.end() ? -1 : it->second;
}

}  // namespace estacao::extracao
