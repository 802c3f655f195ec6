#include <gtest/gtest.h>

#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"
#include "estacao/comum/json.h"
#include "estacao/comum/tempo.h"
#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

using namespace std::chrono;

TEST(Aspas, FormasDoQuote) {
  struct Caso {
    std::string entrada, saida;
  } casos[] = {
      {"", "\"\""},
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"ação", "\"ação\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x00\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"日本", "\"日本\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const auto& c : casos) EXPECT_EQ(Aspas(c.entrada), c.saida) << c.entrada;
}

TEST(Duracao, FormaComLetras) {
  struct Caso {
    Duracao d;
    std::string texto;
  } casos[] = {
      {0s, "0s"},         {5s, "5s"},           {90s, "1m30s"},          {3720s, "1h2m0s"},
      {1500ms, "1.5s"},   {250ms, "250ms"},     {1us, "1µs"},            {1ns, "1ns"},
      {270s, "4m30s"},    {-5s, "-5s"},         {300s, "5m0s"},          {36h, "36h0m0s"},
  };
  for (const auto& c : casos) EXPECT_EQ(FormatarDuracao(c.d), c.texto);
}

TEST(Tempo, RFC3339IdaEVolta) {
  Instante i = sys_days(year(2026) / 3 / 5) + 17h + 7min + 9s + 500ms;
  Tempo t = Tempo::De(i, -3 * 3600);
  EXPECT_EQ(FormatarRFC3339Nano(t), "2026-03-05T14:07:09.5-03:00");
  EXPECT_EQ(FormatarRFC3339(t), "2026-03-05T14:07:09-03:00");
  EXPECT_EQ(FormatarRFC3339Nano(Tempo::De(i + 123ns)), "2026-03-05T17:07:09.500000123Z");
  EXPECT_EQ(FormatarRFC3339Nano(Tempo{}), "0001-01-01T00:00:00Z");
  for (const Tempo& x : {t, Tempo{}, Tempo::De(i + 1ns, 5 * 3600 + 30 * 60)}) {
    auto lido = LerRFC3339(FormatarRFC3339Nano(x));
    ASSERT_TRUE(lido.has_value());
    EXPECT_EQ(*lido, x);
  }
  EXPECT_FALSE(LerRFC3339("2026-13-01T00:00:00Z").has_value());
  EXPECT_FALSE(LerRFC3339("ontem").has_value());
  EXPECT_EQ(Tempo().Mais(1s).Menos(Tempo()), 1s);
  EXPECT_TRUE(Tempo().Antes(t));
}

TEST(Erro, CadeiaIdentidadeEJuncao) {
  const Erro sentinela = NovoErro("sentinela");
  Erro e = Envolver("fora", Envolver("meio", sentinela));
  EXPECT_EQ(e.Texto(), "fora: meio: sentinela");
  EXPECT_TRUE(e.Eh(sentinela));
  EXPECT_FALSE(e.Eh(NovoErro("sentinela")));
  Erro j = Juntar({NovoErro("um"), Erro(), e});
  EXPECT_EQ(j.Texto(), "um\nfora: meio: sentinela");
  EXPECT_TRUE(j.Eh(sentinela));
  EXPECT_FALSE(Juntar({Erro(), Erro()}));
}

TEST(Erro, NaoExisteDoSistema) {
  auto r = plataforma::Atual().LerArquivo("/nao/existe/mesmo", 1024);
  ASSERT_FALSE(r.has_value());
  Erro e = Envolver("carregar", r.error());
  EXPECT_TRUE(e.Eh(plataforma::ErrNaoExiste));
#ifdef _WIN32
  EXPECT_TRUE(r.error().Texto().starts_with("open /nao/existe/mesmo: ")) << r.error().Texto();  // texto do sistema
#else
  EXPECT_EQ(r.error().Texto(), "open /nao/existe/mesmo: no such file or directory");
#endif
}

TEST(Contexto, CancelamentoChegaAosFilhosEInterrompeEspera) {
  auto [pai, cancelar] = ComCancelamento(Contexto::Fundo());
  auto [filho, _] = ComTempoLimite(pai, 1h);
  EXPECT_FALSE(filho.Err());
  std::thread t([c = cancelar] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  auto antes = steady_clock::now();
  EXPECT_TRUE(filho.Esperar(10s).Eh(ErrCancelado));
  EXPECT_LT(steady_clock::now() - antes, 5s);
  t.join();
  auto [curto, c2] = ComTempoLimite(Contexto::Fundo(), 10ms);
  EXPECT_TRUE(curto.Esperar(10s).Eh(ErrPrazoExcedido));
}

TEST(JSON, EscapesComoGoEIndentacao) {
  Json j;
  j["padrao"] = "re:(?P<codigo>a&b)";
  j["sep"] = "x\xe2\x80\xa8y";
  j["lista"] = Json::array({"a"});
  EXPECT_EQ(EscreverJSONIndentado(j),
            "{\n  \"padrao\": \"re:(?P\\u003ccodigo\\u003ea\\u0026b)\",\n  \"sep\": \"x\\u2028y\",\n"
            "  \"lista\": [\n    \"a\"\n  ]\n}");
  auto lido = LerJSON(EscreverJSONIndentado(j));
  ASSERT_TRUE(lido.has_value());
  EXPECT_EQ((*lido)["padrao"], "re:(?P<codigo>a&b)");
}

TEST(JSON, LeituraSemCaixaETipos) {
  auto j = LerJSON(R"({"Nome":"a","nome_x":1,"n":"5","ok":null})");
  ASSERT_TRUE(j.has_value());
  auto l = LeitorObjeto::De(*j, "T");
  ASSERT_TRUE(l.has_value());
  std::string nome;
  EXPECT_FALSE(l->Texto("nome", nome));
  EXPECT_EQ(nome, "a");
  int64_t n = 0;
  Erro e = l->Inteiro("n", n);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Texto(), "json: cannot unmarshal string into field T.n of type int64");
  std::optional<bool> ok;
  EXPECT_FALSE(l->BooleanoOpcional("ok", ok));
  EXPECT_FALSE(ok.has_value());
  EXPECT_FALSE(LeitorObjeto::De(Json::array()).has_value());
  EXPECT_FALSE(LerJSON("{} lixo").has_value());
  EXPECT_FALSE(LerJSON(std::string(200000, '[')).has_value());
  auto bom = LerJSON("\xEF\xBB\xBF{}");
  ASSERT_FALSE(bom.has_value());
  EXPECT_EQ(bom.error().Texto(), "invalid character '\xC3\xAF' looking for beginning of value");
}

// As regras do Windows têm a sua tabela em testes/plataforma.
TEST(Caminho, JuntarLimparBaseDir) {
#ifdef _WIN32
  GTEST_SKIP() << "casos com as regras POSIX";
#endif
  EXPECT_EQ(plataforma::Juntar("/a/b/", "../c//d"), "/a/c/d");
  EXPECT_EQ(plataforma::Juntar("", "x"), "x");
  EXPECT_EQ(plataforma::Limpar(""), ".");
  EXPECT_EQ(plataforma::Base("/a/b.pdf"), "b.pdf");
  EXPECT_EQ(plataforma::Dir("/a/b.pdf"), "/a");
  EXPECT_EQ(plataforma::Dir("b.pdf"), ".");
  EXPECT_EQ(plataforma::Dir("/b"), "/");
}

}  // namespace
}  // namespace estacao
