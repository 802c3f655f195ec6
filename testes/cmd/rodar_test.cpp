// Despacho dos comandos, texto de uso e opções.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testes/apoio/plataforma_teste.h"
#include "testes/cmd/apoio_cmd.h"

namespace estacao {
namespace {

using teste::Rodar;

// The usage text must match byte for byte, because it is compared whole against standard error.
const std::string kUso =
    "uso: quelvo-estacao <comando> [opções]\n"
    "\n"
    "  ativar            troca o código de ativação do portal por um certificado desta estação\n"
    "  executar          observa a pasta e envia as capturas (é o que o serviço roda)\n"
    "  status            mostra credencial, fila e pastas, sem falar com a API\n"
    "  instalar-servico  registra o agente para iniciar com o sistema (systemd ou Agendador de Tarefas)\n"
    "  versao            mostra a versão\n"
    "\n"
    "Exemplo:\n"
    "  quelvo-estacao ativar --codigo R3W8-T5HB --api https://api.quelvo.com.br --pasta D:\\Digitalizacao\\Saida\n"
    "  quelvo-estacao instalar-servico\n";

// The option help has the layout of Go's flag defaults; the --config default comes from
// ProgramData, which the Despacho fixture sets to "/dados".
const std::string kOpcoesStatus =
    "Usage of status:\n"
    "  -config string\n"
    "    \tarquivo de configuração (default \"/dados/Quelvo/Estacao/estacao.json\")\n";

const std::string kOpcoesInstalar =
    "Usage of instalar-servico:\n"
    "  -config string\n"
    "    \tarquivo de configuração (default \"/dados/Quelvo/Estacao/estacao.json\")\n"
    "  -sem-iniciar\n"
    "    \tsó registra, sem iniciar agora\n"
    "  -usuario string\n"
    "    \tLinux: usuário do serviço (padrão: root)\n";

// O padrão de --config depende de ProgramData; os testes o fixam.
class Despacho : public ::testing::Test {
 protected:
  // With ProgramData set to "/dados", the --config default becomes
  // "/dados/Quelvo/Estacao/estacao.json", as the expected help texts show.
  Despacho() { p_.ambiente["ProgramData"] = "/dados"; }
  teste::PlataformaTeste p_;
};

// With no arguments, the usage text goes to standard error, nothing goes to standard output, and
// the exit code is 2.
TEST(TextoDeUso, SemArgumentosVaiParaOErro) {
  auto r = Rodar({});
  EXPECT_EQ(r.codigo, 2);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, kUso);
}

TEST(TextoDeUso, ComandoDesconhecido) {
  // Help words and the empty string placed where the command goes are treated as unknown commands;
  // the "status" after them is never reached.
  for (std::string comando : {"ajuda", "-h", "--help", ""}) {
    auto r = Rodar({comando, "status"});
    EXPECT_EQ(r.codigo, 2) << comando;
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erros, "comando desconhecido: " + comando + "\n\n" + kUso);
  }
}

// The version command ignores everything after it, even options that would be invalid and another
// command name.
TEST(Versao, IgnoraOQueVemDepois) {
  for (std::string comando : {"versao", "-v", "--version"}) {
    auto r = Rodar({comando, "--config", "/nada", "executar"});
    EXPECT_EQ(r.codigo, 0);
    EXPECT_EQ(r.saida, "quelvo-estacao 0.1.0\n");
    EXPECT_EQ(r.erros, "");
  }
}

TEST_F(Despacho, AjudaDepoisDoComandoListaAsOpcoesDele) {
  // Every help spelling after a command, including "-help=1", prints only that command's options
  // to standard error, with code 2.
  for (std::string ajuda : {"-h", "--h", "-help", "--help", "-help=1"}) {
    auto r = Rodar({"status", ajuda});
    EXPECT_EQ(r.codigo, 2) << ajuda;
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erros, kOpcoesStatus);
  }
  EXPECT_EQ(Rodar({"instalar-servico", "--help"}).erros, kOpcoesInstalar);
  // The options of ativar are listed in alphabetical order.
  EXPECT_EQ(Rodar({"ativar", "-h"}).erros,
            "Usage of ativar:\n"
            "  -api string\n"
            "    \tendereço da API (default \"https://api.quelvo.com.br\")\n"
            "  -codigo string\n"
            "    \tcódigo de ativação mostrado no portal (ex.: R3W8-T5HB)\n"
            "  -config string\n"
            "    \tarquivo de configuração (default \"/dados/Quelvo/Estacao/estacao.json\")\n"
            "  -dados string\n"
            "    \tpasta de dados do agente (credencial, fila, log)\n"
            "  -operador string\n"
            "    \tnome de quem opera a estação, enviado em cada captura\n"
            "  -pasta string\n"
            "    \tpasta de saída do software de captura\n"
            "  -software string\n"
            "    \tnome do software de captura (ex.: Kodak Capture Pro 6)\n");
}

