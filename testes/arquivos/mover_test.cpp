/*
 * Tests of mover and moverPara. mover renames when it can. SemRenomear makes renames across
 * folders fail with EXDEV, which forces the copy path: a temporary beside the destination, copied
 * times, the copy put in place, then the source removed. The tests require that destination
 * folders get created, that a failed step leaves neither a partial destination nor a temporary,
 * that an existing destination is never overwritten, and that moverPara returns the next free
 * numbered name.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// Renomear entre pastas diferentes falha, como entre volumes diferentes; dentro da mesma
// pasta (o temporário da cópia para o destino) funciona.
void SemRenomear(PlataformaFalha& p) {
  p.renomear = [](const std::string& de, const std::string& para) {
    // Same-folder renames get no injected error. That is exactly the step that puts the copy's
    // temporary in place under the destination name.
    if (fs::path(de).parent_path() == fs::path(para).parent_path()) return Erro();
    return ErroSistemaDe("rename", de + " " + para, EXDEV, "invalid cross-device link");
  };
}

// Builds an instant from whole seconds plus nanoseconds. For example, Em(1'700'000'000,
// 123'456'789) has sub-second digits that a coarse copy of the times would lose.
plataforma::Instante Em(int64_t segundos, int64_t nanos) {
  return plataforma::Instante(std::chrono::seconds(segundos) + std::chrono::nanoseconds(nanos));
}

// Reads mtime through the real platform's Stat. A failed stat fails the test and yields a default
// Instante, so the comparison fails instead of dereferencing nothing.
plataforma::Instante Mtime(const std::string& caminho) {
  auto st = plataforma::DoSistema().Stat(caminho);
  EXPECT_TRUE(st) << caminho;
  return st ? st->mtime : plataforma::Instante{};
}

TEST(Mover, RenomeiaCriandoAsPastasDoDestino) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "%PDF");
  std::string destino = pasta.Caminho("fila/abc/lote.pdf");

  ASSERT_FALSE(mover(origem, destino));
  EXPECT_FALSE(fs::exists(origem));
  EXPECT_EQ(LerTudo(destino), "%PDF");
  // Folders created on the way to the destination get mode 0755.
  EXPECT_EQ(teste::Modo(pasta.Caminho("fila/abc")), teste::ModoNoSistema(0755));
}

TEST(Mover, OrigemAusenteDaNaoExisteENaoCriaDestino) {
  // Runs once through plain rename and once through the copy path. Both must report ErrNaoExiste
  // and must not create the destination file.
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
  // Gives the source two different instants, the later with nonzero nanoseconds, so the checks
  // show whether the copy keeps the modification time to the nanosecond.
  ASSERT_FALSE(plataforma::DoSistema().MudarTempos(origem, Em(1'600'000'000, 0), Em(1'700'000'000, 123'456'789)));
  std::string destino = pasta.Caminho("enviados/2026-03-05/lote.pdf");

  PlataformaFalha p;
  SemRenomear(p);
  ASSERT_FALSE(mover(origem, destino));

  // O Windows guarda o horário em passos de 100 ns.
#ifdef _WIN32
  EXPECT_EQ(Mtime(destino), Em(1'700'000'000, 123'456'700));
#else
  EXPECT_EQ(Mtime(destino), Em(1'700'000'000, 123'456'789));
  // Antes de ler: a leitura mexe no horário de acesso.
  struct stat st {};
  ASSERT_EQ(::stat(destino.c_str(), &st), 0);
  // The copy's access time is also at the later second; the earlier instant given to the source
  // does not carry over.
  EXPECT_EQ(st.st_atim.tv_sec, 1'700'000'000);
#endif
  EXPECT_EQ(teste::Modo(destino), teste::ModoNoSistema(0644));
  EXPECT_FALSE(fs::exists(origem));
  EXPECT_EQ(LerTudo(destino), conteudo);
  // Only the final name is left in the destination folder: the temporary was put in place, not
  // abandoned.
  EXPECT_EQ(Nomes(pasta.Caminho("enviados/2026-03-05")), std::vector<std::string>{"lote.pdf"});
}

TEST(Mover, CopiaQueFalhaNaoApagaArquivoQueJaEstavaLa) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "novo");
  std::string destino = pasta.Gravar("erros/lote.pdf", "de antes");
  PlataformaFalha p;
  SemRenomear(p);

  // On the copy path an existing destination makes the open fail with ErrJaExiste. The old content
  // and the source both stay untouched.
  Erro e = mover(origem, destino);
  ASSERT_TRUE(e);
#ifdef _WIN32
  EXPECT_TRUE(e.Texto().starts_with("open " + destino + ": ")) << e.Texto();  // o texto é o do sistema
#else
  // On POSIX the whole message is pinned; on Windows only the prefix is checked, since the rest is
  // the system's own text.
  EXPECT_EQ(e.Texto(), "open " + destino + ": file exists");
#endif
  EXPECT_TRUE(e.Eh(plataforma::ErrJaExiste));
  EXPECT_EQ(LerTudo(destino), "de antes");
  EXPECT_EQ(Nomes(pasta.Caminho("erros")), std::vector<std::string>{"lote.pdf"});
  EXPECT_EQ(LerTudo(origem), "novo");
}

// A cópia corre num temporário ao lado do destino: a falha em qualquer passo não deixa
// nem o destino (uma cópia truncada passaria por movida) nem o temporário.
TEST(Mover, CopiaInterrompidaNaoDeixaDestinoNemTemporario) {
  struct Caso {
    const char* nome;
    // A pointer to member chooses which hook of PlataformaFalha the case replaces, so one loop
    // covers write, sync and close. "TMP" in the expected text stands for the path the hook saw.
    PlataformaFalha::Gancho PlataformaFalha::*gancho;
    Erro (*erro)(const std::string&);
    std::string textoEsperado;
  };
  const Caso casos[] = {
      {"escrever", &PlataformaFalha::escrever,
       [](const std::string& c) { return ErroSistemaDe("write", c, ENOSPC, "no space left on device"); },
       "write TMP: no space left on device"},
      {"sincronizar", &PlataformaFalha::sincronizar,
       [](const std::string& c) { return ErroSistemaDe("sync", c, EIO, "input/output error"); },
       "sync TMP: input/output error"},
      {"fechar", &PlataformaFalha::fechar,
       [](const std::string& c) { return ErroSistemaDe("close", c, EIO, "input/output error"); },
       "close TMP: input/output error"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemporaria pasta;
    std::string origem = pasta.Gravar("lote.pdf", "conteúdo");
    std::string destino = pasta.Caminho("erros/lote.pdf");
    PlataformaFalha p;
    SemRenomear(p);
    std::string tmp;
    // Requires the temporary to be created in the destination folder, named from a dot-prefixed
    // pattern built on the file name, and with mode 0644.
    p.aoCriarTemporario = [&](const std::string& d, const std::string& padrao, uint32_t modo) {
      EXPECT_EQ(d, pasta.Caminho("erros"));
      EXPECT_EQ(padrao, ".lote.pdf.*.tmp");
      EXPECT_EQ(modo, 0644u);
    };
    // The hook records the path it is called with, which must be the temporary, and then fails
    // with the case's error.
    p.*(caso.gancho) = [&](const std::string& c) {
      tmp = c;
      return caso.erro(c);
    };

    Erro e = mover(origem, destino);
    ASSERT_TRUE(e);
    ASSERT_TRUE(tmp.starts_with(pasta.Caminho("erros/.lote.pdf."))) << tmp;
    std::string esperado = caso.textoEsperado;
    // Puts the recorded path in place of "TMP" so the whole message can be compared.
    esperado.replace(esperado.find("TMP"), 3, tmp);
    EXPECT_EQ(e.Texto(), esperado);
    // The folder is empty: no destination and no temporary remain, although the folder itself was
    // created.
    EXPECT_EQ(Nomes(pasta.Caminho("erros")), std::vector<std::string>{});
    EXPECT_EQ(LerTudo(origem), "conteúdo");
  }
}

// Se algo aparece no destino enquanto a cópia corre, ele não é sobrescrito.
TEST(Mover, DestinoQueApareceDuranteACopiaNaoEhSobrescrito) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "novo");
  std::string destino = pasta.Caminho("erros/lote.pdf");
  PlataformaFalha p;
  SemRenomear(p);
  // The first write creates the destination while the copy runs. Putting the copy in place must
  // then fail with ErrJaExiste instead of replacing the other file.
  p.escrever = [&](const std::string&) {
    if (!fs::exists(destino)) pasta.Gravar("erros/lote.pdf", "de outro");
    return Erro();
  };

  Erro e = mover(origem, destino);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.Eh(plataforma::ErrJaExiste)) << e.Texto();
  EXPECT_EQ(Nomes(pasta.Caminho("erros")), std::vector<std::string>{"lote.pdf"});
  EXPECT_EQ(LerTudo(destino), "de outro");
  EXPECT_EQ(LerTudo(origem), "novo");
}

TEST(Mover, OrigemQueNaoSaiDepoisDaCopiaEhErroComAsDuasCopias) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "conteúdo");
  std::string destino = pasta.Caminho("enviados/lote.pdf");
  PlataformaFalha p;
  SemRenomear(p);
  // Only removal of the source fails with EBUSY. The move reports that error, while both the
  // source and the finished copy keep the content.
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
  // Setting the times fails with EPERM, yet mover succeeds and the copy stays: a lost timestamp
  // does not undo the move.
  p.mudarTempos = [](const std::string& c) { return ErroSistemaDe("chtimes", c, EPERM, "operation not permitted"); };
  ASSERT_FALSE(mover(origem, pasta.Caminho("b/lote.pdf")));
  EXPECT_EQ(LerTudo(pasta.Caminho("b/lote.pdf")), "x");
}

// Both lote.pdf and lote (2).pdf are taken, so the file arrives as lote (3).pdf, and the reason
// file written afterwards uses that numbered name.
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

// "arquivo" is a plain file, so a folder cannot be created under it. moverPara returns an empty
// path and the source is left where it was.
TEST(MoverPara, PastaQueNaoPodeSerCriadaDaCaminhoVazio) {
  PastaTemporaria pasta;
  std::string origem = pasta.Gravar("lote.pdf", "x");
  pasta.Gravar("arquivo", "não é pasta");
  auto [destino, erro] = moverPara(origem, pasta.Caminho("arquivo/erros"));
  EXPECT_TRUE(erro);
  EXPECT_EQ(destino, "");
  EXPECT_EQ(LerTudo(origem), "x");
}

// The name is chosen before the move is tried, so a missing source still returns the chosen path
// together with ErrNaoExiste.
TEST(MoverPara, FalhaDoMovimentoAindaDevolveOCaminhoEscolhido) {
  PastaTemporaria pasta;
  std::string origem = pasta.Caminho("sumiu.pdf");
  auto [destino, erro] = moverPara(origem, pasta.Caminho("erros"));
  EXPECT_TRUE(erro.Eh(plataforma::ErrNaoExiste)) << erro.Texto();
  EXPECT_EQ(destino, pasta.Caminho("erros/sumiu.pdf"));
}

}  // namespace
}  // namespace estacao
