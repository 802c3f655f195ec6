// A plataforma do sistema contra o disco de verdade: as mesmas expectativas no Linux e no
// Windows (sob o Wine na CI).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"
#include "testes/apoio/plataforma_teste.h"

namespace plataforma {
namespace {

using estacao::teste::LerTudo;
using estacao::teste::PastaTemporaria;

// Shortcut to the Plataforma that DoSistema returns, so every test here runs against the real
// operating system and disk.
Plataforma& Sis() { return DoSistema(); }

// The limit is inclusive: a 100-byte file reads with limit 100 but fails with limit 99. Errors
// carry the operation and the path in the form "read <path>: <reason>".
TEST(Plataforma, LerArquivoComLimiteESoArquivoComum) {
  PastaTemporaria pasta;
  std::string a = pasta.Gravar("a.json", std::string(100, 'x'));
  auto r = Sis().LerArquivo(a, 100);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->size(), 100u);

  auto grande = Sis().LerArquivo(a, 99);
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error().Texto(), "read " + a + ": arquivo grande demais (mais de 99 bytes)");

  // A directory is refused before any size check, with its own message rather than a size or
  // not-found error.
  auto pastaLida = Sis().LerArquivo(pasta.Dir(), 100);
  ASSERT_FALSE(pastaLida);
  EXPECT_EQ(pastaLida.error().Texto(), "read " + pasta.Dir() + ": não é um arquivo comum");

  // A missing file is recognised through Eh(ErrNaoExiste), not through its text.
  auto falta = Sis().LerArquivo(pasta.Caminho("falta.json"), 100);
  ASSERT_FALSE(falta);
  EXPECT_TRUE(falta.error().Eh(ErrNaoExiste)) << falta.error().Texto();
}

// An exclusive create over an existing file fails with ErrJaExiste and text starting "open <path>:
// ". A missing parent directory gives ErrNaoExiste instead of creating it.
TEST(Plataforma, CriarExclusivoRenomearERemover) {
  PastaTemporaria pasta;
  std::string a = pasta.Gravar("a", "antigo");
  OpcoesCriar exclusivo;
  exclusivo.exclusivo = true;
  auto dup = Sis().Criar(a, exclusivo);
  ASSERT_FALSE(dup);
  EXPECT_TRUE(dup.error().Eh(ErrJaExiste)) << dup.error().Texto();
  EXPECT_TRUE(dup.error().Texto().starts_with("open " + a + ": ")) << dup.error().Texto();

  auto semPasta = Sis().Criar(pasta.Caminho("nao/existe"), exclusivo);
  ASSERT_FALSE(semPasta);
  EXPECT_TRUE(semPasta.error().Eh(ErrNaoExiste)) << semPasta.error().Texto();

  auto b = Sis().Criar(pasta.Caminho("b"), exclusivo);
  ASSERT_TRUE(b) << b.error().Texto();
  // Each step returns an Erro that is false on success, so ASSERT_FALSE means the write, sync and
  // close all succeeded.
  ASSERT_FALSE((*b)->Escrever("novo", 4));
  ASSERT_FALSE((*b)->Sincronizar());
  ASSERT_FALSE((*b)->Fechar());
  ASSERT_FALSE(Sis().Renomear(pasta.Caminho("b"), a));  // substitui o que existe
  EXPECT_EQ(LerTudo(a), "novo");

  // Remover deletes only the empty leaf "p/q", leaving "p" behind. Removing "a" a second time
  // reports ErrNaoExiste.
  ASSERT_FALSE(Sis().CriarPastas(pasta.Caminho("p/q"), 0755));
  ASSERT_FALSE(Sis().Remover(pasta.Caminho("p/q")));
  ASSERT_FALSE(Sis().Remover(a));
  Erro e = Sis().Remover(a);
  EXPECT_TRUE(e.Eh(ErrNaoExiste)) << e.Texto();
}

