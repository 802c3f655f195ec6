/*
 * Table-driven tests for the capture agent's name and file helpers: glob matching with casaPadrao,
 * the ignore rule of an agent built by teste::AgenteTeste, natural ordering with menorNatural,
 * format detection by extension and by content signature, UUID generation and the Rastreador
 * stability tracker. Each table test loops over fixed cases and compares against an expected
 * value, streaming the inputs into the failure message so a broken row can be identified. Only
 * Formatos.Assinaturas touches disk, writing each case into a PastaTemporaria before checking it.
 * The Rastreador test depends on call order, because Observar records size and mtime at an instant
 * and Estavel and ParadoHa measure from those records.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "estacao/captura/formatos.h"
#include "estacao/captura/nomes.h"
#include "estacao/captura/uuid.h"
#include "testes/captura/apoio.h"

namespace estacao {
namespace {

// The table pins down the matcher's rules. "*" backtracks, as "*a*a" against "aaaa" shows. Classes
// accept ranges and only "^" negates. A reversed range like "z-a" matches nothing. Any malformed
// class makes the whole pattern fail.
TEST(CasaPadrao, Tabela) {
  struct Caso {
    const char* padrao;
    const char* nome;
    bool casa;
  };
  const Caso casos[] = {
      {"*.tmp", "lote.tmp", true},
      {"*.tmp", "lote.tmp.pdf", false},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*a*a", "aaaa", true},
      {"~*", "~$rascunho.pdf", true},
      {"?", "ç", true},  // um caractere, não um byte
      {"??", "ç", false},
      {"lote?.pdf", "lote1.pdf", true},
      {"lote?.pdf", "lote.pdf", false},
      {"[abc].pdf", "b.pdf", true},
      {"[a-c].pdf", "d.pdf", false},
      {"[^a-c].pdf", "d.pdf", true},
      {"[^a-c].pdf", "a.pdf", false},
      {"[!a].pdf", "!.pdf", true},  // "!" não nega: é só mais um caractere da classe
      {"[!a].pdf", "b.pdf", false},
      {"[z-a]", "m", false},
      {"a\\b", "a\\b", true},  // a barra invertida não escapa
      {"\\*", "\\qualquer", true},
      // Malformados nunca casam, nem consigo mesmos.
      {"[", "[", false},
      {"[a", "a", false},
      {"[]", "]", false},
      {"[]a]", "a", false},
      {"[^]", "x", false},
      {"[a-]", "a", false},
      {"[-a]", "a", false},
      {"[a-b-c]", "a", false},
      {"*[", "x", false},
      {"]", "]", true},  // "]" fora de classe é literal
  };
  // One assertion serves every row, so the pattern and name are printed to tell the failing case
  // apart.
  for (const Caso& c : casos) EXPECT_EQ(casaPadrao(c.padrao, c.nome), c.casa) << c.padrao << " ~ " << c.nome;
}

// The built-in list covers leading "~$" and "." as well as temporary or partial endings, and it
// ignores case throughout. The negative cases show that a listed ending only counts at the very
// end of the name, as with thumbs.db.pdf and lote.part.pdf.
TEST(Ignorado, ListaEmbutidaSemDistinguirMaiusculas) {
  teste::AgenteTeste t;
  for (const char* nome : {"~$rascunho.pdf", ".oculto.pdf", "lote.pdf.part", "THUMBS.DB", "Desktop.INI", "x.xml",
                           "X.XML", "a.TMP", "b.crdownload", "c.lock", "d.partial"})
    EXPECT_TRUE(t.a->ignorado(nome)) << nome;
  for (const char* nome : {"ABC-123.pdf", "thumbs.db.pdf", "x.json", "lote.part.pdf"})
    EXPECT_FALSE(t.a->ignorado(nome)) << nome;
}

TEST(Ignorado, PadraoLocalEmMaiusculasENaoASCII) {
  // The patterns are upper case and the names lower case, including "ÇÃO" against "ção", so case
  // folding here goes beyond ASCII. The malformed "[" stays in the list but matches nothing, not
  // even the name "[".
  teste::AgenteTeste t([](Config& c) { c.Ignorar = {"RASCUNHO*", "ÇÃO-*", "[", "*.BAK"}; });
  EXPECT_TRUE(t.a->ignorado("rascunho1.pdf"));
  EXPECT_TRUE(t.a->ignorado("ção-1.pdf"));
  EXPECT_TRUE(t.a->ignorado("x.bak"));
  EXPECT_FALSE(t.a->ignorado("["));
  EXPECT_FALSE(t.a->ignorado(".oculto.pdf"));  // a lista local substitui a embutida
}

// Digit runs compare by numeric value and letters compare without regard to case. The order is
// strict, so names equal by those rules are not less in either direction. A digit sorts before a
// letter ("x1" < "xa"), and a prefix sorts before a longer name ("a" < "a1").
TEST(MenorNatural, Tabela) {
  struct Caso {
    const char* a;
    const char* b;
    bool menor;
  };
  const Caso casos[] = {
      {"pag2.pdf", "pag10.pdf", true},
      {"pag10.pdf", "pag2.pdf", false},
      {"scan9", "scan010", true},
      {"a", "a1", true},
      {"a1", "a", false},
      {"lote_1.pdf", "lote_1a.pdf", true},
      {"x1", "xa", true},
      {"pag01.pdf", "pag1.pdf", false},  // iguais: nenhum vem antes
      {"pag1.pdf", "pag01.pdf", false},
      {"ABC.pdf", "abc.pdf", false},
      {"abc.pdf", "ABC.pdf", false},
      {"B.pdf", "a.pdf", false},
      {"a.pdf", "B.pdf", true},
      {"x99999999999999999999999", "x100000000000000000000000", true},  // sem limite de tamanho
      {"É1", "é2", true},
  };
  for (const Caso& c : casos) EXPECT_EQ(menorNatural(c.a, c.b), c.menor) << c.a << " < " << c.b;
}

// Only the last extension counts, matched regardless of case, with jpg and jpe mapped to "jpeg"
// and tif to "tiff". Unknown extensions, a name with no dot and a trailing dot all give an empty
// string.
TEST(Formatos, PorExtensao) {
  const std::pair<const char*, const char*> casos[] = {
      {"a.pdf", "pdf"},   {"a.PDF", "pdf"},  {"a.png", "png"},  {"a.jpg", "jpeg"}, {"a.jpeg", "jpeg"},
      {"a.jpe", "jpeg"},  {"a.TIF", "tiff"}, {"a.tiff", "tiff"}, {"a.docx", ""},    {"pdf", ""},
      {"a.pdf.txt", ""},  {"a.", ""},
  };
  for (auto [nome, formato] : casos) EXPECT_EQ(formatoPorExtensao(nome), formato) << nome;
}

TEST(Formatos, Lista) {
  // Keys come out upper-cased, in alphabetical order whatever the order given, joined by ", ". An
  // empty input gives an empty string.
  EXPECT_EQ(listaFormatos({{"tiff", true}, {"png", true}, {"jpeg", true}, {"pdf", true}}), "JPEG, PDF, PNG, TIFF");
  EXPECT_EQ(listaFormatos({{"pdf", true}}), "PDF");
  EXPECT_EQ(listaFormatos({}), "");
}

// Strings holding zero bytes are built with explicit lengths so they are written whole. A file
// shorter than the signature, an empty file, or another format's signature all fail.
TEST(Formatos, Assinaturas) {
  teste::PastaTemporaria p;
  struct Caso {
    const char* nome;
    std::string conteudo;
    const char* formato;
    bool valido;
  };
  const Caso casos[] = {
      {"a.pdf", "%PDF-1.4", "pdf", true},
      {"b.pdf", "%PDF", "pdf", false},  // mais curto que a assinatura
      {"c.pdf", "", "pdf", false},
      {"d.png", std::string("\x89PNG\r\n\x1a\n", 8), "png", true},
      {"e.png", std::string("\x89PNG\r\n\x1a", 7), "png", false},
      {"f.jpg", std::string("\xFF\xD8\xFF\xE0", 4), "jpeg", true},
      {"g.tif", std::string("II*\0xx", 6), "tiff", true},
      {"h.tif", std::string("MM\0*", 4), "tiff", true},
      {"i.tif", std::string("II+\0", 4), "tiff", true},  // BigTIFF
      {"j.tif", std::string("MM\0+", 4), "tiff", true},
      {"k.tif", std::string("MM*\0", 4), "tiff", false},
      {"l.pdf", std::string("\x89PNG\r\n\x1a\n", 8), "pdf", false},
  };
  for (const Caso& c : casos) {
    std::string caminho = p.Dir() + "/" + c.nome;
    teste::Gravar(caminho, c.conteudo);
    Erro e = conferirAssinatura(caminho, c.formato);
    // A case passes when the returned Erro tests false, so !e must equal the expected validity.
    EXPECT_EQ(!e, c.valido) << c.nome << ": " << e.Texto();
  }
  EXPECT_EQ(conferirAssinatura(p.Dir() + "/c.pdf", "pdf").Texto(),
            "o conteúdo de c.pdf não é um PDF válido (arquivo corrompido ou extensão trocada)");
  Erro ausente = conferirAssinatura(p.Dir() + "/nada.pdf", "pdf");
  // A missing file is reported as plataforma::ErrNaoExiste rather than as a bad-content error.
  EXPECT_TRUE(ausente.Eh(plataforma::ErrNaoExiste)) << ausente.Texto();
}

// Every one of 200 ids must fit the lower-case version-4 layout, with the variant digit in 8–b.
// The set size catches any repeat.
TEST(UUID, Versao4Canonica) {
  const RE2 forma("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> vistos;
  for (int i = 0; i < 200; ++i) {
    auto id = novoUUID();
    ASSERT_TRUE(id);
    EXPECT_TRUE(RE2::FullMatch(*id, forma)) << *id;
    vistos.insert(*id);
  }
  EXPECT_EQ(vistos.size(), 200u);
}

// Trace: /a is seen at t0 and again at 1s with the same size and mtime, so it counts as still
// since t0. At 4s that is under the 5s threshold, at 5s it is reached, and at 7s ParadoHa gives
// 7s. A single sighting is never stable, and a file of size zero is never stable however long it
// waits.
TEST(Rastreador, EsperaRecomecaAQualquerMudanca) {
  using namespace std::chrono_literals;
  Rastreador r = NovoRastreador();
  Tempo t0 = teste::InicioRelogio();
  Instante m1(1000s), m2(2000s);
  r.Observar("/a", 10, m1, t0);
  EXPECT_FALSE(r.Estavel("/a", t0.Mais(1h), 5s));  // visto uma vez só
  r.Observar("/a", 10, m1, t0.Mais(1s));
  EXPECT_FALSE(r.Estavel("/a", t0.Mais(4s), 5s));
  EXPECT_TRUE(r.Estavel("/a", t0.Mais(5s), 5s));
  EXPECT_EQ(r.ParadoHa("/a", t0.Mais(7s)), 7s);

  r.Observar("/a", 10, m2, t0.Mais(10s));  // mtime mudou: recomeça
  EXPECT_EQ(r.ParadoHa("/a", t0.Mais(10s)), 0s);
  r.Observar("/a", 10, m2, t0.Mais(20s));
  EXPECT_TRUE(r.Estavel("/a", t0.Mais(20s), 10s));

  r.Observar("/vazio", 0, m1, t0);
  r.Observar("/vazio", 0, m1, t0.Mais(1h));
  EXPECT_FALSE(r.Estavel("/vazio", t0.Mais(2h), 5s));

  // Podar keeps only the paths it is given, and an unknown path reports 0s. Esquecer then removes
  // the last remaining entry.
  r.Podar({"/vazio"});
  EXPECT_FALSE(r.vistos.contains("/a"));
  EXPECT_EQ(r.ParadoHa("/a", t0), 0s);
  r.Esquecer("/vazio");
  EXPECT_TRUE(r.vistos.empty());
}

}  // namespace
}  // namespace estacao
