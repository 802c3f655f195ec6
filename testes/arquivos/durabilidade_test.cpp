// Cada passo que muda uma pasta sincroniza a pasta mudada, depois do passo (o rename já
// feito), e uma sincronia que falha chega a quem chamou.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "estacao/arquivos/arquivos.h"
#include "testes/arquivos/apoio.h"

namespace estacao {
namespace {

using teste::ErroSistemaDe;
using teste::Existe;
using teste::PastaTemporaria;
using teste::PlataformaFalha;
namespace fs = std::filesystem;

// Anota cada pasta sincronizada junto com o que havia nela naquele momento.
struct Sincronias {
  explicit Sincronias(PlataformaFalha& p) {
    p.sincronizarPasta = [this](const std::string& pasta) {
      pastas.push_back(pasta);
      return falhar ? ErroSistemaDe("sync", pasta, EIO, "input/output error") : Erro();
    };
  }
  std::vector<std::string> pastas;
  bool falhar = false;
};

TEST(Durabilidade, GravarAtomicoSincronizaAPastaDepoisDoRename) {
  PastaTemporaria t;
  PlataformaFalha p;
  Sincronias s(p);
  std::string alvo = t.Caminho("reg.json");
  p.sincronizarPasta = [&, anterior = p.sincronizarPasta](const std::string& pasta) {
    EXPECT_EQ(teste::LerTudo(alvo), "novo") << "sincronizou antes do rename";
    return anterior(pasta);
  };
  ASSERT_FALSE(gravarAtomico(alvo, "novo", 0600));
  EXPECT_EQ(s.pastas, std::vector<std::string>{t.Dir()});

  s.falhar = true;
  Erro e = gravarAtomico(alvo, "novo", 0600);
  EXPECT_EQ(e.Texto(), "sync " + t.Dir() + ": input/output error");
}

TEST(Durabilidade, MoverSincronizaDestinoOrigemEPastasNovas) {
  PastaTemporaria t;
  PlataformaFalha p;
  Sincronias s(p);
  std::string origem = t.Gravar("saida/lote.pdf", "%PDF");
  std::string destino = t.Caminho("fila/abc/lote.pdf");
  ASSERT_FALSE(mover(origem, destino));
  // fila e fila/abc nasceram: as mães delas; depois o destino e a origem do rename.
  EXPECT_EQ(s.pastas, (std::vector<std::string>{t.Caminho("fila"), t.Dir(), t.Caminho("fila/abc"),
                                                t.Caminho("saida")}));

  // Pela cópia (rename entre volumes falha): a pasta do destino ao pôr a cópia no lugar e a
  // da origem ao apagá-la.
  s.pastas.clear();
  std::string origem2 = t.Gravar("saida/lote2.pdf", "%PDF");
  p.renomear = [](const std::string& de, const std::string& para) {
    if (fs::path(de).parent_path() == fs::path(para).parent_path()) return Erro();
    return ErroSistemaDe("rename", de + " " + para, EXDEV, "invalid cross-device link");
  };
  ASSERT_FALSE(mover(origem2, t.Caminho("fila/abc/lote2.pdf")));
  EXPECT_EQ(s.pastas, (std::vector<std::string>{t.Caminho("fila/abc"), t.Caminho("saida")}));
}

TEST(Durabilidade, SincroniaQueFalhaNoMoverChegaAQuemChamou) {
  PastaTemporaria t;
  PlataformaFalha p;
  Sincronias s(p);
  t.Gravar("fila/.guardar", "");
  std::string origem = t.Gravar("saida/lote.pdf", "%PDF");
  s.falhar = true;
  Erro e = mover(origem, t.Caminho("fila/lote.pdf"));
  EXPECT_EQ(e.Texto(), "sync " + t.Caminho("fila") + ": input/output error");
  // O passo foi dado: o arquivo está no destino e não está mais na origem.
  EXPECT_TRUE(Existe(t.Caminho("fila/lote.pdf")));
  EXPECT_FALSE(Existe(origem));
}

TEST(Durabilidade, RemoverSincronizaAPasta) {
  PastaTemporaria t;
  PlataformaFalha p;
  Sincronias s(p);
  std::string alvo = t.Gravar("fila/x.json", "{}");
  ASSERT_FALSE(remover(alvo));
  EXPECT_EQ(s.pastas, std::vector<std::string>{t.Caminho("fila")});
  // Nada removido, nada sincronizado.
  EXPECT_TRUE(remover(alvo).Eh(plataforma::ErrNaoExiste));
  EXPECT_EQ(s.pastas.size(), 1u);
}

}  // namespace
}  // namespace estacao
