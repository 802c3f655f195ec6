/*
 * Tests how the agent settles its effective capture settings from built-in defaults, the local
 * Config and the ConfigRemota taken from the API. efetiva merges a ConfigRemota and a Config into
 * an Efetiva. remotaDe turns an API response, or a null one, into a ConfigRemota. On the agent,
 * AplicarConfigRemota rebuilds the extractor and the Efetiva from a ConfigRemota, and
 * AtualizarConfig fetches, converts and applies. The cases pin down precedence, fallback on bad
 * values and what stays unchanged when a step fails.
 */
#include <gtest/gtest.h>

#include "estacao/api/config_remota.h"
#include "estacao/configuracao/remota.h"
#include "testes/captura/apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::AgenteTeste;

// Builds the set form that Efetiva::Formatos is compared against: each name maps to true, and a
// repeated name collapses into one entry.
std::map<std::string, bool> Conjunto(std::initializer_list<const char*> nomes) {
  std::map<std::string, bool> r;
  for (const char* n : nomes) r[n] = true;
  return r;
}

// With a default Config and ConfigRemota every field takes its built-in value, such as 5s stable
// wait and 60s heartbeat, and the precedence cases below fall back to these.
TEST(Efetiva, SemNadaValemOsEmbutidos) {
  Efetiva ef = efetiva(ConfigRemota{}, Config{});
  EXPECT_EQ(ef.EsperaEstavel, 5s);
  EXPECT_EQ(ef.EsperaLote, 10s);
  EXPECT_EQ(ef.IntervaloVarredura, 2s);
  EXPECT_EQ(ef.IntervaloHeartbeat, 60s);
  EXPECT_EQ(ef.LimiteMultipart, 8388608);
  EXPECT_EQ(ef.Formatos, Conjunto({"tiff", "png", "jpeg", "pdf"}));
  EXPECT_TRUE(ef.AgruparPorCodigo);
  EXPECT_FALSE(ef.FolhaSeparacao);
  EXPECT_EQ(ef.Ignorar, (std::vector<std::string>{".*", "~*", "*.tmp", "*.part", "*.partial", "*.crdownload",
                                                  "*.lock", "*.xml", "Thumbs.db", "desktop.ini"}));
}

