// Um só agente por pasta de dados: um segundo `executar` sobre a mesma pasta termina logo,
// com código 1 e o número do processo que a tem; a fila não é tocada. `status` não trava.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "cmd/quelvo-estacao/trava.h"
#include "estacao/configuracao/config.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/cmd/apoio_cmd.h"

namespace estacao {
namespace {

using teste::Existe;
using teste::PastaTemporaria;
using teste::Rodar;

// Um processo filho que toma a trava como o primeiro agente faria e a segura até ser morto.
class PrimeiroAgente {
 public:
  explicit PrimeiroAgente(const std::string& caminho) {
    int canal[2];
    EXPECT_EQ(::pipe(canal), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(canal[0]);
      auto trava = plataforma::DoSistema().Travar(caminho);
      char ok = trava ? '1' : '0';
      (void)!::write(canal[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(canal[1]);
    char ok = 0;
    EXPECT_EQ(::read(canal[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    ::close(canal[0]);
  }
  ~PrimeiroAgente() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class Trava : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_.APIURL = "https://api.exemplo.invalid";
    cfg_.DirDados = t_.Caminho("dados");
    cfg_.PastaEntrada = t_.Caminho("saida");
    cfg_.LogArquivo = t_.Caminho("estacao.log");
    ASSERT_FALSE(SalvarConfig(config_, cfg_));
  }

  PastaTemporaria t_;
  Config cfg_;
  std::string config_ = t_.Caminho("estacao.json");
};

TEST_F(Trava, SegundoExecutarNaMesmaPastaTerminaComCodigoUm) {
  // Um registro "movendo" que um segundo agente retomaria se passasse da trava.
  t_.Gravar("dados/fila/x.json", "{}");
  PrimeiroAgente primeiro(t_.Caminho("dados/estacao.lock"));

  auto r = Rodar({"executar", "--config", config_});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.saida.find(R"("msg":"outro agente já está rodando nesta pasta de dados","pasta":")" + cfg_.DirDados +
                         R"(","pid":)" + std::to_string(primeiro.Pid()) + "}"),
            std::string::npos)
      << r.saida;
  EXPECT_EQ(r.saida.find("credencial"), std::string::npos) << "passou da trava: " << r.saida;
  EXPECT_EQ(teste::LerTudo(t_.Caminho("dados/fila/x.json")), "{}");

  // status só lê: não trava e não é barrado.
  EXPECT_EQ(Rodar({"status", "--config", config_}).codigo, 0);
}

TEST_F(Trava, SemOutroAgenteSegueEAPastaDeDadosECriada) {
  auto r = Rodar({"executar", "--config", config_});
  // Passa da trava e para no passo seguinte (a credencial que não existe).
  EXPECT_EQ(r.saida.find("outro agente"), std::string::npos) << r.saida;
  EXPECT_NE(r.saida.find(R"("msg":"credencial")"), std::string::npos) << r.saida;
  EXPECT_TRUE(Existe(t_.Caminho("dados/estacao.lock")));
  // A trava saiu com o processo: a próxima execução também passa.
  auto segunda = plataforma::DoSistema().Travar(t_.Caminho("dados/estacao.lock"));
  EXPECT_TRUE(segunda) << segunda.error().Texto();
}

TEST_F(Trava, FalhaAoTravarPorOutroMotivoEhRegistrada) {
  teste::PlataformaTeste p;
  p.travar = [](const std::string& c) { return teste::ErroSistema("open", c, "input/output error"); };
  auto saida = std::make_shared<SaidaMemoria>();
  Logger log(saida, static_cast<int>(Nivel::Debug));
  EXPECT_EQ(cmd::travarPastaDados(cfg_, log), nullptr);
  ASSERT_EQ(saida->Registros().size(), 1u);
  EXPECT_NE(saida->Registros()[0].find("não consegui travar a pasta de dados"), std::string::npos);
  EXPECT_NE(saida->Registros()[0].find("input/output error"), std::string::npos);
}

}  // namespace
}  // namespace estacao