// Each parse failure prints the error line, then the command's option list, and exits with 2.
TEST_F(Despacho, OpcoesQueNaoSeAnalisam) {
  struct Caso {
    std::vector<std::string> args;
    std::string mensagem, opcoes;
  } casos[] = {
      {{"status", "--config"}, "flag needs an argument: -config\n", kOpcoesStatus},
      {{"status", "-config"}, "flag needs an argument: -config\n", kOpcoesStatus},
      {{"status", "--pasta", "x"}, "flag provided but not defined: -pasta\n", kOpcoesStatus},
      {{"status", "-usuario=x"}, "flag provided but not defined: -usuario\n", kOpcoesStatus},
      {{"status", "---config=x"}, "bad flag syntax: ---config=x\n", kOpcoesStatus},
      {{"status", "-=x"}, "bad flag syntax: -=x\n", kOpcoesStatus},
      {{"instalar-servico", "--sem-iniciar=talvez"},
       "invalid boolean value \"talvez\" for -sem-iniciar: parse error\n", kOpcoesInstalar},
      {{"instalar-servico", "--usuario"}, "flag needs an argument: -usuario\n", kOpcoesInstalar},
  };
  for (const auto& c : casos) {
    auto r = Rodar(c.args);
    EXPECT_EQ(r.codigo, 2) << c.args.back();
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erros, c.mensagem + c.opcoes);
  }
  // O conjunto de opções leva o nome do comando.
  EXPECT_TRUE(Rodar({"executar", "-x"}).erros.ends_with("Usage of executar:\n  -config string\n"
                                                        "    \tarquivo de configuração (default "
                                                        "\"/dados/Quelvo/Estacao/estacao.json\")\n"));
}

// Every form must get past option parsing and fail only on loading the missing file (code 1, same
// message), which shows the path ended up as the value of --config in each case.
TEST_F(Despacho, FormasDeDarOValorEFimDasOpcoes) {
  teste::PastaTemporaria t;
  std::string ausente = t.Caminho("ausente.json");
  // The error text keeps the system wording "open <path>: no such file or directory" after the
  // Portuguese sentence.
  const std::string esperado =
      "Não encontrei a configuração da estação (rode `quelvo-estacao ativar` antes): open " + ausente +
      ": no such file or directory\n";
  std::vector<std::vector<std::string>> formas = {
      {"status", "-config", ausente},
      {"status", "--config", ausente},
      {"status", "-config=" + ausente},
      {"status", "--config=" + ausente},
      {"status", "--config", "/outra", "--config", ausente},       // a última vale
      {"status", "--config", ausente, "resto", "--config", "-x"},  // para no primeiro não-opção
      {"status", "--config", ausente, "--", "--config=/outra"},    // e depois de "--"
      {"status", "--config", ausente, "-", "-x"},                  // "-" sozinho não é opção
      {"instalar-servico", "--sem-iniciar", "--config", ausente},  // sim/não sem valor
      {"instalar-servico", "--sem-iniciar=false", "-usuario=u", "--config", ausente},
  };
  for (const auto& args : formas) {
    auto r = Rodar(args);
    EXPECT_EQ(r.codigo, 1) << args.back();
    EXPECT_EQ(r.erros, esperado) << args.back();
  }
}

// This runs the real executable through the shell and is skipped unless QUELVO_BIN is set.
TEST(ProgramaDeVerdade, CodigoDeSaidaEFluxos) {
  const char* bin = std::getenv("QUELVO_BIN");
  if (!bin) GTEST_SKIP() << "QUELVO_BIN não definido (rode pelo ctest)";
  teste::PastaTemporaria t;
  std::string saida = t.Caminho("saida"), erros = t.Caminho("erros");
  auto rodar = [&](const std::string& args) {
    // std::system returns the raw wait status, so WEXITSTATUS pulls the exit code out of it; the
    // redirects send both streams to files that are read back below.
    int s = std::system((std::string(bin) + " " + args + " >" + saida + " 2>" + erros).c_str());
    return WEXITSTATUS(s);
  };
  EXPECT_EQ(rodar("versao extra"), 0);
  EXPECT_EQ(teste::LerTudo(saida), "quelvo-estacao 0.1.0\n");
  EXPECT_EQ(teste::LerTudo(erros), "");
  // An empty argument string means no arguments, so the exit is 2 with the usage text on standard
  // error.
  EXPECT_EQ(rodar(""), 2);
  EXPECT_EQ(teste::LerTudo(saida), "");
  EXPECT_EQ(teste::LerTudo(erros), kUso);
}

}  // namespace
}  // namespace estacao