// Cada linha muda uma entrada (local e/ou API) e confere a configuração decidida.
TEST(Efetiva, Precedencia) {
  // Each case changes a fresh local and remote configuration in montar, then checks only the
  // fields it is about in conferir.
  struct Caso {
    const char* nome;
    std::function<void(Config&, ConfigRemota&)> montar;
    std::function<void(const Efetiva&)> conferir;
  };
  // Taken together the cases show the rule: a positive local value wins, a zero or absent local
  // value lets the API value through, and a value that is non-positive on both sides falls back to
  // the built-in one.
  const std::vector<Caso> casos = {
      {"estável: local 0, API 30", [](Config&, ConfigRemota& r) { r.EsperaEstavel = 30s; },
       [](const Efetiva& e) { EXPECT_EQ(e.EsperaEstavel, 30s); }},
      {"estável: local 8, API 30",
       [](Config& c, ConfigRemota& r) {
         // Local 8 beats API 30, so precedence is not "take the larger".
         c.EsperaEstavelS = 8;
         r.EsperaEstavel = 30s;
       },
       [](const Efetiva& e) { EXPECT_EQ(e.EsperaEstavel, 8s); }},
      {"estável: local e API negativos",
       [](Config& c, ConfigRemota& r) {
         // Neither negative value counts as set, so the built-in 5s applies.
         c.EsperaEstavelS = -1;
         r.EsperaEstavel = -4s;
       },
       [](const Efetiva& e) { EXPECT_EQ(e.EsperaEstavel, 5s); }},
      {"heartbeat: API 90", [](Config&, ConfigRemota& r) { r.IntervaloHeartbeat = 90s; },
       [](const Efetiva& e) { EXPECT_EQ(e.IntervaloHeartbeat, 90s); }},
      {"heartbeat: local 15 vence API 90",
       [](Config& c, ConfigRemota& r) {
         c.IntervaloHeartbeatS = 15;
         r.IntervaloHeartbeat = 90s;
       },
       [](const Efetiva& e) { EXPECT_EQ(e.IntervaloHeartbeat, 15s); }},
      {"multipart: local ausente, API 0", [](Config&, ConfigRemota& r) { r.LimiteMultipart = 0; },
       [](const Efetiva& e) { EXPECT_EQ(e.LimiteMultipart, 8388608); }},
      {"multipart: API 1000", [](Config&, ConfigRemota& r) { r.LimiteMultipart = 1000; },
       [](const Efetiva& e) { EXPECT_EQ(e.LimiteMultipart, 1000); }},
      {"multipart: local 5 vence API 1000",
       [](Config& c, ConfigRemota& r) {
         // Even a tiny positive local limit of 5 bytes is honoured over the API's 1000.
         c.LimiteMultipart = 5;
         r.LimiteMultipart = 1000;
       },
       [](const Efetiva& e) { EXPECT_EQ(e.LimiteMultipart, 5); }},
      {"lote e pausa nunca vêm da API",
       [](Config&, ConfigRemota& r) {
         // Other API durations must not leak into batch wait or scan interval, which stay at the
         // built-in 10s and 2s.
         r.EsperaEstavel = 30s;
         r.IntervaloHeartbeat = 30s;
       },
       [](const Efetiva& e) {
         EXPECT_EQ(e.EsperaLote, 10s);
         EXPECT_EQ(e.IntervaloVarredura, 2s);
       }},
      {"lote e pausa locais",
       [](Config& c, ConfigRemota&) {
         c.EsperaLoteS = 3;
         c.IntervaloVarreduraS = 10;
       },
       [](const Efetiva& e) {
         EXPECT_EQ(e.EsperaLote, 3s);
         EXPECT_EQ(e.IntervaloVarredura, 10s);
       }},
      {"formatos: só os da API", [](Config&, ConfigRemota& r) { r.Formatos = {"pdf"}; },
       [](const Efetiva& e) { EXPECT_EQ(e.Formatos, Conjunto({"pdf"})); }},
      {"formatos: locais vencem, sem misturar",
       [](Config& c, ConfigRemota& r) {
         // Local formats replace the API list entirely instead of merging, so pdf from the API is
         // dropped.
         c.Formatos = {"png"};
         r.Formatos = {"pdf"};
       },
       [](const Efetiva& e) { EXPECT_EQ(e.Formatos, Conjunto({"png"})); }},
      {"formatos: entram como escritos", [](Config& c, ConfigRemota&) { c.Formatos = {"PDF", " png"}; },
       [](const Efetiva& e) { EXPECT_EQ(e.Formatos, Conjunto({"PDF", " png"})); }},
      {"folha: local ausente, API sim", [](Config&, ConfigRemota& r) { r.FolhaSeparacao = true; },
       [](const Efetiva& e) { EXPECT_TRUE(e.FolhaSeparacao); }},
      {"folha: local não, API sim",
       [](Config& c, ConfigRemota& r) {
         // An explicit local false beats the API's true, while an unset local value lets it
         // through, so the local setting tells "unset" apart from "false".
         c.FolhaSeparacao = false;
         r.FolhaSeparacao = true;
       },
       [](const Efetiva& e) { EXPECT_FALSE(e.FolhaSeparacao); }},
      {"folha: local sim, API não", [](Config& c, ConfigRemota&) { c.FolhaSeparacao = true; },
       [](const Efetiva& e) { EXPECT_TRUE(e.FolhaSeparacao); }},
      {"agrupar: local não", [](Config& c, ConfigRemota&) { c.AgruparPorCodigo = false; },
       [](const Efetiva& e) { EXPECT_FALSE(e.AgruparPorCodigo); }},
      // Em nanossegundos de 64 bits 10^10 s transbordaria; o teto é o maior valor que a API manda.
      {"segundos enormes do arquivo param no teto",
       [](Config& c, ConfigRemota&) {
         // 10^10 s is 10^19 ns, above the signed 64-bit maximum of about 9.22×10^18, so every
         // seconds value, INT64_MAX included, is clamped to 2147483647 before conversion.
         c.EsperaEstavelS = 10'000'000'000;
         c.EsperaLoteS = INT64_MAX;
         c.IntervaloVarreduraS = 10'000'000'000;
         c.IntervaloHeartbeatS = 10'000'000'000;
       },
       [](const Efetiva& e) {
         EXPECT_EQ(e.EsperaEstavel, 2147483647s);
         EXPECT_EQ(e.EsperaLote, 2147483647s);
         EXPECT_EQ(e.IntervaloVarredura, 2147483647s);
         EXPECT_EQ(e.IntervaloHeartbeat, 2147483647s);
         // Two clamped values add up to about 4.29×10^9 s, or 4.29×10^18 ns, still under the
         // 64-bit limit, so the sum stays greater than either term.
         EXPECT_GT(e.EsperaEstavel + e.EsperaLote, e.EsperaLote);  // a soma da varredura não transborda
       }},
      {"ignorar: lista local substitui a embutida", [](Config& c, ConfigRemota&) { c.Ignorar = {"*.bak"}; },
       [](const Efetiva& e) { EXPECT_EQ(e.Ignorar, std::vector<std::string>{"*.bak"}); }},
  };
  // A new Config and ConfigRemota for each case keep one case's changes from reaching the next,
  // and SCOPED_TRACE tags any failure with the case name.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    Config cfg;
    ConfigRemota remota;
    c.montar(cfg, remota);
    c.conferir(efetiva(remota, cfg));
  }
}

