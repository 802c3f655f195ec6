// O serviço do systemd: a unidade, as chamadas ao systemctl (um falso no caminho de busca,
// unidades numa pasta do teste), o usuário do serviço e o systemd-analyze de verdade.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "estacao/host/servico.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/host/apoio_servico.h"

namespace estacao {
namespace {

using teste::Existe;
using teste::LerTudo;
using teste::PastaTemporaria;

// Builds the exact unit text the tests compare byte for byte. The three arguments are pasted in as
// given, so callers pass values that are already escaped; for example, EscapesDaUnidade passes
// "us%%er" and a quoted ExecStart.
std::string UnidadeEsperada(const std::string& usuario, const std::string& execStart, const std::string& pasta) {
  return "[Unit]\n"
         "Description=Agente da estação de digitalização do Quelvo\n"
         "After=network.target\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "User=" + usuario + "\n"
         "ExecStart=" + execStart + "\n"
         "WorkingDirectory=" + pasta + "\n"
         "Restart=on-failure\n"
         "RestartSec=60\n"
         "RestartPreventExitStatus=3\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

// Uses lstat, so a symbolic link reports its own owner and not its target's.
// UsuarioDadoRecebeOsDadosEOSegredo relies on this to tell a changed link apart from an untouched
// target.
uid_t Dono(const std::string& caminho) {
  struct stat st {};
  ::lstat(caminho.c_str(), &st);
  return st.st_uid;
}

// Members are built in declaration order: t_ comes first because falsos_ and the path strings call
// t_.Caminho. The constructor body runs after all of them.
class ServicoSystemd : public ::testing::Test {
 protected:
  ServicoSystemd() {
    // Redirects the unit directory into the temporary folder, so the unit ends up at unidade_. The
    // directory is created here, before any test installs.
    p_.pastaUnidades = t_.Caminho("unidades");
    // The machine secret used in UsuarioDadoRecebeOsDadosEOSegredo lives under this folder, at
    // pd/Quelvo/segredo-da-maquina.
    p_.ambiente["ProgramData"] = t_.Caminho("pd");
    std::filesystem::create_directories(*p_.pastaUnidades);
  }
  // Reads programa_, config_ and dados_ at call time, so a test can change config_ between two
  // installs.
  Resultado<std::string> Instalar(const std::string& usuario, bool semIniciar) {
    return InstalarServico(Anfitriao::Linux, programa_, config_, usuario, semIniciar, dados_);
  }
  std::string Unidade() const { return LerTudo(unidade_); }
  // ExecStart quotes the program and the config; WorkingDirectory is the program's folder, "prog".
  // The default user is root because an empty user installs as root (see the next test's message).
  std::string Esperada(const std::string& usuario = "root") const {
    return UnidadeEsperada(usuario, "\"" + programa_ + "\" executar --config \"" + config_ + "\"",
                           t_.Caminho("prog"));
  }

  PastaTemporaria t_;
  teste::PlataformaTeste p_;
  // Puts a fake systemctl on the search path. Each call is recorded as one line, with the program
  // and its arguments joined by '|'.
  teste::ProgramasFalsos falsos_{t_, {"systemctl"}};
  std::string programa_ = t_.Caminho("prog/quelvo-estacao");
  std::string config_ = t_.Caminho("dados/estacao.json");
  std::string dados_ = t_.Caminho("dados");
  std::string unidade_ = t_.Caminho("unidades/quelvo-estacao.service");
  const std::string recarregar_ = "systemctl|daemon-reload\n";
  const std::string habilitar_ = "systemctl|enable|quelvo-estacao.service\n";
  const std::string reiniciar_ = "systemctl|restart|quelvo-estacao.service\n";
};

// An empty user means root. The order is reload, then enable, then restart. The unit gets mode
// 0644, and the data folder is created.
TEST_F(ServicoSystemd, GravaAUnidadeRecarregaHabilitaEReinicia) {
  auto r = Instalar("", false);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "serviço systemd quelvo-estacao.service (inicia com o sistema, como root)");
  EXPECT_EQ(falsos_.Chamadas(), recarregar_ + habilitar_ + reiniciar_);
  EXPECT_EQ(Unidade(), Esperada());
  EXPECT_EQ(teste::Modo(unidade_), 0644u);
  EXPECT_TRUE(std::filesystem::is_directory(dados_));
}

// semIniciar drops only the restart; reload and enable still run.
TEST_F(ServicoSystemd, SemIniciarNaoReinicia) {
  ASSERT_TRUE(Instalar("root", true));
  EXPECT_EQ(falsos_.Chamadas(), recarregar_ + habilitar_);
}

// Error text is the command, then ": exit status N: ", then stdout and stderr. Reload and enable
// failures add the root hint. Each failure stops the sequence, so later commands are never called.
TEST_F(ServicoSystemd, FalhasDoSystemctl) {
  const std::string saida = ": exit status 1: saída padrão  \nsaída de erro";
  falsos_.Falhar("daemon-reload", 1);
  auto r = Instalar("", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "systemctl daemon-reload" + saida + " (rode como root)");
  EXPECT_EQ(falsos_.Chamadas(), recarregar_);
  EXPECT_EQ(Unidade(), Esperada());  // a unidade fica; nada é desfeito

  PastaTemporaria t;
  // Calls now land in this newer fake rather than in falsos_, as the check on enable.Chamadas()
  // shows.
  teste::ProgramasFalsos enable(t, {"systemctl"});
  enable.Falhar("enable", 1);
  r = Instalar("", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "systemctl enable quelvo-estacao.service" + saida + " (rode como root)");
  EXPECT_EQ(enable.Chamadas(), recarregar_ + habilitar_);

  // O serviço ficou habilitado: um erro ao reiniciar não pede root.
  PastaTemporaria t2;
  teste::ProgramasFalsos restart(t2, {"systemctl"});
  restart.Falhar("restart", 1);
  r = Instalar("", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "systemctl restart quelvo-estacao.service" + saida);
  EXPECT_EQ(restart.Chamadas(), recarregar_ + habilitar_ + reiniciar_);
}

// A stale unit with mode 0600 is replaced. Its mode is reset to 0644, and the second install's new
// config_ shows up in ExecStart. Each install reloads and enables again.
TEST_F(ServicoSystemd, SegundaInstalacaoReescreveAUnidade) {
  t_.Gravar("unidades/quelvo-estacao.service", "[Service]\nExecStart=/bin/antigo\n");
  ::chmod(unidade_.c_str(), 0600);
  ASSERT_TRUE(Instalar("", true));
  config_ = t_.Caminho("outra/estacao.json");
  ASSERT_TRUE(Instalar("", false));
  EXPECT_EQ(Unidade(), Esperada());
  EXPECT_EQ(teste::Modo(unidade_), 0644u);
  EXPECT_EQ(falsos_.Chamadas(), recarregar_ + habilitar_ + recarregar_ + habilitar_ + reiniciar_);
}

TEST_F(ServicoSystemd, CaminhosRelativosViramAbsolutos) {
  // Changes the working directory to the test folder for this scope. "x/../prog/quelvo-estacao"
  // resolves to programa_ and "./dados//estacao.json" resolves to config_, so the unit matches
  // Esperada exactly.
  teste::PastaAtual aqui(t_.Dir());
  ASSERT_TRUE(InstalarServico(Anfitriao::Linux, "x/../prog/quelvo-estacao", "./dados//estacao.json", "", true, dados_));
  EXPECT_EQ(Unidade(), Esperada());
}

TEST_F(ServicoSystemd, EscapesDaUnidade) {
  // '%' is always doubled. With false, '$' is doubled too ("$HOME" becomes "$$HOME"), and '"' and
  // '\' get a backslash; with true, "$x" is left as is.
  EXPECT_EQ(palavraSystemd("/a b/100% $x ção", true), "\"/a b/100%% $x ção\"");
  EXPECT_EQ(palavraSystemd("/c \"q\" 'a' \\b\\ $HOME ${X} %n", false), "\"/c \\\"q\\\" 'a' \\\\b\\\\ $$HOME $${X} %%n\"");
  auto u = UnidadeSystemd("/opt/a 100% $x /q e", "/c/\"q\".json", "us%er");
  ASSERT_TRUE(u) << u.error().Texto();
  EXPECT_EQ(*u, UnidadeEsperada("us%%er", "\"/opt/a 100%% $x /q e\" executar --config \"/c/\\\"q\\\".json\"",
                                "/opt/a 100%% $x /"));
}

// Each rejected case must write nothing. The checks after the loop show that no case created the
// unit or the data folder, or called systemctl. An empty erro checks only that the call fails.
TEST_F(ServicoSystemd, RecusaOQueAUnidadeNaoComportaSemGravarNada) {
  struct Caso {
    std::string programa, config, erro;
  } casos[] = {
      {"/opt/a\"b/q", "/c.json",
       "o systemd não roda um programa cujo caminho tem aspas, apóstrofo ou barra invertida (/opt/a\"b/q): ponha o "
       "programa numa pasta sem esses caracteres"},
      {"/opt/it's/q", "/c.json", ""},
      {"/opt/a\\b/q", "/c.json", ""},
      {"/opt/q", "/c\n.json", "o caminho da configuração \"/c\\n.json\" tem caracteres de controle, que uma unidade do "
                              "systemd não aceita"},
      {"/opt/q\xFF", "/c.json", "o caminho do programa \"/opt/q\\xff\" não é UTF-8 válido, que uma unidade do systemd "
                                "exige"},
  };
  for (const Caso& c : casos) {
    auto r = InstalarServico(Anfitriao::Linux, c.programa, c.config, "", false, dados_);
    ASSERT_FALSE(r) << c.programa;
    if (!c.erro.empty()) {
      EXPECT_EQ(r.error().Texto(), c.erro);
    }
  }
  // Runs after every case, so a write by any single case would fail here.
  EXPECT_FALSE(Existe(unidade_));
  EXPECT_FALSE(Existe(dados_));
  EXPECT_EQ(falsos_.Chamadas(), "");
}

// Needs the nobody account. Owner 0 on untouched paths presumes the test runs as root. The data
// folder, its contents and the link itself go to nobody, while link targets stay with root.
TEST_F(ServicoSystemd, UsuarioDadoRecebeOsDadosEOSegredo) {
  struct passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "a conta nobody não existe nesta máquina";
  const uid_t uid = nobody->pw_uid;
  std::string chave = t_.Gravar("dados/credencial/estacao.key", "chave");
  std::string fora = t_.Gravar("fora/segredo.txt", "não é do serviço");
  std::filesystem::create_symlink(fora, dados_ + "/credencial/link");
  std::filesystem::create_symlink(t_.Caminho("fora"), dados_ + "/pasta-link");
  std::string segredo = t_.Gravar("pd/Quelvo/segredo-da-maquina", "segredo");
  ::chmod(t_.Caminho("pd/Quelvo").c_str(), 0700);

  auto r = Instalar("nobody", false);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "serviço systemd quelvo-estacao.service (inicia com o sistema, como nobody)");
  EXPECT_EQ(Unidade(), Esperada("nobody"));
  EXPECT_EQ(falsos_.Chamadas(), recarregar_ + habilitar_ + reiniciar_);
  for (const std::string& c : {dados_, dados_ + "/credencial", chave, dados_ + "/credencial/link", segredo})
    EXPECT_EQ(Dono(c), uid) << c;
  // Links não são seguidos; o resto continua de root.
  EXPECT_EQ(Dono(fora), 0u);
  EXPECT_EQ(Dono(t_.Caminho("fora")), 0u);
  EXPECT_EQ(Dono(unidade_), 0u);
  EXPECT_EQ(Dono(t_.Caminho("pd/Quelvo")), 0u);
  // A pasta do segredo passa a deixar o serviço atravessá-la, e só isso.
  EXPECT_EQ(teste::Modo(t_.Caminho("pd/Quelvo")), 0701u);
}

// An unknown user is rejected before any file is written or any command run.
TEST_F(ServicoSystemd, UsuarioQueNaoExisteNaoGravaNada) {
  auto r = Instalar("quelvo-conta-que-nao-existe", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(),
            "o usuário quelvo-conta-que-nao-existe não existe nesta máquina (crie-o antes ou use --usuario root)");
  EXPECT_FALSE(Existe(unidade_));
  EXPECT_FALSE(Existe(dados_));
  EXPECT_EQ(falsos_.Chamadas(), "");
}

// O systemd-analyze do Debian precisa aceitar a unidade, e o executável que ele confere
// precisa ser o programa de verdade (o escape do ExecStart volta ao caminho original).
TEST_F(ServicoSystemd, SystemdAnalyzeAceitaCaminhosComunsEHostis) {
  struct Caso {
    std::string pasta, nome, config;
  } casos[] = {
      {"prog", "quelvo-estacao", "dados/estacao.json"},
      {"pasta com espaço 100% $HOME ${X} ção ", "quelvo estacao $1 %n",
       "conf \"aspas\" 'apóstrofo' \\barra\\ $HOME %n 100%\\"},
  };
  for (const Caso& c : casos) {
    std::string programa = t_.Gravar(c.pasta + "/" + c.nome, "#!/bin/sh\nexit 0\n");
    ::chmod(programa.c_str(), 0755);
    auto r = InstalarServico(Anfitriao::Linux, programa, t_.Caminho(c.config), "", true, dados_);
    ASSERT_TRUE(r) << r.error().Texto();
    // Runs the real systemd-analyze, not a fake. Success requires status 0 and no output at all.
    auto v = plataforma::Atual().RodarProcesso("systemd-analyze", {"verify", unidade_});
    if (!v)
      FAIL() << "systemd-analyze não encontrado (" << v.error().Texto()
             << "): instale o pacote systemd do Debian (scripts/preparar.sh)";
    EXPECT_EQ(v->status, 0) << v->saida << "\n" << Unidade();
    EXPECT_EQ(v->saida, "") << Unidade();
  }
}

}  // namespace
}  // namespace estacao
