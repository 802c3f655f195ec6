// ativar, executar e instalar-servico até onde esta versão do agente chega.
#include <gtest/gtest.h>

#include <filesystem>

#include "estacao/comum/tempo.h"
#include "estacao/configuracao/config.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/cmd/apoio_cmd.h"
#include "testes/host/apoio_servico.h"

namespace estacao {
namespace {

using teste::Existe;
using teste::LerTudo;
using teste::PastaTemporaria;
using teste::Rodar;

// Expected stderr for commands that need the configuration: a fixed hint, then the load error,
// then a newline.
std::string MsgSemConfig(const std::string& erro) {
  return "Não encontrei a configuração da estação (rode `quelvo-estacao ativar` antes): " + erro + "\n";
}

class Comandos : public ::testing::Test {
 protected:
  // Configuração válida com tudo dentro da pasta temporária.
  std::string GravarValida() {
    // Writes a config with the API URL and both folders inside the temporary folder; the other
    // fields keep the Config defaults.
    Config c;
    c.APIURL = "https://api.exemplo";
    c.DirDados = t_.Caminho("dados");
    c.PastaEntrada = t_.Caminho("saida");
    EXPECT_FALSE(SalvarConfig(caminho_, c));
    return caminho_;
  }

  PastaTemporaria t_;
  // Declared after t_, so member order ensures the temporary folder exists before this path is
  // built from it.
  std::string caminho_ = t_.Caminho("estacao.json");
};

// Four bad paths: a missing file, a path below a regular file, truncated JSON, and a number given
// as a string.
TEST_F(Comandos, ConfiguracaoAusenteIlegivelOuInvalida) {
  t_.Gravar("arquivo", "x");
  std::string sobArquivo = t_.Caminho("arquivo/estacao.json");
  t_.Gravar("lixo.json", "{");
  t_.Gravar("tipo.json", R"({"espera_estavel_s": "5"})");
  struct Caso {
    std::string caminho, erro;
  } casos[] = {
      {caminho_, "open " + caminho_ + ": no such file or directory"},
      {sobArquivo, "open " + sobArquivo + ": not a directory"},
      {t_.Caminho("lixo.json"), "estacao: configuração inválida em " + t_.Caminho("lixo.json") +
                                    ": parse error at line 1, column 2: syntax error while parsing object key - "
                                    "unexpected end of input; expected string literal"},
      {t_.Caminho("tipo.json"), "estacao: configuração inválida em " + t_.Caminho("tipo.json") +
                                    ": json: cannot unmarshal string into field Config.espera_estavel_s of type int64"},
  };
  for (const auto& c : casos) {
    // status, executar and instalar-servico all exit 1 with the same message and an empty stdout.
    for (std::string comando : {"status", "executar", "instalar-servico"}) {
      auto r = Rodar({comando, "--config", c.caminho});
      EXPECT_EQ(r.codigo, 1) << comando;
      EXPECT_EQ(r.saida, "");
      EXPECT_EQ(r.erros, MsgSemConfig(c.erro));
    }
    // ativar só segue sem arquivo; os outros problemas aparecem como estão.
    if (c.caminho == caminho_) continue;
    // The activation code is well formed, so any failure here comes from the config alone.
    auto r = Rodar({"ativar", "--config", c.caminho, "--codigo", "R3W8-T5HB"});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.erros, c.erro + "\n");
  }
}

// With only log_arquivo set, validation lists each missing field on its own line and fails before
// the log is opened, so the logs folder is never created.
TEST_F(Comandos, ExecutarComConfiguracaoIncompletaNaoAbreOLog) {
  std::string log = t_.Caminho("logs/estacao.log");
  t_.Gravar("estacao.json", "{\"log_arquivo\": \"" + log + "\"}");
  for (std::string comando : {"executar", "instalar-servico"}) {
    auto r = Rodar({comando, "--config", caminho_});
    EXPECT_EQ(r.codigo, 1);
    EXPECT_EQ(r.saida, "");
    EXPECT_EQ(r.erros, "Configuração incompleta em " + caminho_ +
                           ": api_url vazio\ndir_dados vazio\n"
                           "pasta_entrada vazia: informe a pasta de saída do software de captura\n");
  }
  EXPECT_FALSE(Existe(t_.Caminho("logs")));
}

TEST_F(Comandos, ExecutarSemCredencialRegistraNoConsoleENoArquivo) {
  teste::PlataformaTeste p;
  // The fake clock and a -3 h offset pin the log line's time field to local time with its offset.
  p.relogio = LerRFC3339("2026-03-05T17:07:09.25Z")->ComoInstante();
  p.deslocamento = -3 * 3600;
  GravarValida();
  // Without estacao.crt, executar exits 1 and logs the credential error as JSON to stdout, with
  // the identical line in the log file under dados and an empty stderr.
  auto r = Rodar({"executar", "--config", caminho_});
  EXPECT_EQ(r.codigo, 1);
  const std::string linha = "{\"time\":\"2026-03-05T14:07:09.25-03:00\",\"level\":\"ERROR\",\"msg\":\"credencial\","
                            "\"erro\":\"estação não ativada (rode `quelvo-estacao ativar`): open " +
                            t_.Caminho("dados/credencial/estacao.crt") + ": no such file or directory\"}\n";
  EXPECT_EQ(r.saida, linha);
  EXPECT_EQ(r.erros, "");
  EXPECT_EQ(LerTudo(t_.Caminho("dados/estacao.log")), linha);
}

TEST_F(Comandos, ExecutarSemComoAbrirOLog) {
  // A regular file named dados blocks creating the log's folder, and the mkdir error goes to
  // stderr.
  t_.Gravar("dados", "sou um arquivo");
  GravarValida();
  auto r = Rodar({"executar", "--config", caminho_});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "Não consegui abrir o log: mkdir " + t_.Caminho("dados") + ": not a directory\n");
}