// A null response gives a default ConfigRemota. A filled response maps each field, and the
// whole-second fields become chrono durations.
TEST(Efetiva, RemotaDeConverteARespostaEAusenteDaVazia) {
  EXPECT_EQ(remotaDe(nullptr), ConfigRemota{});
  pb::ObterConfigEstacaoResponse resp;
  resp.set_padrao_nome_arquivo("(?P<codigo>X)");
  resp.set_aceita_folha_separacao(true);
  resp.add_formatos("pdf");
  resp.set_limite_multipart_bytes(1234);
  resp.set_espera_arquivo_estavel_s(7);
  resp.set_intervalo_heartbeat_s(45);
  ConfigRemota r = remotaDe(&resp);
  EXPECT_EQ(r.PadraoNome, "(?P<codigo>X)");
  EXPECT_TRUE(r.FolhaSeparacao);
  EXPECT_EQ(r.Formatos, std::vector<std::string>{"pdf"});
  EXPECT_EQ(r.LimiteMultipart, 1234);
  EXPECT_EQ(r.EsperaEstavel, 7s);
  EXPECT_EQ(r.IntervaloHeartbeat, 45s);
}

// Applying is all-or-nothing. The first call records ext, ef and remota. After the local code
// format is made unparseable, a second call returns an error, and all three keep the first call's
// values even though outra would have set 99s.
TEST(AplicarConfigRemota, FalhaDoExtratorMantemTudo) {
  AgenteTeste t;
  ConfigRemota boa;
  boa.Formatos = {"pdf"};
  ASSERT_FALSE(t.a->AplicarConfigRemota(boa));
  auto ext = t.a->ext;
  Efetiva ef = t.a->ef;

  t.a->Cfg.FormatoCodigo = "[";  // o extrator não compila mais
  ConfigRemota outra;
  outra.EsperaEstavel = 99s;
  EXPECT_TRUE(t.a->AplicarConfigRemota(outra));
  EXPECT_EQ(t.a->ext, ext);
  EXPECT_EQ(t.a->ef, ef);
  EXPECT_EQ(t.a->remota, boa);
}

