/*
 * Tests of gravarAtomico. The target is replaced by a temporary written in the same folder, then
 * renamed over it with the requested mode, and no temporary is left behind. PlataformaFalha hooks
 * record how the temporary is created and inject an EIO failure into the write, sync, close, chmod
 * or rename step. Every case then checks that the target still holds its old bytes and that the
 * folder lists only the target.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "estacao/arquivos/arquivos.h"
#include "testes/arquivos/apoio.h"

namespace estacao {
namespace {

using teste::ErroSistemaDe;
using teste::LerTudo;
using teste::Modo;
using teste::ModoNoSistema;
using teste::Nomes;
using teste::PastaTemporaria;
using teste::PlataformaFalha;

TEST(GravarAtomico, SubstituiOAlvoComOModoPedidoSemDeixarTemporario) {
  PastaTemporaria pasta;
  // The old content is longer than the new one, so any leftover tail would show if the file were
  // rewritten in place instead of replaced.
  std::string alvo = pasta.Gravar("estacao.json", "conteúdo antigo, mais longo que o novo");
  // Starting at 0644 lets the final 0600 check prove that the mode comes from the call and not
  // from the file being replaced.
  teste::MudarModo(alvo, 0644);

  std::string pastaTmp, padrao;
  uint32_t modoTmp = 0;
  {
    PlataformaFalha p;
    // Records the folder, name pattern and mode the temporary is created with. The test can then
    // require it to sit beside the target, to have a dot-prefixed name, and to start out with the
    // requested mode.
    p.aoCriarTemporario = [&](const std::string& d, const std::string& pd, uint32_t m) {
      pastaTmp = d;
      padrao = pd;
      modoTmp = m;
    };
    ASSERT_FALSE(gravarAtomico(alvo, "novo", 0600));
  }

  EXPECT_EQ(LerTudo(alvo), "novo");
  EXPECT_EQ(Modo(alvo), ModoNoSistema(0600));
  // The listing holds only the target, so the temporary was renamed into place rather than left
  // next to it.
  EXPECT_EQ(Nomes(pasta.Dir()), std::vector<std::string>{"estacao.json"});
  EXPECT_EQ(pastaTmp, pasta.Dir());
  EXPECT_EQ(padrao, ".estacao.json.*.tmp");
  EXPECT_EQ(modoTmp, 0600u);
}

// A missing parent folder must surface as ErrNaoExiste, and none of the missing intermediate
// folders may be created.
TEST(GravarAtomico, PastaAusenteFalhaSemCriarNada) {
  PastaTemporaria pasta;
  Erro e = gravarAtomico(pasta.Caminho("nao/existe/estacao.json"), "x", 0600);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e.Eh(plataforma::ErrNaoExiste)) << e.Texto();
  EXPECT_TRUE(Nomes(pasta.Dir()).empty());
}

// Cada passo que falha deixa o alvo intacto e nenhum temporário; o erro devolvido é o
// primeiro pela precedência escrita/sincronia, fechar, modo, renomear.
TEST(GravarAtomico, FalhaEmQualquerPassoPreservaOAlvo) {
  // Each case turns on one or more failing steps, and esperado is the operation prefix the error
  // must start with. The two combined cases require a write or sync failure to win over a later
  // close failure.
  struct Caso {
    const char* nome;
    bool escrever, sincronizar, fechar, modo, renomear;
    const char* esperado;
  } casos[] = {
      {"escrita", true, false, false, false, false, "write"},
      {"sincronia", false, true, false, false, false, "sync"},
      {"fechar", false, false, true, false, false, "close"},
      {"modo", false, false, false, true, false, "chmod"},
      {"renomear", false, false, false, false, true, "rename"},
      {"escrita e fechar", true, false, true, false, false, "write"},
      {"sincronia e fechar", false, true, true, false, false, "sync"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemporaria pasta;
    std::string alvo = pasta.Gravar("fila.json", "anterior");
    PlataformaFalha p;
    // Gives a hook that fails with EIO under the given operation name, or an empty hook when the
    // case leaves that step alone.
    auto falha = [](bool ativo, const char* op) -> PlataformaFalha::Gancho {
      if (!ativo) return nullptr;
      return [op](const std::string& c) { return ErroSistemaDe(op, c, EIO, "input/output error"); };
    };
    p.escrever = falha(c.escrever, "write");
    p.sincronizar = falha(c.sincronizar, "sync");
    p.fechar = falha(c.fechar, "close");
    p.mudarModo = falha(c.modo, "chmod");
    // Rename receives two paths, so it gets its own lambda, and its error names only the source.
    if (c.renomear)
      p.renomear = [](const std::string& de, const std::string&) {
        return ErroSistemaDe("rename", de, EIO, "input/output error");
      };

    Erro e = gravarAtomico(alvo, "novo", 0600);
    ASSERT_TRUE(e);
    // Only the prefix is compared, because the rest of the text carries the path the hook was
    // called with.
    EXPECT_TRUE(e.Texto().starts_with(c.esperado)) << e.Texto();
    EXPECT_EQ(LerTudo(alvo), "anterior");
    EXPECT_EQ(Nomes(pasta.Dir()), std::vector<std::string>{"fila.json"});
  }
}

}  // namespace
}  // namespace estacao
