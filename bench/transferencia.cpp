// Mede as duas transferências de conteúdo do cliente da API contra um servidor local
// (HTTP simples em 127.0.0.1, num processo filho que descarta o que recebe): um POST
// multipart e um PUT de um arquivo gerado na hora. Mostra a vazão e o pico de memória
// residente do cliente, que tem de ficar abaixo de 64 MiB: o conteúdo nunca fica inteiro
// na memória. Na mesma execução e no mesmo servidor, `curl -F` e `curl -T` dão a
// referência: o multipart tem de chegar a 0,90 da vazão do curl, e o PUT a 0,95.
//
// Uso: bench_transferencia [MiB]   (1024 se omitido)
//      bench_transferencia --servidor          só o servidor: mostra a porta e espera, para
//                                             comparar com `curl -F` / `curl -T` no mesmo servidor
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/referencia.h"
#include "estacao/api/cliente_api.h"

namespace {

using namespace std::chrono;
using namespace estacao;

constexpr long kLimiteMemoriaMiB = 64;
constexpr double kMinimoMultipart = 0.90;
constexpr double kMinimoPUT = 0.95;
constexpr int kVoltas = 2;  // vale o melhor tempo de cada lado

// Roda o servidor no filho; devolve a porta pelo cano e não volta.
[[noreturn]] void Servir(int cano) {
  httplib::Server s;
  s.set_payload_max_length(static_cast<size_t>(-1));
  s.set_read_timeout(60);
  s.Post("/v1/digitalizacao/capturas",
         [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& ler) {
           ler([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
           res.set_content(R"({"captura":{"id":"bench"}})", "application/json");
         });
  s.Put("/balde/arquivo", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& ler) {
    ler([](const char*, size_t) { return true; });
    res.status = 200;
  });
  int porta = s.bind_to_any_port("127.0.0.1");
  if (write(cano, &porta, sizeof porta) != sizeof porta) _exit(1);
  close(cano);
  s.listen_after_bind();
  _exit(0);
}

long PicoMemoriaMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;  // ru_maxrss vem em KiB no Linux
}

void Relatar(const char* nome, int64_t bytes, double s) {
  std::printf("%-10s %8.1f MiB em %6.2f s: %8.1f MiB/s\n", nome, static_cast<double>(bytes) / (1 << 20), s,
              static_cast<double>(bytes) / (1 << 20) / s);
}

// O melhor de kVoltas tempos de `medir` (segundos, ou nada em falha).
template <class F>
std::optional<double> Melhor(F medir) {
  std::optional<double> melhor;
  for (int v = 0; v < kVoltas; ++v) {
    auto s = medir();
    if (!s) return {};
    if (!melhor || *s < *melhor) melhor = s;
  }
  return melhor;
}

bool Comparar(const char* nome, int64_t bytes, std::optional<double> nosso, const char* ref,
              std::optional<double> tempoRef, double minimo) {
  if (!nosso || !tempoRef) {
    std::printf("%-10s falhou (%s)\n", nome, !nosso ? "cliente" : ref);
    return false;
  }
  Relatar(nome, bytes, *nosso);
  Relatar(ref, bytes, *tempoRef);
  double razao = *tempoRef / *nosso;
  std::printf("%-10s razão sobre %s: %.3f (mínimo %.2f): %s\n", nome, ref, razao, minimo,
              razao >= minimo ? "ok" : "ABAIXO");
  return razao >= minimo;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--servidor") {
    int cano[2];
    if (pipe(cano) != 0) return 1;
    if (fork() == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // some junto com quem o chamou
      close(cano[0]);
      Servir(cano[1]);
    }
    close(cano[1]);
    int porta = 0;
    if (read(cano[0], &porta, sizeof porta) != sizeof porta) return 1;
    std::printf("%d\n", porta);
    std::fflush(stdout);
    pause();
    return 0;
  }
  int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  if (mib <= 0) {
    std::fprintf(stderr, "uso: %s [MiB]\n", argv[0]);
    return 2;
  }
  int64_t bytes = mib << 20;

  // O servidor sobe antes de qualquer thread do cliente, num processo à parte, para
  // que a memória medida seja só a do cliente.
  int cano[2];
  if (pipe(cano) != 0) return 1;
  pid_t filho = fork();
  if (filho == 0) {
    close(cano[0]);
    Servir(cano[1]);
  }
  close(cano[1]);
  int porta = 0;
  if (read(cano[0], &porta, sizeof porta) != sizeof porta || porta <= 0) {
    std::fprintf(stderr, "o servidor local não subiu\n");
    return 1;
  }
  close(cano[0]);
  std::string base = "http://127.0.0.1:" + std::to_string(porta);

  std::string pasta =
      (std::filesystem::temp_directory_path() / ("bench-transferencia-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(pasta);
  std::string caminho = pasta + "/lote.tiff";
  bench::CriarArquivo(caminho, bytes);
  std::printf("arquivo de %lld MiB gerado; pico de memória antes das transferências: %ld MiB\n",
              static_cast<long long>(mib), PicoMemoriaMiB());

  auto api = NovoClienteAPI(base, *NovoClienteHTTP({}));
  ArquivoEnvio arq;
  arq.Nome = "lote.tiff";
  arq.Caminho = caminho;
  arq.Formato = "tiff";
  arq.Tamanho = bytes;
  arq.Ordem = 1;
  pb::IniciarCapturaRequest req;
  req.set_item_codigo("BENCH-1");
  req.set_chave_idempotencia("bench");
  auto* a = req.add_arquivos();
  a->set_nome(arq.Nome);
  a->set_formato(arq.Formato);
  a->set_tamanho(arq.Tamanho);
  a->set_ordem(1);

  auto ctx = Contexto::Fundo();
  auto tempo = [](auto f) -> std::optional<double> {
    auto t0 = steady_clock::now();
    if (!f()) return {};
    return duration<double>(steady_clock::now() - t0).count();
  };
  auto multipart = Melhor([&] { return tempo([&] { return api->EnviarMultipart(ctx, req, {arq}).has_value(); }); });
  auto curlF = Melhor([&] {
    return bench::RodarReferencia({"curl", "-sSf", "-o", "/dev/null", "-H", "Expect:", "-F",
                                   R"(meta={"item_codigo":"BENCH-1"};type=application/json)", "-F",
                                   "imagem=@" + caminho + ";type=image/tiff", base + "/v1/digitalizacao/capturas"});
  });

  URLUpload url;
  url.URL = base + "/balde/arquivo";
  auto put = Melhor([&] { return tempo([&] { return !api->EnviarArquivo(ctx, url, arq); }); });
  auto curlT = Melhor([&] {
    return bench::RodarReferencia({"curl", "-sSf", "-o", "/dev/null", "-H", "Expect:", "-H", "Content-Type: image/tiff",
                                   "-T", caminho, base + "/balde/arquivo"});
  });

  bool ok = Comparar("multipart", bytes, multipart, "curl -F", curlF, kMinimoMultipart);
  ok = Comparar("put", bytes, put, "curl -T", curlT, kMinimoPUT) && ok;

  kill(filho, SIGTERM);
  waitpid(filho, nullptr, 0);
  std::filesystem::remove_all(pasta);

  long pico = PicoMemoriaMiB();
  std::printf("pico de memória residente do cliente: %ld MiB (limite %ld MiB): %s\n", pico, kLimiteMemoriaMiB,
              pico < kLimiteMemoriaMiB ? "ok" : "ACIMA");
  ok = ok && pico < kLimiteMemoriaMiB;
  return ok ? 0 : 1;
}