// Each response replaces the previous remote configuration instead of merging into it. The second,
// empty response clears pdf and 30s, which returns ef to the agent's initial values and remota to
// a default ConfigRemota.
TEST(AtualizarConfig, RespostaSubstituiTudoEUmCampoQueSomeVoltaAoEmbutido) {
  AgenteTeste t;
  Efetiva inicial = t.a->ef;
  t.api->config = [] {
    pb::ObterConfigEstacaoResponse r;
    r.add_formatos("pdf");
    r.set_espera_arquivo_estavel_s(30);
    return r;
  };
  ASSERT_FALSE(t.a->AtualizarConfig(Contexto::Fundo()));
  EXPECT_EQ(t.a->ef.EsperaEstavel, 30s);
  EXPECT_EQ(t.a->ef.Formatos, Conjunto({"pdf"}));

  t.api->config = [] { return pb::ObterConfigEstacaoResponse{}; };
  ASSERT_FALSE(t.a->AtualizarConfig(Contexto::Fundo()));
  EXPECT_EQ(t.a->ef, inicial);
  EXPECT_EQ(t.a->remota, ConfigRemota{});
}

// When the API call fails, AtualizarConfig returns the API error with its text unchanged and keeps
// the previously applied remota.
TEST(AtualizarConfig, FalhaDaAPIVoltaEMantemAsConfiguracoes) {
  AgenteTeste t;
  ConfigRemota antes;
  antes.Formatos = {"png"};
  ASSERT_FALSE(t.a->AplicarConfigRemota(antes));
  t.api->config = [] { return Resultado<pb::ObterConfigEstacaoResponse>(Falha(NovoErro("sem rede"))); };
  EXPECT_EQ(t.a->AtualizarConfig(Contexto::Fundo()).Texto(), "sem rede");
  EXPECT_EQ(t.a->remota, antes);
}

// A pattern that does not compile, or that lacks the codigo group, only produces a WARN whose
// attributes are padrao then erro, and the 30s heartbeat from the same response is still applied.
// The message shows the pattern with a re: prefix in quoted form, so the backslash appears
// doubled.
TEST(AtualizarConfig, PadraoDaAPIInvalidoAvisaESegueComOResto) {
  struct Caso {
    const char* padrao;
    bool avisa;
    std::string erro;  // o texto do compilador de expressões não é nosso: só o começo conta
  };
  const std::vector<Caso> casos = {
      {"lote_(?P<codigo>[", true, "padrão \"re:lote_(?P<codigo>[\" inválido: "},
      {"lote_(\\w+)", true, "padrão \"re:lote_(\\\\w+)\" sem o grupo (?P<codigo>...)"},
      {"lote_(?P<codigo>[A-Z]+-\\d+)", false, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.padrao);
    AgenteTeste t;
    t.api->config = [&] {
      pb::ObterConfigEstacaoResponse r;
      r.set_padrao_nome_arquivo(c.padrao);
      r.set_intervalo_heartbeat_s(30);
      return r;
    };
    ASSERT_FALSE(t.a->AtualizarConfig(Contexto::Fundo()));
    EXPECT_EQ(t.a->ef.IntervaloHeartbeat, 30s);  // o resto vale mesmo com o padrão ruim
    auto avisos = t.Registros("padrão de nome da API inválido; uso só os locais");
    // The valid pattern with a named codigo group must produce no warning at all.
    ASSERT_EQ(avisos.size(), c.avisa ? 1u : 0u);
    if (c.avisa) {
      EXPECT_EQ(avisos[0]["level"], "WARN");
      auto attrs = AgenteTeste::Atributos(avisos[0]);
      ASSERT_EQ(attrs.size(), 2u);
      EXPECT_EQ(attrs.begin().key(), "padrao");
      EXPECT_EQ(attrs["padrao"], c.padrao);
      EXPECT_TRUE(attrs["erro"].get<std::string>().starts_with(c.erro)) << attrs["erro"];
    }
  }
}

}  // namespace
}  // namespace estacao
