/*
 * Tests of the free-name search used when a file is moved into a folder. Without a clash the name
 * is kept. Otherwise " (n)" goes before the last extension, counting from 2, and the lowest free
 * number wins. Any failed lstat counts as taken. After 1000 checks nomeLivre gives up with an
 * empty string, escolherNomeLivre returns an error naming the last path tried, and moverPara
 * returns an empty destination.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "estacao/arquivos/arquivos.h"
#include "testes/arquivos/apoio.h"

namespace estacao {
namespace {

using teste::ErroSistemaDe;
using teste::PastaTemporaria;
using teste::PlataformaFalha;

// Trace of the gap case: lote.pdf is taken, lote (2).pdf is free, so (2) is returned even though
// lote (3).pdf exists. ".pdf" has an empty stem and gives " (2).pdf".
TEST(NomeLivre, NumeraAPartirDeDoisAntesDaExtensao) {
  struct Caso {
    std::string nome;
    std::vector<std::string> ocupados;
    std::string esperado;
  } casos[] = {
      {"lote.pdf", {}, "lote.pdf"},
      {"lote.pdf", {"lote.pdf"}, "lote (2).pdf"},
      {"lote.pdf", {"lote.pdf", "lote (2).pdf"}, "lote (3).pdf"},
      // Um buraco na numeração não é reaproveitado quando o próprio nome está livre...
      {"lote.pdf", {"lote (2).pdf"}, "lote.pdf"},
      // ...mas é quando o nome está ocupado.
      {"lote.pdf", {"lote.pdf", "lote (3).pdf"}, "lote (2).pdf"},
      {"lote.final.pdf", {"lote.final.pdf"}, "lote.final (2).pdf"},
      {"lote", {"lote"}, "lote (2)"},
      {".pdf", {".pdf"}, " (2).pdf"},
      // A busca do ponto para numa barra invertida (válida num nome no Linux).
      {"lote.v1\\scan", {"lote.v1\\scan"}, "lote.v1\\scan (2)"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemporaria pasta;
    for (const auto& o : c.ocupados) pasta.Gravar(o, "");
    EXPECT_EQ(nomeLivre(pasta.Dir(), c.nome), pasta.Caminho(c.esperado));
  }
}

// A folder with the candidate name blocks it just as a file would.
TEST(NomeLivre, PastaConfundidaComNomeContaComoOcupado) {
  PastaTemporaria pasta;
  std::filesystem::create_directory(pasta.Caminho("lote.pdf"));
  EXPECT_EQ(nomeLivre(pasta.Dir(), "lote.pdf"), pasta.Caminho("lote (2).pdf"));
}

// Only the first candidate's lstat fails, with EACCES. The search does not stop there; it moves on
// to (2), which checks free.
TEST(NomeLivre, TesteQueFalhaPorOutroMotivoContaComoOcupado) {
  PastaTemporaria pasta;
  PlataformaFalha p;
  std::string negado = pasta.Caminho("lote.pdf");
  p.lstat = [&](const std::string& c) {
    return c == negado ? ErroSistemaDe("lstat", c, EACCES, "permission denied") : Erro();
  };
  EXPECT_EQ(nomeLivre(pasta.Dir(), "lote.pdf"), pasta.Caminho("lote (2).pdf"));
}

// Every check fails, so the search runs out after 1000 lstat calls: one for the plain name and 999
// for (2) through (1000).
TEST(NomeLivre, DesisteQuandoNenhumNomePodeSerVerificado) {
  PastaTemporaria pasta;
  PlataformaFalha p;
  int testes = 0;
  p.lstat = [&](const std::string& c) {
    ++testes;
    return ErroSistemaDe("lstat", c, EACCES, "permission denied");
  };
  EXPECT_EQ(nomeLivre(pasta.Dir(), "lote.pdf"), "");
  EXPECT_EQ(testes, 1000);

  auto r = escolherNomeLivre(pasta.Dir(), "lote.pdf");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "nenhum nome livre para lote.pdf em " + pasta.Dir() + ": lstat " +
                                   pasta.Caminho("lote (1000).pdf") + ": permission denied");

  // The failing lstat hook is still active, so moverPara finds no name and returns an empty
  // destination with an error.
  auto [destino, erro] = moverPara(pasta.Gravar("x.pdf", "x"), pasta.Caminho("erros"));
  EXPECT_EQ(destino, "");
  EXPECT_TRUE(erro);
}

}  // namespace
}  // namespace estacao
