#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "estacao/arquivos/arquivos.h"
#include "testes/arquivos/apoio.h"

namespace estacao {
namespace {

using teste::ErroSistemaDe;
using teste::LerTudo;
using teste::Nomes;
using teste::PastaTemporaria;
using teste::PlataformaFalha;
namespace fs = std::filesystem;

// Renomear sempre falha, como entre volumes diferentes.
void SemRenomear(PlataformaFalha& p) {
  p.renomear = [](const std::string& de, const std::string& para) {
    return ErroSistemaDe("rename", de + " " + para, EXDEV, "invalid cross-device link");
  };
}

struct stat Stat(const std::string& caminho) {
  struct stat st {};
  EXPECT_EQ(::stat(caminho.c_str(), &st), 0) << caminho;
  return st;
}

TEST(Mover, RenomeiaCriandoAsPastasDoDestino) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "%PDF");
  std::string destino = pasta.Caminho("fila/abc/lote.pdf");

  ASSERT_FALSE(mover(origem, destino));
  EXPECT_FALSE(fs::exists(origem));
  EXPECT_EQ(LerTudo(destino), "%PDF");
  EXPECT_EQ(Stat(pasta.Caminho("fila/abc")).st_mode & 0777, 0755u);
}

TEST(Mover, OrigemAusenteDaNaoExisteENaoCriaDestino) {
  for (bool renomeiaFalha : {false, true}) {
    SCOPED_TRACE(renomeiaFalha);
    PastaTemporaria pasta;
    PlataformaFalha p;
    if (renomeiaFalha) SemRenomear(p);
    Erro e = mover(pasta.Caminho("sumiu.pdf"), pasta.Caminho("fila/sumiu.pdf"));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.Eh(plataforma::ErrNaoExiste)) << e.Texto();
    EXPECT_FALSE(fs::exists(pasta.Caminho("fila/sumiu.pdf")));
  }
}

TEST(Mover, EntreVolumesCopiaConservaDataEApagaOrigem) {
  PastaTemporaria pasta;
  // Maior que o bloco de cópia e de tamanho quebrado, para pegar o último pedaço.
  std::string conteudo;
  for (int i = 0; i < 200'003; ++i) conteudo += static_cast<char>('a' + i % 23);
  std::string origem = pasta.Gravar("lote.pdf", conteudo);
  struct timespec tempos[2] = {{1'600'000'000, 0}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, origem.c_str(), tempos, 0), 0);
  std::string destino = pasta.Caminho("enviados/2026-03-05/lote.pdf");

  PlataformaFalha p;
  SemRenomear(p);
  ASSERT_FALSE(mover(origem, destino));

  // Antes de ler: a leitura mexe no horário de acesso.
  struct stat st = Stat(destino);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
  EXPECT_EQ(st.st_atim.tv_sec, 1'700'000'000);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(origem));
  EXPECT_EQ(LerTudo(destino), conteudo);
}

TEST(Mover, CopiaQueFalhaNaoApagaArquivoQueJaEstavaLa) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "novo");
  std::string destino = pasta.Gravar("erros/lote.pdf", "de antes");
  PlataformaFalha p;
  SemRenomear(p);

  Erro e = mover(origem, destino);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.Eh(plataforma::ErrJaExiste)) << e.Texto();
  EXPECT_EQ(LerTudo(destino), "de antes");
  EXPECT_EQ(LerTudo(origem), "novo");
}

TEST(Mover, CopiaInterrompidaApagaACopiaParcialEDevolveOErroDela) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "conteúdo");
  std::string destino = pasta.Caminho("erros/lote.pdf");
  PlataformaFalha p;
  SemRenomear(p);
  p.escrever = [](const std::string& c) { return ErroSistemaDe("write", c, ENOSPC, "no space left on device"); };

  Erro e = mover(origem, destino);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Texto(), "write " + destino + ": no space left on device");
  EXPECT_FALSE(fs::exists(destino));
  EXPECT_EQ(LerTudo(origem), "conteúdo");
}

TEST(Mover, OrigemQueNaoSaiDepoisDaCopiaEhErroComAsDuasCopias) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "conteúdo");
  std::string destino = pasta.Caminho("enviados/lote.pdf");
  PlataformaFalha p;
  SemRenomear(p);
  p.remover = [&](const std::string& c) {
    return c == origem ? ErroSistemaDe("remove", c, EBUSY, "device or resource busy") : Erro();
  };

  Erro e = mover(origem, destino);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Texto(), "remove " + origem + ": device or resource busy");
  EXPECT_EQ(LerTudo(destino), "conteúdo");
  EXPECT_EQ(LerTudo(origem), "conteúdo");
}

TEST(Mover, DataQueNaoSeAplicaNaoDesfazACopia) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "x");
  PlataformaFalha p;
  SemRenomear(p);
  p.mudarTempos = [](const std::string& c) { return ErroSistemaDe("chtimes", c, EPERM, "operation not permitted"); };
  ASSERT_FALSE(mover(origem, pasta.Caminho("b/lote.pdf")));
  EXPECT_EQ(LerTudo(pasta.Caminho("b/lote.pdf")), "x");
}

TEST(MoverPara, ChegaComONumeroLivreSeguinteEOMotivoONomeia) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("entrada/lote.pdf", "novo");
  pasta.Gravar("erros/lote.pdf", "1");
  pasta.Gravar("erros/lote (2).pdf", "2");

  auto [destino, erro] = moverPara(origem, pasta.Caminho("erros"));
  ASSERT_FALSE(erro) << erro.Texto();
  EXPECT_EQ(destino, pasta.Caminho("erros/lote (3).pdf"));
  EXPECT_EQ(LerTudo(destino), "novo");
  EXPECT_EQ(LerTudo(pasta.Caminho("erros/lote.pdf")), "1");

  auto quando = LerRFC3339("2026-03-05T14:07:09-03:00");
  ASSERT_TRUE(quando);
  ASSERT_FALSE(gravarMotivo(destino, "", "sem código", *quando));
  std::string motivo = LerTudo(pasta.Caminho("erros/lote (3).pdf.motivo.txt"));
  EXPECT_TRUE(motivo.starts_with("Arquivo: lote (3).pdf\n")) << motivo;
}

TEST(MoverPara, PastaQueNaoPodeSerCriadaDaCaminhoVazio) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "x");
  pasta.Gravar("arquivo", "não é pasta");
  auto [destino, erro] = moverPara(origem, pasta.Caminho("arquivo/erros"));
  EXPECT_TRUE(erro);
  EXPECT_EQ(destino, "");
  EXPECT_EQ(LerTudo(origem), "x");
}

TEST(MoverPara, FalhaDoMovimentoAindaDevolveOCaminhoEscolhido) {
  PastaTemporaria pasta;
  std::string origem = pasta.Caminho("sumiu.pdf");
  auto [destino, erro] = moverPara(origem, pasta.Caminho("erros"));
  EXPECT_TRUE(erro.Eh(plataforma::ErrNaoExiste)) << erro.Texto();
  EXPECT_EQ(destino, pasta.Caminho("erros/sumiu.pdf"));
}

}  // namespace
}  // namespace estacao
