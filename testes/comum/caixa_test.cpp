/*
 * Tests the UTF-8 case conversion, the replacement of invalid bytes, and the extraction of a
 * file's extension. The case pairs must round-trip in both directions, across Latin, Greek,
 * Cyrillic and fullwidth letters; characters with no simple case mapping stay as they are.
 */
#include <gtest/gtest.h>

#include "estacao/comum/texto.h"
#include "estacao/comum/caixa.h"

namespace estacao {
namespace {

TEST(Caixa, MaiusculasEMinusculas) {
  struct {
    std::string minusculas, maiusculas;
  } casos[] = {
      {"abc-123 xyz", "ABC-123 XYZ"},
      {"àçãõéüþ", "ÀÇÃÕÉÜÞ"},
      {"āćęłńőšžŧ", "ĀĆĘŁŃŐŠŽŦ"},
      {"αβγωάέόώ", "ΑΒΓΩΆΈΌΏ"},
      {"абвяёђџ", "АБВЯЁЂЏ"},
      {"ａｚ", "ＡＺ"},
      {"÷×ß日本", "÷×ß日本"},  // sem maiúscula simples: ficam
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Maiusculas(c.minusculas), c.maiusculas) << c.minusculas;
    EXPECT_EQ(Minusculas(c.maiusculas), c.minusculas) << c.maiusculas;
  }
  // Letras que sobem para outra forma e não voltam a ela.
  EXPECT_EQ(Maiusculas("ÿıſµς"), "ŸISΜΣ");
  EXPECT_EQ(Minusculas("ŸİIΜΣ"), "ÿiiμσ");
}

// Each invalid byte or cut-off sequence becomes one replacement character, while an encoded
// surrogate gives one replacement per byte, three in all.
TEST(Caixa, BytesInvalidosViramSubstituto) {
  EXPECT_EQ(Maiusculas("a\xff" "b\xc3"), "A\xEF\xBF\xBD" "B\xEF\xBF\xBD");
  EXPECT_EQ(UTF8Valido("x\xed\xa0\x80y"), "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy");  // surrogate
  EXPECT_EQ(UTF8Valido("ação"), "ação");
}

// The extension runs from the last dot after the last '/' or '\'; a dot inside a folder name does
// not count, and a name that is only ".txt" is all extension.
TEST(Caixa, Extensao) {
  struct {
    std::string nome, extensao;
  } casos[] = {
      {"a.pdf", ".pdf"}, {"a.b.JSON", ".JSON"}, {"a", ""},       {"a.", "."},
      {".txt", ".txt"},  {"c:\\x.y\\z", ""},    {"/x.y/z", ""},  {"/x/y.z", ".z"},
  };
  for (const auto& c : casos) EXPECT_EQ(Extensao(c.nome), c.extensao) << c.nome;
}

}  // namespace
}  // namespace estacao