// O registro vai para uma pasta de unidades do teste, com um systemctl falso.
TEST_F(Comandos, InstalarServicoPedeAtivacaoAntes) {
  // Unit files are redirected into the temporary folder, and ProgramasFalsos stands in for
  // systemctl, recording each call as name|arguments lines.
  teste::PlataformaTeste p;
  p.pastaUnidades = t_.Caminho("unidades");
  std::filesystem::create_directories(*p.pastaUnidades);
  teste::ProgramasFalsos falsos(t_, {"systemctl"});
  std::string unidade = t_.Caminho("unidades/quelvo-estacao.service");

  GravarValida();
  auto r = Rodar({"instalar-servico", "--config", caminho_, "--sem-iniciar"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "Ative a estação antes de instalar o serviço: quelvo-estacao ativar --codigo <CÓDIGO>\n");
  EXPECT_FALSE(Existe(unidade));
  EXPECT_EQ(falsos.Chamadas(), "");

  // An empty estacao.crt is enough to pass the activation check, and without --sem-iniciar the
  // install runs daemon-reload, enable and restart.
  t_.Gravar("dados/credencial/estacao.crt", "");
  r = Rodar({"instalar-servico", "--config", caminho_});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.erros, "");
  EXPECT_EQ(r.saida, "Agente registrado: serviço systemd quelvo-estacao.service (inicia com o sistema, como root). "
                     "Log em " + t_.Caminho("dados/estacao.log") + ".\n");
  auto proprio = plataforma::Atual().CaminhoPrograma();
  ASSERT_TRUE(proprio);
  // ExecStart quotes both the program path and the config path.
  EXPECT_NE(LerTudo(unidade).find("ExecStart=\"" + *proprio + "\" executar --config \"" + caminho_ + "\"\n"),
            std::string::npos);
  EXPECT_EQ(falsos.Chamadas(), "systemctl|daemon-reload\nsystemctl|enable|quelvo-estacao.service\n"
                               "systemctl|restart|quelvo-estacao.service\n");

  // Making daemon-reload exit 1 makes the install fail with exit 1, and the message includes the
  // exit status and the fake program's output.
  falsos.Falhar("daemon-reload", 1);
  r = Rodar({"instalar-servico", "--config", caminho_, "--usuario", "root"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.saida, "");
  EXPECT_EQ(r.erros, "O serviço não foi instalado: systemctl daemon-reload: exit status 1: saída padrão  \nsaída de "
                     "erro (rode como root)\n");
}

}  // namespace
}  // namespace estacao
