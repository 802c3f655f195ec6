// O pedido de parada da plataforma: SIGTERM chama o aviso (é assim que o sinal cancela o
// contexto do laço) e, solta a inscrição, a máscara de sinais volta a ser a de antes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "estacao/comum/contexto.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;

sigset_t MascaraAtual() {
  sigset_t s;
  pthread_sigmask(SIG_BLOCK, nullptr, &s);
  return s;
}

TEST(InscreverParada, SigtermCancelaOContextoERestauraAMascara) {
  // SIGINT já bloqueado antes: deve continuar bloqueado depois; SIGTERM não estava e não deve ficar.
  sigset_t sigint;
  sigemptyset(&sigint);
  sigaddset(&sigint, SIGINT);
  sigset_t original;
  pthread_sigmask(SIG_BLOCK, &sigint, &original);

  auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
  std::mutex mu;
  std::condition_variable cv;
  int avisos = 0;
  {
    auto inscricao = plataforma::Atual().InscreverParada([&, cancelar = cancelar] {
      cancelar();
      std::lock_guard g(mu);
      ++avisos;
      cv.notify_all();
    });
    ASSERT_TRUE(inscricao);
    sigset_t durante = MascaraAtual();
    EXPECT_TRUE(sigismember(&durante, SIGTERM));
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    std::unique_lock g(mu);
    ASSERT_TRUE(cv.wait_for(g, 10s, [&] { return avisos > 0; }));
  }
  EXPECT_TRUE(ctx.Err().Eh(ErrCancelado));

  sigset_t depois = MascaraAtual();
  EXPECT_FALSE(sigismember(&depois, SIGTERM));
  EXPECT_TRUE(sigismember(&depois, SIGINT));
  pthread_sigmask(SIG_SETMASK, &original, nullptr);
}

}  // namespace
}  // namespace estacao
