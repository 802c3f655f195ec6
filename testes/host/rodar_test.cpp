// Processos filhos da plataforma e o erro que Rodar monta com o fim deles.
#include "plataforma/rodar.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using plataforma::Atual;
using plataforma::Rodar;

// Standard output and error share one stream, so their text arrives in the order it was written;
// status is the exit code.
TEST(RodarProcesso, JuntaAsDuasSaidasNaOrdemEDevolveOStatus) {
  auto p = Atual().RodarProcesso("sh", {"-c", "echo um; echo dois >&2; echo três; exit 7"});
  ASSERT_TRUE(p) << p.error().Texto();
  EXPECT_EQ(p->status, 7);
  EXPECT_EQ(p->saida, "um\ndois\ntrês\n");
}

// Arguments go straight to the program with no shell, so $HOME, the asterisk, quotes, the empty
// string and the semicolon all arrive literally.
TEST(RodarProcesso, ArgumentosSeparadosSemShell) {
  auto p = Atual().RodarProcesso("printf", {"[%s]\\n", "a b", "$HOME", "*", "\"q\" 'a'", "", "; rm -rf /"});
  ASSERT_TRUE(p) << p.error().Texto();
  EXPECT_EQ(p->status, 0);
  EXPECT_EQ(p->saida, "[a b]\n[$HOME]\n[*]\n[\"q\" 'a']\n[]\n[; rm -rf /]\n");
}

// A child ended by a signal gets the negated signal number as its status: SIGKILL gives -9.
TEST(RodarProcesso, SinalQueEncerrouOFilhoSaiNegativo) {
  auto p = Atual().RodarProcesso("sh", {"-c", "kill -KILL $$"});
  ASSERT_TRUE(p) << p.error().Texto();
  EXPECT_EQ(p->status, -9);
}

// O filho recebe só 0, 1 e 2 (entrada em /dev/null), e nenhum sinal bloqueado, mesmo com a
// inscrição de parada (que bloqueia SIGINT e SIGTERM no processo) ativa.
TEST(RodarProcesso, FilhoSemDescritoresHerdadosNemSinaisBloqueados) {
  auto inscricao = Atual().InscreverParada([] {});
  ASSERT_TRUE(inscricao);
  // O filho fica com 0, 1, 2 e o que este processo já recebeu aberto de quem o iniciou.
  std::set<std::string> esperados = {"0", "1", "2"};
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(e.path().filename().string());
    int flags = ::fcntl(fd, F_GETFD);
    if (fd > 2 && flags >= 0 && !(flags & FD_CLOEXEC)) esperados.insert(std::to_string(fd));
  }
  // In the child shell, $$ is the child's own process id, so this lists the descriptors the child
  // holds.
  auto fds = Atual().RodarProcesso("sh", {"-c", "ls -1 /proc/$$/fd"});
  ASSERT_TRUE(fds) << fds.error().Texto();
  std::set<std::string> vistos;
  std::istringstream linhas(fds->saida);
  for (std::string l; std::getline(linhas, l);) vistos.insert(l);
  EXPECT_EQ(vistos, esperados);
  auto entrada = Atual().RodarProcesso("readlink", {"/proc/self/fd/0"});
  ASSERT_TRUE(entrada);
  EXPECT_EQ(entrada->saida, "/dev/null\n");
  auto mascara = Atual().RodarProcesso("grep", {"SigBlk", "/proc/self/status"});
  ASSERT_TRUE(mascara);
  // The child's blocked-signal mask must be all zeros, even though the parent blocks signals.
  EXPECT_EQ(mascara->saida, "SigBlk:\t0000000000000000\n");
}

// A bare name is searched in PATH and fails before launch. A name containing a slash is tried
// directly and fails with the system's message.
TEST(RodarProcesso, ProgramaQueNaoExisteNaoInicia) {
  auto p = Atual().RodarProcesso("quelvo-programa-que-nao-existe", {});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Texto(), "exec: \"quelvo-programa-que-nao-existe\": executable file not found in $PATH");
  p = Atual().RodarProcesso("/nao/existe/prog", {});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Texto(), "fork/exec /nao/existe/prog: no such file or directory");
}

// Rodar returns a false Erro on success. On failure the text is the command line, a colon, the
// exit or signal text or the launch error, a colon, and then the combined output with surrounding
// whitespace trimmed and inner newlines kept. With no output the text ends in ": ".
TEST(Rodar, ErroComComandoFalhaESaidaAparada) {
  EXPECT_FALSE(Rodar("true", {}));
  struct Caso {
    std::string programa;
    std::vector<std::string> args;
    std::string erro;
  } casos[] = {
      {"sh", {"-c", "printf '  \\n saída \\n\\t' >&2; exit 3"},
       "sh -c printf '  \\n saída \\n\\t' >&2; exit 3: exit status 3: saída"},
      {"sh", {"-c", "echo a; echo b >&2; exit 255"}, "sh -c echo a; echo b >&2; exit 255: exit status 255: a\nb"},
      {"sh", {"-c", "kill -TERM $$"}, "sh -c kill -TERM $$: signal: terminated: "},
      {"quelvo-programa-que-nao-existe", {"a", "b c"},
       "quelvo-programa-que-nao-existe a b c: exec: \"quelvo-programa-que-nao-existe\": executable file not found "
       "in $PATH: "},
  };
  for (const Caso& c : casos) EXPECT_EQ(Rodar(c.programa, c.args).Texto(), c.erro);
}

// Non-negative values are exit codes, and small negative values are signals: known numbers get a
// name, others print as "signal N". 0xC0000005 cast to int is negative, yet it is shown as the
// unsigned exit status 3221225477.
TEST(Rodar, TextoDoStatusComoOGo) {
  EXPECT_EQ(plataforma::TextoStatus(1), "exit status 1");
  EXPECT_EQ(plataforma::TextoStatus(-2), "signal: interrupt");
  EXPECT_EQ(plataforma::TextoStatus(-9), "signal: killed");
  EXPECT_EQ(plataforma::TextoStatus(-11), "signal: segmentation fault");
  EXPECT_EQ(plataforma::TextoStatus(-40), "signal 40");
  EXPECT_EQ(plataforma::TextoStatus(static_cast<int>(0xC0000005u)), "exit status 3221225477");
}

}  // namespace
}  // namespace estacao
