// O analisador de opções: as formas de dar valores que o flag do Go aceita.
#include "cmd/quelvo-estacao/opcoes.h"

#include <gtest/gtest.h>

#include <sstream>

namespace estacao {
namespace {

// Each case gives an argument list and the values the options should hold afterwards, following
// the forms Go's flag package accepts: one or two dashes, "=value" or a separate value, and
// parsing stops at the first non-option, after "--", or at a lone "-".
TEST(Opcoes, ValoresEResto) {
  struct Caso {
    std::vector<std::string> args;
    std::string config;
    bool semIniciar;
    std::vector<std::string> resto;
  } casos[] = {
      {{}, "padrão", false, {}},
      {{"-sem-iniciar"}, "padrão", true, {}},
      {{"--sem-iniciar=false"}, "padrão", false, {}},
      {{"-sem-iniciar=T"}, "padrão", true, {}},
      {{"-sem-iniciar=0"}, "padrão", false, {}},
      {{"-sem-iniciar", "false"}, "padrão", true, {"false"}},  // sim/não nunca toma o argumento seguinte
      {{"--config="}, "", false, {}},
      {{"-config=a=b"}, "a=b", false, {}},
      {{"-config", "-sem-iniciar"}, "-sem-iniciar", false, {}},  // o valor pode começar com traço
      {{"x", "-sem-iniciar"}, "padrão", false, {"x", "-sem-iniciar"}},
      {{"--", "-sem-iniciar"}, "padrão", false, {"-sem-iniciar"}},
      {{"-", "-sem-iniciar"}, "padrão", false, {"-", "-sem-iniciar"}},
  };
  // A new ConjuntoOpcoes is built for each case because Texto and Booleano return pointers into
  // it, and Analisar fills in those values; they are read only after parsing.
  for (const auto& c : casos) {
    std::ostringstream erros;
    cmd::ConjuntoOpcoes op("instalar-servico", erros);
    const std::string* config = op.Texto("config", "padrão", "arquivo de configuração");
    const bool* semIniciar = op.Booleano("sem-iniciar", false, "só registra, sem iniciar agora");
    std::string nome = c.args.empty() ? "(nada)" : c.args.front();
    // Analisar returns a falsy value on success, and a successful parse must also write nothing to
    // the error stream.
    ASSERT_FALSE(op.Analisar(c.args)) << nome;
    EXPECT_EQ(*config, c.config) << nome;
    EXPECT_EQ(*semIniciar, c.semIniciar) << nome;
    EXPECT_EQ(op.Restantes(), c.resto) << nome;
    EXPECT_EQ(erros.str(), "") << nome;
  }
}

}  // namespace
}  // namespace estacao
