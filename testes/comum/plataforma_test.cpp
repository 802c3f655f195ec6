// Arquivos hostis na plataforma: FIFOs e dispositivos não prendem quem abre, arquivos acima
// do limite são recusados sem ser lidos, e pastas muito fundas não estouram a pilha.
#include <gtest/gtest.h>
#ifndef _WIN32  // mkfifo e truncate
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

#include "plataforma/plataforma.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using teste::PastaTemporaria;

#ifndef _WIN32  // FIFO: só POSIX
TEST(PlataformaHostil, FifoNaoPrendeNemEhAceita) {
  PastaTemporaria t;
  const std::string fifo = t.Caminho("fila.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto& p = plataforma::DoSistema();
  // Sem escritor do outro lado, um open bloqueante nunca voltaria.
  auto lido = p.LerArquivo(fifo, 1024);
  ASSERT_FALSE(lido);
  EXPECT_EQ(lido.error().Texto(), "read " + fifo + ": não é um arquivo comum");
  auto aberto = p.Abrir(fifo);
  ASSERT_FALSE(aberto);
  EXPECT_EQ(aberto.error().Texto(), "open " + fifo + ": não é um arquivo comum");
  // Para escrita (o log, o arquivo de motivo): sem leitor, a FIFO falha ao abrir; nunca espera.
  EXPECT_FALSE(p.Criar(fifo, {.modo = 0644, .anexar = true}));
  // Dispositivos também não são arquivos comuns.
  EXPECT_FALSE(p.Abrir("/dev/zero"));
  EXPECT_FALSE(p.LerArquivo("/dev/zero", 1024));
}
#endif

TEST(PlataformaHostil, ArquivoComumSegueFuncionando) {
  PastaTemporaria t;
  auto& p = plataforma::DoSistema();
  auto criado = p.Criar(t.Caminho("a.txt"), {.modo = 0644});
  ASSERT_TRUE(criado) << criado.error().Texto();
  ASSERT_FALSE((*criado)->Escrever("abc", 3));
  ASSERT_FALSE((*criado)->Fechar());
  auto aberto = p.Abrir(t.Caminho("a.txt"));
  ASSERT_TRUE(aberto);
  char buf[8];
  auto n = (*aberto)->Ler(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "abc");
}

#ifndef _WIN32  // arquivo esparso por truncate: só POSIX
TEST(PlataformaHostil, ArquivoEsparsoGrandeEhRecusadoSemSerLido) {
  PastaTemporaria t;
  const std::string grande = t.Caminho("grande.json");
  // 6 GB sem ocupar disco: lê-lo inteiro derrubaria o processo por falta de memória.
  ASSERT_EQ(::truncate(t.Gravar("grande.json", "").c_str(), 6LL << 30), 0);
  auto r = plataforma::DoSistema().LerArquivo(grande, 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "read " + grande + ": arquivo grande demais (mais de 1048576 bytes)");
}
#endif

TEST(PlataformaHostil, PastasFundasSemRecursao) {
  PastaTemporaria t;
  auto& p = plataforma::DoSistema();
  // Um caminho válido e fundo é criado (no Windows, além de MAX_PATH; lá cada nível custa
  // caro sob o Wine, por isso menos níveis).
#ifdef _WIN32
  const int niveis = 200;
#else
  const int niveis = 1000;
#endif
  std::string fundo = t.Dir();
  for (int i = 0; i < niveis; ++i) fundo += "/a";
  ASSERT_FALSE(p.CriarPastas(fundo, 0755));
  EXPECT_TRUE(p.Stat(fundo) && p.Stat(fundo)->pasta);
  // Um de um milhão de níveis falha com o erro do sistema, sem estourar a pilha.
  std::string absurdo = t.Dir();
  for (int i = 0; i < 1000000; ++i) absurdo += "/b";
  Erro e = p.CriarPastas(absurdo, 0755);
  ASSERT_TRUE(e);
  EXPECT_FALSE(p.Stat(t.Caminho("b")));  // nada criado
#ifndef _WIN32
  EXPECT_NE(e.Texto().find("file name too long"), std::string::npos) << e.Texto().substr(0, 100);
#endif
  // Um arquivo no meio do caminho dá o erro nele, não no caminho pedido.
  t.Gravar("arq", "x");
  Erro no_meio = p.CriarPastas(t.Caminho("arq/x/y"), 0755);
#ifdef _WIN32
  EXPECT_TRUE(no_meio.Texto().starts_with("mkdir " + t.Caminho("arq") + ": ")) << no_meio.Texto();
#else
  EXPECT_EQ(no_meio.Texto(), "mkdir " + t.Caminho("arq") + ": not a directory");
#endif
}

}  // namespace
}  // namespace estacao
