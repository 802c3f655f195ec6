// As regras de caminho das duas variantes, com casos no estilo dos testes do filepath do Go.
// Rodam no Linux e no Windows: as funções são puras.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plataforma/caminho.h"

namespace plataforma {
namespace {

struct Par {
  std::string entrada, esperado;
};

// Casos comuns às duas variantes, escritos com "/"; no Windows o esperado usa "\".
const std::vector<Par> kLimparComum = {
    {"abc", "abc"}, {"abc/def", "abc/def"}, {".", "."}, {"..", ".."}, {"../../abc", "../../abc"},
    {"/abc", "/abc"}, {"/", "/"}, {"", "."}, {"abc/", "abc"}, {"./", "."}, {"../../", "../.."},
    {"abc//def//ghi", "abc/def/ghi"}, {"abc//", "abc"}, {"abc/./def", "abc/def"}, {"/./abc/def", "/abc/def"},
    {"abc/.", "abc"}, {"abc/def/ghi/../jkl", "abc/def/jkl"}, {"abc/def/../ghi/../jkl", "abc/jkl"},
    {"abc/def/../..", "."}, {"/abc/def/../..", "/"}, {"abc/def/../../..", ".."}, {"/abc/def/../../..", "/"},
    {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"}, {"/../abc", "/abc"}, {"a/../b:/../../c", "../c"},
    {"abc/./../def", "def"}, {"abc/../../././../def", "../../def"},
};

std::string ComBarraInvertida(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(CaminhoPosix, Limpar) {
  for (const auto& c : kLimparComum) EXPECT_EQ(posix_::Limpar(c.entrada), c.esperado) << c.entrada;
  EXPECT_EQ(posix_::Limpar("c:\\a\\..\\b"), "c:\\a\\..\\b");  // "\" não separa
}

TEST(CaminhoPosix, JuntarBaseDirAbsoluto) {
  EXPECT_EQ(posix_::Juntar({}), "");
  EXPECT_EQ(posix_::Juntar({"", ""}), "");
  EXPECT_EQ(posix_::Juntar({"/", ""}), "/");
  EXPECT_EQ(posix_::Juntar({"a", "/b"}), "a/b");
  EXPECT_EQ(posix_::Juntar({"/a/", "b", "c"}), "/a/b/c");
  EXPECT_EQ(posix_::Juntar({"", "b"}), "b");
  EXPECT_EQ(posix_::Base(""), ".");
  EXPECT_EQ(posix_::Base("////"), "/");
  EXPECT_EQ(posix_::Base("a/b/c.x"), "c.x");
  EXPECT_EQ(posix_::Base("x/"), "x");
  EXPECT_EQ(posix_::Dir("/."), "/");
  EXPECT_EQ(posix_::Dir("abc"), ".");
  EXPECT_EQ(posix_::Dir("a/b/.x"), "a/b");
  EXPECT_EQ(posix_::Dir("/foo"), "/");
  EXPECT_TRUE(posix_::EhAbsoluto("/a"));
  EXPECT_FALSE(posix_::EhAbsoluto("a/b"));
  EXPECT_FALSE(posix_::EhAbsoluto("C:\\a"));
}

TEST(CaminhoJanelas, Limpar) {
  for (const auto& c : kLimparComum)
    EXPECT_EQ(janelas::Limpar(c.entrada), ComBarraInvertida(c.esperado)) << c.entrada;
  const std::vector<Par> casos = {
      {R"(c:)", R"(c:.)"},
      {R"(c:\)", R"(c:\)"},
      {R"(c:\abc)", R"(c:\abc)"},
      {R"(c:abc\..\..\.\.\..\def)", R"(c:..\..\def)"},
      {R"(c:\abc\def\..\..)", R"(c:\)"},
      {R"(c:\..\abc)", R"(c:\abc)"},
      {R"(c:..\abc)", R"(c:..\abc)"},
      {R"(c:\b:\..\..\..\d)", R"(c:\d)"},
      {R"(\)", R"(\)"},
      {R"(/)", R"(\)"},
      {R"(\\i\..\c$)", R"(\\i\..\c$)"},
      {R"(\\host\share\foo\..\bar)", R"(\\host\share\bar)"},
      {R"(//host/share/foo/../baz)", R"(\\host\share\baz)"},
      {R"(\\host\share\foo\..\..\..\..\bar)", R"(\\host\share\bar)"},
      {R"(\\.\C:\a\..\..\..\..\bar)", R"(\\.\C:\bar)"},
      {R"(\\.\C:\\\\a)", R"(\\.\C:\a)"},
      {R"(\\a\b\..\c)", R"(\\a\b\c)"},
      {R"(\\a\b)", R"(\\a\b)"},
      {R"(.\c:)", R"(.\c:)"},
      {R"(.\c:\foo)", R"(.\c:\foo)"},
      {R"(//abc)", R"(\\abc)"},
      {R"(///abc)", R"(\\\abc)"},
      {R"(//abc//)", R"(\\abc\\)"},
      {R"(\\?\C:\)", R"(\\?\C:\)"},
      {R"(\\?\C:\a)", R"(\\?\C:\a)"},
      {R"(a/../c:)", R"(.\c:)"},
      {R"(a\..\c:)", R"(.\c:)"},
      {R"(a/../c:/a)", R"(.\c:\a)"},
      {R"(a/../../c:)", R"(..\c:)"},
      {R"(foo:bar)", R"(foo:bar)"},
      {R"(/a/../??/a)", R"(\.\??\a)"},
  };
  for (const auto& c : casos) EXPECT_EQ(janelas::Limpar(c.entrada), c.esperado) << c.entrada;
}

TEST(CaminhoJanelas, Juntar) {
  struct Caso {
    std::initializer_list<std::string_view> partes;
    std::string esperado;
  };
  // Vetor C: as listas de inicialização vivem enquanto a tabela viver.
  const Caso casos[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"a", "b"}, R"(a\b)"},
      {{"a", "/b"}, R"(a\b)"},
      {{R"(directory)", R"(file)"}, R"(directory\file)"},
      {{R"(C:\Windows\)", R"(System32)"}, R"(C:\Windows\System32)"},
      {{R"(C:\Windows\)", ""}, R"(C:\Windows)"},
      {{R"(C:\)", R"(Windows)"}, R"(C:\Windows)"},
      {{R"(C:)", R"(a)"}, R"(C:a)"},
      {{R"(C:)", R"(a\b)"}, R"(C:a\b)"},
      {{R"(C:)", "", R"(b)"}, R"(C:b)"},
      {{R"(C:)", ""}, R"(C:.)"},
      {{R"(C:)", R"(\a)"}, R"(C:\a)"},
      {{R"(C:.)", R"(a)"}, R"(C:a)"},
      {{R"(C:a)", R"(b)", R"(d)"}, R"(C:a\b\d)"},
      {{R"(\\host\share)", R"(foo)"}, R"(\\host\share\foo)"},
      {{R"(//host/share)", R"(foo/bar)"}, R"(\\host\share\foo\bar)"},
      {{R"(\)", ""}, R"(\)"},
      {{R"(\)", R"(a)", R"(b)"}, R"(\a\b)"},
      {{R"(\\)", R"(a)", R"(b)"}, R"(\\a\b)"},
      {{R"(\)", R"(\\a\b)", R"(c)"}, R"(\a\b\c)"},
      {{R"(\\a\)", R"(b)", R"(c)"}, R"(\\a\b\c)"},
      {{R"(//)", R"(a)"}, R"(\\a)"},
      {{R"(a:\b\c)", R"(x\..\y:\..\..\z)"}, R"(a:\b\z)"},
      {{R"(\)", R"(??\a)"}, R"(\.\??\a)"},
      {{R"(C:\ProgramData)", "Quelvo", "Estacao"}, R"(C:\ProgramData\Quelvo\Estacao)"},
  };
  for (const auto& c : casos) {
    std::string juntos;
    for (auto p : c.partes) juntos += "[" + std::string(p) + "]";
    EXPECT_EQ(janelas::Juntar(c.partes), c.esperado) << juntos;
  }
}

TEST(CaminhoJanelas, BaseDirVolumeAbsoluto) {
  const std::vector<Par> bases = {
      {"", "."}, {".", "."}, {"/.", "."}, {"/", R"(\)"}, {"////", R"(\)"}, {"x/", "x"}, {"a/b/c.x", "c.x"},
      {R"(c:\)", R"(\)"}, {R"(c:.)", "."}, {R"(c:\a\b)", "b"}, {R"(c:a\b)", "b"}, {R"(\\host\share\)", R"(\)"},
      {R"(\\host\share\a)", "a"}, {R"(\\host\share\a\b)", "b"},
  };
  for (const auto& c : bases) EXPECT_EQ(janelas::Base(c.entrada), c.esperado) << c.entrada;

  const std::vector<Par> dirs = {
      {"", "."}, {".", "."}, {"/.", R"(\)"}, {"/", R"(\)"}, {"/foo", R"(\)"}, {"abc", "."},
      {"a/b/.x", R"(a\b)"}, {R"(c:\)", R"(c:\)"}, {R"(c:.)", R"(c:.)"}, {R"(c:\a\b)", R"(c:\a)"},
      {R"(c:a\b)", R"(c:a)"}, {R"(c:)", R"(c:.)"}, {R"(\\host\share)", R"(\\host\share)"},
      {R"(\\host\share\)", R"(\\host\share\)"}, {R"(\\host\share\a)", R"(\\host\share\)"},
      {R"(\\host\share\a\b)", R"(\\host\share\a)"}, {R"(\\\\)", R"(\\\\)"},
  };
  for (const auto& c : dirs) EXPECT_EQ(janelas::Dir(c.entrada), c.esperado) << c.entrada;

  const std::vector<Par> volumes = {
      {"c:/foo/bar", "c:"}, {"2:", "2:"}, {"", ""}, {R"(\\\host)", R"(\\\host)"}, {R"(\\\host\share)", R"(\\\host)"},
      {R"(\\host)", R"(\\host)"}, {R"(//host/)", R"(\\host\)"}, {R"(//host/share/foo)", R"(\\host\share)"},
      {R"(\\host\share\\foo\\\bar)", R"(\\host\share)"}, {R"(//./NUL)", R"(\\.\NUL)"}, {R"(//?/NUL)", R"(\\?\NUL)"},
      {R"(//./C:/a)", R"(\\.\C:)"}, {R"(\\.\UNC\server\share\x)", R"(\\.\UNC\server\share)"},
      {R"(\\?\c:\x)", R"(\\?\c:)"},
  };
  for (const auto& c : volumes) EXPECT_EQ(janelas::NomeVolume(c.entrada), c.esperado) << c.entrada;

  struct Abs {
    const char* caminho;
    bool absoluto;
  };
  const Abs absolutos[] = {
      {R"(C:\)", true},           {R"(c\)", false},           {"c::", false},
      {"c:", false},              {"/", false},               {R"(\)", false},
      {R"(\Windows)", false},     {R"(c:a\b)", false},        {R"(c:\a\b)", true},
      {"c:/a/b", true},           {R"(\\host\share)", true},  {R"(\\host\share\foo)", true},
      {"//host/share/foo", true}, {R"(\\?\a\b\c)", true},     {R"(\??\a\b\c)", true},
  };
  for (const auto& c : absolutos) EXPECT_EQ(janelas::EhAbsoluto(c.caminho), c.absoluto) << c.caminho;
}

// As funções de plataforma:: seguem a variante do sistema compilado.
TEST(Caminho, VarianteDoSistema) {
#ifdef _WIN32
  EXPECT_EQ(Juntar(R"(C:\dados)", "fila/x"), R"(C:\dados\fila\x)");
  EXPECT_TRUE(EhSeparador('/'));
#else
  EXPECT_EQ(Juntar(R"(C:\dados)", "fila/x"), R"(C:\dados/fila/x)");
  EXPECT_FALSE(EhSeparador('\\'));
#endif
  auto abs = Abs("x/../y");
  ASSERT_TRUE(abs) << abs.error().Texto();
  EXPECT_TRUE(EhAbsoluto(*abs)) << *abs;
  EXPECT_EQ(Base(*abs), "y");
  auto jaAbs = Abs(Juntar(*abs, "..", "z"));
  ASSERT_TRUE(jaAbs);
  EXPECT_EQ(*jaAbs, Juntar(Dir(*abs), "z"));
}

}  // namespace
}  // namespace plataforma
