#include <gtest/gtest.h>

#include "estacao/configuracao/remota.h"
#include "estacao/extracao/extrator.h"

namespace estacao {
namespace {

std::shared_ptr<const Extrator> Novo(const Config& cfg, const ConfigRemota& remota = {}) {
  auto e = NovoExtrator(cfg, remota);
  EXPECT_TRUE(e.has_value()) << e.error().Texto();
  return e.value_or(nullptr);
}

std::string Nome(const Extrator& e, std::string_view nome) { return e.DoNome(nome).value_or("<nenhum>"); }

TEST(DoNome, ModelosPadrao) {
  auto e = Novo(Config{});
  struct {
    std::string nome, codigo;
  } casos[] = {
      {"abc-123_001.pdf", "ABC-123"},
      {"ABC-123 (2).pdf", "ABC-123"},
      {"ABC-123-verso.tif", "ABC-123"},
      {"ABC-123.pdf", "ABC-123"},
      {"AB-123-456_x.pdf", "AB-123"},  // "_" não segue o código; o modelo com "-" casa
      {"A-0001.PDF", "A-0001"},
      {"ABC-123_ação.pdf", "ABC-123"},      // fora do ASCII no resto do nome
      {"ABC-123_\xff\xfe.pdf", "ABC-123"},  // bytes fora do UTF-8 também
      {"ABCDE-123.pdf", "<nenhum>"},
      {"AB-12.pdf", "<nenhum>"},
      {"scan_ABC-123.pdf", "<nenhum>"},
      {"ABC-123", "<nenhum>"},
      {"ABC-123_\n.pdf", "<nenhum>"},  // "*" não atravessa quebra de linha
      {"", "<nenhum>"},
  };
  for (const auto& c : casos) EXPECT_EQ(Nome(*e, c.nome), c.codigo) << c.nome;
}

TEST(DoNome, ExpressaoReSemAncoraETentaOProximo) {
  Config cfg;
  cfg.PadroesNome = {"re:lote_(?P<codigo>\\w+-\\d+)", "re:x(?P<codigo>[A-Z]+-\\d+)", "{codigo}_*"};
  auto e = Novo(cfg);
  struct {
    std::string nome, codigo;
  } casos[] = {
      {"scan lote_abc-123 fim.pdf", "ABC-123"},  // em qualquer ponto do nome; maiúsculas
      {"LOTE_ABC-123.pdf", "<nenhum>"},          // sensível a maiúsculas
      {"lote_ABCDE-123 xZZ-999.pdf", "ZZ-999"},  // grupo fora do formato: vale o seguinte
      {"lote_ABCDE-123_q.pdf", "<nenhum>"},
      {"ABC-123_001.pdf", "ABC-123"},
  };
  for (const auto& c : casos) EXPECT_EQ(Nome(*e, c.nome), c.codigo) << c.nome;
}

TEST(DoNome, ListaConfiguradaSubstituiAPadrao) {
  Config cfg;
  cfg.PadroesNome = {"re:lote_(?P<codigo>\\w+-\\d+)"};
  auto e = Novo(cfg);
  EXPECT_EQ(Nome(*e, "ABC-123_001.pdf"), "<nenhum>");
  EXPECT_EQ(Nome(*e, "lote_ABC-123"), "ABC-123");
}

TEST(DoNome, ModelosConfigurados) {
  Config cfg;
  cfg.PadroesNome = {"{codigo}_*.pdf", "doc (?) {codigo}.[t]+", "{codigo}"};
  auto e = Novo(cfg);
  struct {
    std::string nome, codigo;
  } casos[] = {
      {"ABC-123_1.PDF", "ABC-123"},         // extensão em qualquer caixa
      {"ABC-123_1.tif", "<nenhum>"},        // o modelo vale para o nome inteiro
      {"doc (ç) ABC-123.[t]+", "ABC-123"},  // "?" é um caractere, mesmo fora do ASCII
      {"doc (x) ABC-123.tt", "<nenhum>"},   // "[", "]", "+", "(" e "." valem por si
      {"doc (xy) ABC-123.[t]+", "<nenhum>"},
      {" ABC-123 ", "<nenhum>"},  // o formato não aceita os espaços em volta
      {"abc-123", "ABC-123"},
  };
  for (const auto& c : casos) EXPECT_EQ(Nome(*e, c.nome), c.codigo) << c.nome;
}

TEST(DoNome, GrupoAparadoEEmMaiusculasUnicode) {
  Config cfg;
  cfg.FormatoCodigo = "\\pL+-\\d+";
  cfg.PadroesNome = {"re:^(?P<codigo>[^_]*)_", "re:^x(?P<codigo>y)?"};
  auto e = Novo(cfg);
  EXPECT_EQ(Nome(*e, " ação-12 _x"), "AÇÃO-12");
  EXPECT_EQ(Nome(*e, "straße-1_x"), "STRAßE-1");  // ß não tem maiúscula simples
  EXPECT_EQ(Nome(*e, "xz"), "<nenhum>");          // grupo ausente = texto vazio
}

TEST(NovoExtrator, PadraoDaAPI) {
  const std::string nome = "DOC ABC-123";
  struct {
    std::string padrao;
    std::optional<bool> usar;
    std::string codigo;
  } casos[] = {
      {"DOC (?P<codigo>.*)", std::nullopt, "ABC-123"},
      {"DOC (?P<codigo>.*)", true, "ABC-123"},
      {"DOC (?P<codigo>.*)", false, "<nenhum>"},
      {"DOC (?P<codigo>.*", std::nullopt, "<nenhum>"},  // não compila: fica de fora
      {"DOC (.*)", std::nullopt, "<nenhum>"},           // sem o grupo: fica de fora
      {"", std::nullopt, "<nenhum>"},
  };
  for (const auto& c : casos) {
    Config cfg;
    cfg.UsarPadraoAPI = c.usar;
    auto e = Novo(cfg, ConfigRemota{.PadraoNome = c.padrao});
    EXPECT_EQ(Nome(*e, nome), c.codigo) << c.padrao;
    // O padrão da API também casa este nome, mas vem depois dos modelos locais.
    EXPECT_EQ(Nome(*e, "ABC-123_DOC XYZ-999"), "ABC-123") << c.padrao;
  }
}

TEST(NovoExtrator, Erros) {
  struct {
    std::vector<std::string> padroes;
    std::string formato, erro;
  } casos[] = {
      {{"*.pdf"}, "", "padrão \"*.pdf\" precisa ter {codigo} uma vez (ex.: {codigo}_*.pdf)"},
      {{"{codigo}_{codigo}"}, "", "padrão \"{codigo}_{codigo}\" precisa ter {codigo} uma vez (ex.: {codigo}_*.pdf)"},
      {{"{CODIGO}_*"}, "", "padrão \"{CODIGO}_*\" precisa ter {codigo} uma vez (ex.: {codigo}_*.pdf)"},
      {{"re:lote_(\\w+)"}, "", "padrão \"re:lote_(\\\\w+)\" sem o grupo (?P<codigo>...)"},
      {{"re:(?P<codigo>"}, "", "padrão \"re:(?P<codigo>\" inválido: missing ): (?P<codigo>"},
      {{"RE:(?P<codigo>x)"}, "", "padrão \"RE:(?P<codigo>x)\" precisa ter {codigo} uma vez (ex.: {codigo}_*.pdf)"},
      // o primeiro erro da lista volta, sem tentar os seguintes
      {{"{codigo}_*", "a", "b"}, "", "padrão \"a\" precisa ter {codigo} uma vez (ex.: {codigo}_*.pdf)"},
      // o formato é conferido antes dos padrões
      {{"a"}, "[", "formato_codigo inválido: missing ]: ["},
      {{}, "\\Q", "formato_codigo inválido: missing ): (?i)^(?:\\Q)$"},
  };
  for (const auto& c : casos) {
    Config cfg;
    cfg.PadroesNome = c.padroes;
    cfg.FormatoCodigo = c.formato;
    auto e = NovoExtrator(cfg, ConfigRemota{});
    ASSERT_FALSE(e.has_value()) << c.erro;
    EXPECT_EQ(e.error().Texto(), c.erro);
  }
}

TEST(CompilarPadrao, TraducaoDosModelos) {
  const std::string f = kFormatoCodigoPadrao;
  struct {
    std::string modelo, expressao;
  } casos[] = {
      {"{codigo}_*", "(?i)^(?P<codigo>[A-Z]{1,4}-\\d{3,})_.*$"},
      {"{codigo} *", "(?i)^(?P<codigo>[A-Z]{1,4}-\\d{3,}) .*$"},
      {"{codigo}-*", "(?i)^(?P<codigo>[A-Z]{1,4}-\\d{3,})-.*$"},
      {"{codigo}.*", "(?i)^(?P<codigo>[A-Z]{1,4}-\\d{3,})\\..*$"},
      {"a?{codigo}$^(|)[]{}+\\ç", "(?i)^a.(?P<codigo>[A-Z]{1,4}-\\d{3,})\\$\\^\\(\\|\\)\\[\\]\\{\\}\\+\\\\ç$"},
  };
  for (const auto& c : casos) {
    auto re = compilarPadrao(c.modelo, f);
    ASSERT_TRUE(re.has_value()) << c.modelo << ": " << re.error().Texto();
    EXPECT_EQ((*re)->pattern(), c.expressao);
  }
  // Um erro do compilador no modelo volta como está.
  auto re = compilarPadrao("{codigo}_*", "(");
  ASSERT_FALSE(re.has_value());
  EXPECT_EQ(re.error().Texto(), "missing ): (?i)^(?P<codigo>()_.*$");
}

TEST(EhSidecar, Extensoes) {
  auto e = Novo(Config{});
  EXPECT_TRUE(e->EhSidecar("a.json"));
  EXPECT_TRUE(e->EhSidecar("A.PDF.TXT"));
  EXPECT_FALSE(e->EhSidecar("a.pdf"));
  EXPECT_FALSE(e->EhSidecar("json"));
  EXPECT_FALSE(e->EhSidecar("a.json/b"));
  EXPECT_FALSE(e->EhSidecar("a.txt\\b"));
  EXPECT_FALSE(e->EhSidecar("a.jsonx"));

  Config cfg;
  cfg.SidecarExtensoes = {"json", ".Meta"};
  auto c = Novo(cfg);
  EXPECT_FALSE(c->EhSidecar("a.json"));  // sem o ponto, nunca casa uma extensão
  EXPECT_FALSE(c->EhSidecar("ajson"));
  EXPECT_TRUE(c->EhSidecar("a.META"));
  EXPECT_FALSE(c->EhSidecar("a.txt"));  // a lista configurada substitui a padrão
}

TEST(Interpretar, CodigosEEtiquetas) {
  auto e = Novo(Config{});
  struct {
    std::string texto, codigo;
  } casos[] = {
      {"ABC-123", "ABC-123"},
      {"  abc-123\r\n", "ABC-123"},
      {"QUELVO|X|ABC-123", "ABC-123"},
      {"QUELVO||abc-123", "ABC-123"},
      {" QUELVO|X| ABC-123 ", "ABC-123"},
      {"QUELVO|END|ABC-123", "<nenhum>"},
      {"QUELVO| END|ABC-123", "ABC-123"},  // só "END" exato encerra
      {"quelvo|X|ABC-123", "<nenhum>"},
      {"QUELVO |X|ABC-123", "<nenhum>"},
      {"X|ABC-123", "<nenhum>"},
      {"QUELVO|X|ABC-123|", "<nenhum>"},
      {"ABC-1234x", "<nenhum>"},
      {"", "<nenhum>"},
  };
  for (const auto& c : casos) EXPECT_EQ(e->interpretar(c.texto).value_or("<nenhum>"), c.codigo) << c.texto;
}

TEST(LeitorQRPendente, SempreIndisponivel) {
  LeitorQRPendente l;
  auto r = l.LerQR("/x/ABC-123.pdf");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Eh(errQRIndisponivel));
  EXPECT_EQ(r.error().Texto(), "leitura de QR da folha de separação não disponível nesta versão do agente");
}

}  // namespace
}  // namespace estacao
