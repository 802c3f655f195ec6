// A parte de `executar` que roda o agente: o pedido de parada entregue ao processo encerra
// o laço com "agente encerrado" e código 0; a revogação encerra com código 3.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cmd/quelvo-estacao/executar.h"
#include "estacao/comum/json.h"
#include "testes/captura/apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using teste::APIFalsa;

class RodarAgente : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid in the folder name keeps test processes that run at the same time apart, and
    // remove_all clears whatever a previous run with the same pid left behind.
    pasta_ = fs::temp_directory_path() / ("quelvo-executar-" + std::to_string(getpid()));
    fs::remove_all(pasta_);
    cfg_.APIURL = "https://api.exemplo.invalid";
    cfg_.DirDados = (pasta_ / "dados").string();
    cfg_.PastaEntrada = (pasta_ / "entrada").string();
    saida_ = std::make_shared<SaidaMemoria>();
    // Every record, including debug ones, goes to the in-memory output, so the tests can read each
    // line the agent logged.
    log_ = std::make_shared<Logger>(saida_, static_cast<int>(Nivel::Debug));
  }
  void TearDown() override { fs::remove_all(pasta_); }

  // Each captured line is parsed as JSON and the result is dereferenced without a check, so a line
  // that is not valid JSON breaks the test rather than being skipped.
  std::vector<Json> Registros() const {
    std::vector<Json> r;
    for (const auto& linha : saida_->Registros()) r.push_back(*LerJSON(linha));
    return r;
  }

  fs::path pasta_;
  Config cfg_;
  std::shared_ptr<SaidaMemoria> saida_;
  std::shared_ptr<Logger> log_;
};

// The stop request reaches the agent only after it has logged that it is watching the folder, so
// this exercises a loop that is already running rather than one still starting up.
TEST_F(RodarAgente, SigtermAoProcessoEncerraComCodigoZero) {
  auto api = std::make_shared<APIFalsa>();
  // Quem manda o sinal não pode recebê-lo: bloqueia-o antes, como todo o processo fará.
  std::thread sinaleiro([this] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
    // The thread polls every 10ms, up to 1000 times (about 10s), for the start message; if it
    // never shows up, the signal is sent anyway and the assertions below fail instead of the test
    // hanging.
    for (int i = 0; i < 1000; ++i) {
      bool comecou = false;
      for (const auto& r : saida_->Registros()) comecou |= r.find("estação observando a pasta") != std::string::npos;
      if (comecou) break;
      std::this_thread::sleep_for(10ms);
    }
    // kill targets the whole process, so the signal cannot land on this thread, which has blocked
    // it; it reaches a thread that has not blocked it.
    kill(getpid(), SIGTERM);
  });
  // rodarAgente runs on the test's main thread and returns only once the loop ends, which is why
  // the signalling thread is joined afterwards.
  int codigo = cmd::rodarAgente(api, log_, cfg_);
  sinaleiro.join();

  EXPECT_EQ(codigo, 0);
  auto rs = Registros();
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(rs.front()["msg"], "estação observando a pasta");
  EXPECT_EQ(rs.front()["versao"], "0.1.0");
  EXPECT_EQ(rs.back()["msg"], "agente encerrado");
  EXPECT_EQ(rs.back().size(), 3u);  // time, level, msg: sem atributos
}

// No signal is needed here, because the fake API answers the heartbeat with revogada set and the
// loop ends by itself.
TEST_F(RodarAgente, RevogacaoEncerraComCodigoTres) {
  auto api = std::make_shared<APIFalsa>();
  api->heartbeat = [] {
    pb::HeartbeatEstacaoResponse r;
    r.set_revogada(true);
    return r;
  };
  int codigo = cmd::rodarAgente(api, log_, cfg_);
  EXPECT_EQ(codigo, 3);
  auto rs = Registros();
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(rs.back()["msg"], "agente parou");
  EXPECT_EQ(rs.back()["level"], "ERROR");
  EXPECT_EQ(rs.back()["erro"],
            "a estação foi revogada no portal: credencial apagada; ative de novo com um código novo");
}

// Both failure cases must still end with the "agente parou" record and exit code 1, not with a
// crash or a hang.
TEST_F(RodarAgente, PastaObservadaImpossivelEncerraComCodigoUm) {
  // Um arquivo comum no caminho da pasta-mãe impede criar a pasta observada.
  fs::create_directories(pasta_);
  std::ofstream(pasta_ / "arquivo") << "x";
  // The parent of the watched folder is a regular file, so creating the folder fails whatever the
  // permissions.
  cfg_.PastaEntrada = (pasta_ / "arquivo" / "entrada").string();
  int codigo = cmd::rodarAgente(std::make_shared<APIFalsa>(), log_, cfg_);
  EXPECT_EQ(codigo, 1);
  auto rs = Registros();
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(rs.back()["msg"], "agente parou");
}

// An invalid formato_codigo stops the run before the loop starts, so the configuration error is
// the only record and the start message never appears.
TEST_F(RodarAgente, ConfiguracaoQueNaoFazExtratorEncerraComCodigoUm) {
  cfg_.FormatoCodigo = "[";
  int codigo = cmd::rodarAgente(std::make_shared<APIFalsa>(), log_, cfg_);
  EXPECT_EQ(codigo, 1);
  auto rs = Registros();
  ASSERT_EQ(rs.size(), 1u);
  EXPECT_EQ(rs[0]["msg"], "configuração");
  // Only the prefix is fixed; the rest of the text carries the underlying error for the pattern
  // "[".
  EXPECT_TRUE(rs[0]["erro"].get<std::string>().starts_with("formato_codigo inválido: "));
}

}  // namespace
}  // namespace estacao