// Names come back sorted by raw UTF-8 bytes, not by locale. Upper-case "Z" (0x5A) comes before
// lower case, and ASCII "sub" comes before the multibyte names. "ã" (C3 A3) comes before "ç" (C3
// A7). Only "sub" is flagged as a directory.
TEST(Plataforma, ListarPastaEmOrdemDeBytesUTF8) {
  PastaTemporaria pasta;
  for (const char* nome : {"b.pdf", "Z.pdf", "ç.pdf", "a.pdf", "ão.tif"}) pasta.Gravar(nome, "x");
  ASSERT_FALSE(Sis().CriarPastas(pasta.Caminho("sub"), 0755));
  auto r = Sis().ListarPasta(pasta.Dir());
  ASSERT_TRUE(r) << r.error().Texto();
  std::vector<std::string> nomes;
  for (const auto& e : *r) {
    nomes.push_back(e.nome);
    EXPECT_EQ(e.pasta, e.nome == "sub") << e.nome;
  }
  EXPECT_EQ(nomes, (std::vector<std::string>{"Z.pdf", "a.pdf", "b.pdf", "sub", "ã" "o.tif", "ç.pdf"}));

  auto falta = Sis().ListarPasta(pasta.Caminho("falta"));
  ASSERT_FALSE(falta);
  EXPECT_TRUE(falta.error().Eh(ErrNaoExiste)) << falta.error().Texto();
}

TEST(Plataforma, StatComTamanhoEHorario) {
  PastaTemporaria pasta;
  std::string a = pasta.Gravar("a", "12345");
  // MudarTempos sets the time first, so Stat must return exactly this instant, not the time the
  // file was written.
  Instante quando{std::chrono::seconds(1'700'000'000)};
  ASSERT_FALSE(Sis().MudarTempos(a, quando, quando));
  auto st = Sis().Stat(a);
  ASSERT_TRUE(st) << st.error().Texto();
  EXPECT_TRUE(st->regular);
  EXPECT_FALSE(st->pasta);
  EXPECT_EQ(st->tamanho, 5);
  EXPECT_EQ(st->mtime, quando);
  // Lstat on the temporary directory reports pasta and not regular, the opposite of the file
  // above.
  auto p = Sis().Lstat(pasta.Dir());
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->pasta);
  EXPECT_FALSE(p->regular);
}

// A second Travar on the same path fails with ErrTravado while the first is held. The lock file
// still holds a non-empty process number ending in "\n". Resetting the first holder releases the
// lock so it can be taken again.
TEST(Plataforma, TravaExclusivaComONumeroDoProcesso) {
  PastaTemporaria pasta;
  std::string caminho = pasta.Caminho("estacao.trava");
  auto t = Sis().Travar(caminho);
  ASSERT_TRUE(t) << t.error().Texto();
  auto outra = Sis().Travar(caminho);
  ASSERT_FALSE(outra);
  EXPECT_TRUE(outra.error().Eh(ErrTravado)) << outra.error().Texto();
  // Quem não conseguiu a trava consegue ler quem a tem.
  auto pid = Sis().LerArquivo(caminho, 100);
  ASSERT_TRUE(pid) << pid.error().Texto();
  EXPECT_FALSE(pid->empty());
  EXPECT_EQ(pid->back(), '\n');
  t->reset();
  EXPECT_TRUE(Sis().Travar(caminho));
}

TEST(Plataforma, MaquinaRelogioEAleatoriedade) {
  auto nome = Sis().NomeMaquina();
  ASSERT_TRUE(nome) << nome.error().Texto();
  EXPECT_FALSE(nome->empty());

  auto programa = Sis().CaminhoPrograma();
  ASSERT_TRUE(programa) << programa.error().Texto();
  EXPECT_TRUE(EhAbsoluto(*programa)) << *programa;
  EXPECT_TRUE(std::filesystem::exists(*programa)) << *programa;

  // The clock must be within 5 seconds of system_clock. The local offset is in seconds and must
  // stay within fourteen hours either way.
  auto agora = std::chrono::system_clock::now();
  auto relogio = Sis().RelogioUTC();
  EXPECT_LT(std::chrono::abs(relogio - agora), std::chrono::seconds(5));
  int32_t deslocamento = Sis().DeslocamentoLocal(relogio);
  EXPECT_LE(std::abs(deslocamento), 14 * 3600);

  // Both buffers start zeroed, so two unfilled buffers would compare equal; two real 32-byte draws
  // are expected to differ.
  unsigned char a[32] = {}, b[32] = {};
  ASSERT_FALSE(Sis().BytesAleatorios(a, sizeof a));
  ASSERT_FALSE(Sis().BytesAleatorios(b, sizeof b));
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}

}  // namespace
}  // namespace plataforma
