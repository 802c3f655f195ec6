/*
 * Tests for the agent's main loop, its heartbeat and the defaults of NovoAgente. LacoFalso wraps
 * an AgenteTeste so that each pause only advances the fake clock, records its length, calls an
 * optional per-pause hook and cancels the context once a set number of pauses is reached. The
 * tests then read back the recorded pause lengths, heartbeat times, API calls and structured log
 * records to check scheduling, how failures are reported and how the loop stops. Two tests skip
 * the helper: one uses a real pause and a thread, and one calls Heartbeat directly.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "testes/captura/apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::AgenteTeste;
using json = nlohmann::ordered_json;

// Roda o laço com relógio falso: a pausa só avança o relógio, e o contexto é cancelado
// depois de `passadas` pausas.
class LacoFalso {
 public:
  // The adjuster goes to AgenteTeste, so configuration changes are in place before the agent runs.
  explicit LacoFalso(std::function<void(Config&)> ajustar = {}) : t(std::move(ajustar)) {
    auto [c, k] = ComCancelamento(Contexto::Fundo());
    ctx = c;
    cancelar = k;
    t.a->Versao = "0.1.0";
    // The pause pushes the duration first, so aoPausar and the cancel check both see the 1-based
    // count of pauses so far. Returning the context's error is what makes Executar stop right
    // after the pause that cancelled.
    t.a->Pausar = [this](const Contexto& c, Duracao d) {
      pausas.push_back(d);
      t.agora = t.agora.Mais(d);
      if (aoPausar) aoPausar(static_cast<int>(pausas.size()));
      if (static_cast<int>(pausas.size()) >= passadas) cancelar();
      return c.Err();
    };
    // Heartbeat times are stored as fake elapsed time, comparable with the pause arithmetic.
    t.api->aoHeartbeat = [this] { horasHeartbeat.push_back(Desde()); };
  }

  // passadas must be set before Executar, because the pause hook reads it on every pause.
  Erro Executar(int n) {
    passadas = n;
    return t.a->Executar(ctx);
  }
  // Elapsed fake time since the clock's fixed start, e.g. 9 pauses of 7 s give 63s.
  Duracao Desde() const { return t.agora.Menos(teste::InicioRelogio()); }

  AgenteTeste t;
  Contexto ctx = Contexto::Fundo();
  Cancelar cancelar;
  int passadas = 1;
  std::vector<Duracao> pausas;
  std::vector<Duracao> horasHeartbeat;
  std::function<void(int)> aoPausar;
};

TEST(Executar, HeartbeatEAtualizacaoNoTempoCerto) {
  LacoFalso l([](Config& c) { c.IntervaloVarreduraS = 7; });
  std::vector<Duracao> buscas;
  l.t.api->config = [&] {
    buscas.push_back(l.Desde());
    return pb::ObterConfigEstacaoResponse{};
  };
  // All expected times are multiples of 7 s. Each task fires on the first pass at or past its due
  // time, counted from when it last ran: heartbeats every ninth pass (63 s), configuration fetches
  // on the 43rd and 86th passes (301 s, 602 s).
  ASSERT_FALSE(l.Executar(88));  // passadas em 0, 7, ..., 609 s

  EXPECT_EQ(l.horasHeartbeat, (std::vector<Duracao>{0s, 63s, 126s, 189s, 252s, 315s, 378s, 441s, 504s, 567s}));
  EXPECT_EQ(buscas, (std::vector<Duracao>{0s, 301s, 602s}));
  EXPECT_EQ(l.pausas.size(), 88u);
  for (Duracao d : l.pausas) EXPECT_EQ(d, 7s);

  auto inicio = l.t.Registros("estação observando a pasta");
  ASSERT_EQ(inicio.size(), 1u);
  EXPECT_EQ(inicio[0]["level"], "INFO");
  // ordered_json dumps are compared, so the order of the startup attributes matters as well as
  // their values.
  EXPECT_EQ(AgenteTeste::Atributos(inicio[0]).dump(), json({{"pasta", l.t.cfg.PastaEntrada},
                                                            {"api", "https://api.exemplo.test"},
                                                            {"versao", "0.1.0"},
                                                            {"espera_estavel", "5s"},
                                                            {"limite_multipart", 8388608}})
                                                          .dump());
}

TEST(Executar, ConfiguracaoDaAPIValeDesdeOInicioEONovoIntervaloNoProximoAgendamento) {
  LacoFalso l;
  int chamadas = 0;
  l.t.api->config = [&] {
    pb::ObterConfigEstacaoResponse r;
    r.set_espera_arquivo_estavel_s(90);
    r.set_limite_multipart_bytes(1000);
    r.set_intervalo_heartbeat_s(++chamadas == 1 ? 10 : 20);
    return r;
  };
  ASSERT_FALSE(l.Executar(200));  // até 400 s
  auto inicio = l.t.Registros("estação observando a pasta");
  ASSERT_EQ(inicio.size(), 1u);
  // The API's 90 s appears in the single startup record. This shows the first configuration fetch
  // is applied before that record is written.
  EXPECT_EQ(inicio[0]["espera_estavel"], "1m30s");
  EXPECT_EQ(inicio[0]["limite_multipart"], 1000);
  // 10 s até a busca em 300 s, que vem depois do heartbeat da mesma passada: o novo
  // intervalo de 20 s só vale a partir do agendamento feito em 310 s.
  std::vector<Duracao> esperado;
  // 0 to 310 s in 10 s steps is 32 heartbeats, then 330, 350, 370 and 390 s at the new interval.
  for (int s = 0; s <= 310; s += 10) esperado.push_back(std::chrono::seconds(s));
  for (int s = 330; s < 400; s += 20) esperado.push_back(std::chrono::seconds(s));
  EXPECT_EQ(l.horasHeartbeat, esperado);
}

TEST(Executar, FalhasSaoRegistradasEOLacoSegue) {
  LacoFalso l([](Config& c) { c.IntervaloHeartbeatS = 2; });
  l.t.api->config = [] { return Resultado<pb::ObterConfigEstacaoResponse>(Falha(NovoErro("sem rede"))); };
  l.t.api->heartbeat = [] { return Resultado<pb::HeartbeatEstacaoResponse>(Falha(NovoErro("tempo esgotado"))); };
  // 151 pauses of 2 s each, with a 2 s heartbeat interval, give one heartbeat, and so one failure
  // record, on every pass.
  ASSERT_FALSE(l.Executar(151));  // até 302 s: uma atualização falha depois do início

  auto sem = l.t.Registros("sem a configuração da API; seguindo com a local");
  ASSERT_EQ(sem.size(), 1u);
  EXPECT_EQ(sem[0]["level"], "WARN");
  EXPECT_EQ(AgenteTeste::Atributos(sem[0]).dump(), json({{"erro", "sem rede"}}).dump());
  auto hb = l.t.Registros("heartbeat falhou");
  EXPECT_EQ(hb.size(), 151u);
  EXPECT_EQ(AgenteTeste::Atributos(hb[0]).dump(), json({{"erro", "tempo esgotado"}}).dump());
  EXPECT_EQ(hb[0]["level"], "WARN");
  auto atualizacao = l.t.Registros("configuração da API não atualizada");
  ASSERT_EQ(atualizacao.size(), 1u);
  // The startup failure is a WARN, while a failed refresh during the loop is only DEBUG.
  EXPECT_EQ(atualizacao[0]["level"], "DEBUG");
  EXPECT_EQ(AgenteTeste::Atributos(atualizacao[0]).dump(), json({{"erro", "sem rede"}}).dump());
}

TEST(Executar, ErroDeVarreduraVaiNosHeartbeatsSeguintes) {
  LacoFalso l([](Config& c) { c.IntervaloHeartbeatS = 2; });
  teste::PlataformaTeste so;
  bool falhar = false;
  so.listarPasta = [&](const std::string& c) {
    return falhar && c == l.t.cfg.PastaEntrada ? teste::ErroAcesso("open", c) : Erro();
  };
  // aoPausar runs after pause n, so n == 1 arms the failure for the second pass and n == 2 disarms
  // it.
  l.aoPausar = [&](int n) { falhar = (n == 1); };  // só a segunda varredura falha
  ASSERT_FALSE(l.Executar(4));

  const std::string texto =
      "não consegui ler a pasta observada " + l.t.cfg.PastaEntrada + ": open " + l.t.cfg.PastaEntrada + ": permission denied";
  std::vector<std::string> enviados;
  for (auto& req : l.t.api->heartbeats) enviados.push_back(req.ultimo_erro());
  // The second pass's heartbeat already carries the scan error, so the scan runs before the
  // heartbeat within a pass. The successful third and fourth scans do not clear it.
  EXPECT_EQ(enviados, (std::vector<std::string>{"", texto, texto, texto}));
  auto logs = l.t.Registros("varredura");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["level"], "ERROR");
  EXPECT_EQ(AgenteTeste::Atributos(logs[0]).dump(), json({{"erro", texto}}).dump());
}

// Cancelado no meio da passada: o resto dela roda, mas nenhuma falha é registrada nem vira
// ultimoErro, e a pausa devolve ausente sem outra passada.
TEST(Executar, FalhasDepoisDoCancelamentoNaoSaoRegistradas) {
  LacoFalso l([](Config& c) {
    c.IntervaloHeartbeatS = 2;
    c.IntervaloVarreduraS = 300;  // a segunda passada também atualiza a configuração
  });
  l.t.api->config = [] { return Resultado<pb::ObterConfigEstacaoResponse>(Falha(NovoErro("sem rede"))); };
  l.t.api->heartbeat = [] { return Resultado<pb::HeartbeatEstacaoResponse>(Falha(NovoErro("tempo esgotado"))); };
  teste::PlataformaTeste so;
  bool segunda = false;
  so.listarPasta = [&](const std::string& c) {
    if (!segunda || c != l.t.cfg.PastaEntrada) return Erro();
    // Cancelling inside the listing makes this scan's failure arrive after cancellation. That
    // failure must be dropped.
    l.cancelar();
    return teste::ErroAcesso("open", c);
  };
  l.aoPausar = [&](int n) { segunda = (n == 1); };
  EXPECT_FALSE(l.Executar(100));

  // The second pause returns the cancellation at once, so only two pauses happen. With a 300 s
  // scan interval, the second pass also fetched the configuration.
  EXPECT_EQ(l.pausas.size(), 2u);
  EXPECT_EQ(l.t.api->obterConfig, 2);
  ASSERT_EQ(l.t.api->heartbeats.size(), 2u);
  EXPECT_EQ(l.t.api->heartbeats[1].ultimo_erro(), "");
  EXPECT_EQ(l.t.a->ultimoErro, "");
  EXPECT_TRUE(l.t.Registros("varredura").empty());
  EXPECT_EQ(l.t.Registros("heartbeat falhou").size(), 1u);  // só o da primeira passada
  EXPECT_TRUE(l.t.Registros("configuração da API não atualizada").empty());
}

TEST(Executar, RevogacaoApagaACredencialEDevolveErrRevogada) {
  // With apagaFalha, estacao.key is a non-empty directory, so removing it fails. The certificate
  // is still removed, and the CA file is kept in both cases.
  for (bool apagaFalha : {false, true}) {
    SCOPED_TRACE(apagaFalha);
    LacoFalso l;
    const std::string dir = l.t.cfg.DirDados + "/credencial";
    teste::Gravar(dir + "/estacao.crt", "crt");
    teste::Gravar(dir + "/ca.crt", "ca");
    if (apagaFalha) {
      teste::Gravar(dir + "/estacao.key/dentro", "uma pasta cheia não sai com remover");
    } else {
      teste::Gravar(dir + "/estacao.key", "key");
    }
    l.t.api->heartbeat = [] {
      pb::HeartbeatEstacaoResponse r;
      r.set_revogada(true);
      return r;
    };
    Erro e = l.Executar(10);
    EXPECT_EQ(e.No(), ErrRevogada.No());
    EXPECT_EQ(e.Texto(), "a estação foi revogada no portal: credencial apagada; ative de novo com um código novo");
    // Revocation comes in the first heartbeat, and Executar returns before any pause.
    EXPECT_TRUE(l.pausas.empty());  // volta na hora, sem pausar
    EXPECT_FALSE(teste::fs::exists(dir + "/estacao.crt"));
    EXPECT_TRUE(teste::fs::exists(dir + "/ca.crt"));
    EXPECT_EQ(teste::fs::exists(dir + "/estacao.key"), apagaFalha);
    auto falhas = l.t.Registros("não consegui apagar a credencial");
    ASSERT_EQ(falhas.size(), apagaFalha ? 1u : 0u);
    if (apagaFalha) {
      EXPECT_EQ(falhas[0]["level"], "ERROR");
    }
  }
}

TEST(Executar, PastaObservadaQueNaoPodeSerCriadaImpedeOInicio) {
  LacoFalso l;
  // A regular file stands where a directory is needed, so creating the observed folder fails. No
  // configuration fetch or heartbeat may happen before that check.
  teste::Gravar(l.t.pasta.Dir() + "/arquivo", "x");
  l.t.a->Cfg.PastaEntrada = l.t.pasta.Dir() + "/arquivo/entrada";
  Erro e = l.Executar(1);
  EXPECT_TRUE(e);
  EXPECT_EQ(l.t.api->obterConfig, 0);
  EXPECT_TRUE(l.t.api->heartbeats.empty());
}

// A pausa de verdade: o cancelamento chega no meio dela e o laço volta na hora, sem erro.
TEST(Executar, CancelamentoDuranteAPausaVoltaNaHora) {
  // A 3600 s scan interval makes the real pause far longer than the 5 s bound checked below.
  AgenteTeste t([](Config& c) { c.IntervaloVarreduraS = 3600; });
  auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
  std::mutex mu;
  std::condition_variable cv;
  bool houveHeartbeat = false;
  t.api->aoHeartbeat = [&] {
    std::lock_guard g(mu);
    houveHeartbeat = true;
    cv.notify_all();
  };
  Erro resultado = NovoErro("não terminou");
  std::thread laco([&] { resultado = t.a->Executar(ctx); });
  {
    std::unique_lock g(mu);
    // The cancel is issued only after the first heartbeat, so the loop is inside its pause when it
    // is cancelled. The wait gives up after 30 s.
    ASSERT_TRUE(cv.wait_for(g, 30s, [&] { return houveHeartbeat; }));
  }
  auto antes = std::chrono::steady_clock::now();
  cancelar();
  laco.join();
  EXPECT_LT(std::chrono::steady_clock::now() - antes, 5s);
  EXPECT_FALSE(resultado) << resultado.Texto();
  EXPECT_EQ(t.api->heartbeats.size(), 1u);
}

TEST(Heartbeat, PedidoEAvisoDeVersaoNova) {
  struct Caso {
    const char* recomendada;
    bool avisa;
  };
  // The version check compares exact strings: a trailing space counts as a new version, and an
  // empty recommendation never warns.
  for (Caso c : {Caso{"0.2.0", true}, Caso{"0.1.0", false}, Caso{"", false}, Caso{"0.1.0 ", true}}) {
    SCOPED_TRACE(c.recomendada);
    AgenteTeste t([](Config& cfg) { cfg.SoftwareCaptura = "Scan Pro"; });
    t.a->Versao = "0.1.0";
    t.a->ultimoErro = "falhou antes";
    // One pending and one "movendo" record plus an unparseable file. fila_pendente must count both
    // records as 2 and skip the bad file.
    Envio e1{.ID = "a", .Situacao = kPendente}, e2{.ID = "b", .Situacao = kMovendo};
    ASSERT_FALSE(t.a->fila.Salvar(e1));
    ASSERT_FALSE(t.a->fila.Salvar(e2));
    teste::Gravar(t.Fila() + "/ilegivel.json", "{");
    t.api->heartbeat = [&] {
      pb::HeartbeatEstacaoResponse r;
      r.set_versao_agente_recomendada(c.recomendada);
      return r;
    };
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(t.a->Heartbeat(Contexto::Fundo()));

    ASSERT_EQ(t.api->heartbeats.size(), 2u);
    const auto& req = t.api->heartbeats[0];
    EXPECT_EQ(req.versao_agente(), "0.1.0");
    EXPECT_EQ(req.fila_pendente(), 2);
    EXPECT_EQ(req.software_captura(), "Scan Pro");
    EXPECT_EQ(req.pasta_observada(), t.cfg.PastaEntrada);
    EXPECT_EQ(req.ultimo_erro(), "falhou antes");

    auto avisos = t.Registros(std::string("há versão nova do agente em ") + ESTACAO_SITE_DOWNLOAD);
    ASSERT_EQ(avisos.size(), c.avisa ? 2u : 0u);  // a cada heartbeat enquanto diferem
    if (c.avisa) {
      EXPECT_EQ(avisos[0]["level"], "WARN");
      EXPECT_EQ(AgenteTeste::Atributos(avisos[0]).dump(),
                json({{"atual", "0.1.0"}, {"recomendada", c.recomendada}}).dump());
    }
    // The log holds nothing but the warnings, not even a record about the unreadable queue file.
    EXPECT_EQ(t.saida->Registros().size(), c.avisa ? 2u : 0u);
  }
}

TEST(NovoAgente, ConfiguracaoQueNaoDaExtratorFalha) {
  Config cfg;
  // An unbalanced bracket in the code format makes NovoAgente fail instead of building an agent.
  cfg.FormatoCodigo = "[";
  auto r = NovoAgente(std::make_shared<teste::APIFalsa>(), nullptr, cfg);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Texto().starts_with("formato_codigo inválido: ")) << r.error().Texto();
}

TEST(NovoAgente, PadroesDoAgente) {
  Config cfg;
  cfg.DirDados = "/dados";
  auto r = NovoAgente(std::make_shared<teste::APIFalsa>(), nullptr, cfg);
  ASSERT_TRUE(r);
  Agente& a = **r;
  EXPECT_EQ(a.fila.Dir, "/dados/fila");
  // A null logger is replaced, so the agent always has one.
  EXPECT_TRUE(a.Log);
  EXPECT_TRUE(a.Versao.empty());
  EXPECT_TRUE(a.ultimoErro.empty());
  EXPECT_TRUE(a.rastreador.vistos.empty());
  // Before any fetch, the effective settings are those of an empty remote configuration merged
  // with the local one.
  EXPECT_EQ(a.ef, efetiva(ConfigRemota{}, cfg));
  ASSERT_TRUE(a.LeitorQR);
#ifdef ESTACAO_LEITOR_QR
  // Com o leitor de QR compilado, é ele o instalado: lê de verdade (o arquivo não existe).
  EXPECT_TRUE(a.LeitorQR->LerQR("/x.pdf").error().Eh(plataforma::ErrNaoExiste));
#else
  // Without the QR reader compiled in, a reader is still installed, and it reports
  // errQRIndisponivel.
  EXPECT_TRUE(a.LeitorQR->LerQR("/x.pdf").error().Eh(errQRIndisponivel));
#endif
  // Jitter uniforme em [0, 1): média perto de 1/2 e nenhum valor fora do intervalo.
  double soma = 0;
  // For 10000 uniform samples, the standard deviation of the mean is about 0.0029, so the 0.02
  // tolerance is roughly seven of them.
  for (int i = 0; i < 10000; ++i) {
    double j = a.Jitter();
    ASSERT_GE(j, 0.0);
    ASSERT_LT(j, 1.0);
    soma += j;
  }
  EXPECT_NEAR(soma / 10000, 0.5, 0.02);
  Tempo agora = a.Agora();
  // The default clock is the real local time, accepted within 5 s.
  EXPECT_LT(std::abs(agora.Menos(AgoraLocal()).count()), std::chrono::nanoseconds(5s).count());
}

}  // namespace
}  // namespace estacao
