// Mede hashArquivo (SHA-256 de um arquivo da fila) contra `openssl dgst -sha256` no mesmo
// arquivo, na mesma execução. O arquivo fica no cache de páginas (é lido antes), então o
// que se compara é o hash e a leitura, não o disco. Cada lado roda três vezes e vale o
// melhor tempo. Sucesso: pelo menos 0,95 da vazão do openssl.
//
// Uso: bench_hash [MiB]   (1024 se omitido)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/referencia.h"
#include "estacao/captura/hash.h"

namespace {

constexpr int kVoltas = 3;
constexpr double kMinimo = 0.95;

}  // namespace

int main(int argc, char** argv) {
  int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
  if (mib <= 0) {
    std::fprintf(stderr, "uso: %s [MiB]\n", argv[0]);
    return 2;
  }
  const int64_t bytes = mib << 20;
  const std::string caminho =
      (std::filesystem::temp_directory_path() / ("bench-hash-" + std::to_string(getpid()))).string();
  bench::CriarArquivo(caminho, bytes);

  double melhorNosso = 1e300, melhorRef = 1e300;
  bool ok = true;
  for (int v = 0; v < kVoltas && ok; ++v) {
    auto ref = bench::RodarReferencia({"openssl", "dgst", "-sha256", caminho});
    if (!ref) {
      std::fprintf(stderr, "openssl dgst -sha256 não rodou\n");
      ok = false;
      break;
    }
    melhorRef = std::min(melhorRef, *ref);

    auto inicio = std::chrono::steady_clock::now();
    auto h = estacao::hashArquivo(caminho);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    if (!h || h->Bytes != bytes) {
      std::fprintf(stderr, "hashArquivo falhou: %s\n", h ? "tamanho errado" : h.error().Texto().c_str());
      ok = false;
      break;
    }
    melhorNosso = std::min(melhorNosso, s);
  }
  std::filesystem::remove(caminho);
  if (!ok) return 1;

  double mb = static_cast<double>(bytes) / (1 << 20);
  double razao = melhorRef / melhorNosso;
  std::printf("hashArquivo         %8.1f MiB em %6.2f s: %8.1f MiB/s\n", mb, melhorNosso, mb / melhorNosso);
  std::printf("openssl dgst -sha256 %7.1f MiB em %6.2f s: %8.1f MiB/s\n", mb, melhorRef, mb / melhorRef);
  std::printf("razão (hashArquivo / openssl): %.3f (mínimo %.2f): %s\n", razao, kMinimo,
              razao >= kMinimo ? "ok" : "ABAIXO");
  return razao >= kMinimo ? 0 : 1;
}
