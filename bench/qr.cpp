// Mede o leitor de QR da folha de separação por página: tempo e pico de memória residente de
// um processo novo que lê uma página e sai, menos o pico do mesmo processo que não lê nada
// (o que o leitor acrescenta ao agente). Ao lado, a mesma medida para o zbarimg (zbar-tools),
// quando ele lê o formato, como referência medida na mesma execução.
//
// As páginas (A4 a 150, 300 e 600 dpi em cada formato; A3 em cores a 600 dpi) são geradas por
// testes/qr/gerar_fixtures.sh --medicao na pasta dada, se ainda não estão lá.
//
// Uso: bench_qr [pasta]        (por omissão, bench-qr na pasta temporária)
//      bench_qr --um <arquivo>  (interno: lê uma página e mostra o texto)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "estacao/qr/leitor_qr.h"

extern char** environ;

namespace {

using namespace std::chrono;

struct Medida {
  bool ok = false;
  double segundos = 0;
  long picoKiB = 0;
  int status = 0;
};

// Roda o programa com os argumentos, sem shell, e mede o processo filho inteiro.
Medida Rodar(const std::vector<std::string>& args, bool calar) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  if (calar) {
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  }
  Medida m;
  const auto inicio = steady_clock::now();
  pid_t pid = 0;
  int erro = posix_spawnp(&pid, argv[0], &acoes, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&acoes);
  if (erro != 0) return m;
  int status = 0;
  rusage uso{};
  if (wait4(pid, &status, 0, &uso) != pid) return m;
  m.segundos = duration<double>(steady_clock::now() - inicio).count();
  m.picoKiB = uso.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.ok = true;
  return m;
}

// A melhor de três: o tempo de uma página varia com a carga da máquina.
Medida Melhor(const std::vector<std::string>& args, bool calar) {
  Medida melhor;
  for (int i = 0; i < 3; ++i) {
    Medida m = Rodar(args, calar);
    if (!m.ok) return m;
    if (!melhor.ok || m.segundos < melhor.segundos) melhor = m;
  }
  return melhor;
}

int LerUma(const std::string& arquivo) {
  if (arquivo.empty()) return 0;  // a linha de base: o mesmo processo, sem ler nada
  estacao::qr::LeitorQRFolha leitor([](std::string_view t) { return t.starts_with("QUELVO|"); });
  auto r = leitor.LerQR(arquivo);
  if (!r) {
    std::printf("erro: %s\n", r.error().Texto().c_str());
    return 1;
  }
  std::printf("%s\n", r->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--um") return LerUma(argc > 2 ? argv[2] : "");
  const std::string pasta = argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "bench-qr").string();
  const std::string script = std::string(ESTACAO_FONTE) + "/testes/qr/gerar_fixtures.sh";
  std::printf("gerando as páginas em %s (pode levar minutos na primeira vez)...\n", pasta.c_str());
  std::fflush(stdout);
  if (Medida g = Rodar({"bash", script, "--medicao", pasta}, false); !g.ok || g.status != 0) {
    std::fprintf(stderr, "não consegui gerar as páginas: rode scripts/preparar.sh (qrencode, imagemagick, img2pdf)\n");
    return 1;
  }
  const std::string eu = std::filesystem::canonical("/proc/self/exe").string();
  const Medida base = Melhor({eu, "--um", ""}, true);
  const bool temZbar = Rodar({"zbarimg", "--version"}, true).ok;
  std::printf("linha de base (processo sem ler nada): %ld KiB; referência: %s\n\n", base.picoKiB,
              temZbar ? "zbarimg" : "zbarimg ausente (apt-get install zbar-tools)");
  std::printf("%-22s %9s %10s %9s  %-14s %9s %10s  %s\n", "página", "KiB", "leitor s", "+MiB", "resultado",
              "zbar s", "zbar MiB", "leitor/zbar");

  const std::vector<std::string> paginas = {
      "a4_150.pdf", "a4_150.png", "a4_150.jpg", "a4_150.tif", "a4_150_ccitt.tif",
      "a4_300.pdf", "a4_300.png", "a4_300.jpg", "a4_300.tif", "a4_300_ccitt.tif",
      "a4_600.pdf", "a4_600.png", "a4_600.jpg", "a4_600.tif", "a4_600_ccitt.tif",
      "a3_cor_600.pdf", "a3_cor_600.png", "a3_cor_600.jpg", "a3_cor_600.tif"};
  for (const std::string& nome : paginas) {
    const std::string arquivo = pasta + "/" + nome;
    std::error_code ec;
    const auto tamanho = std::filesystem::file_size(arquivo, ec);
    Medida m = Melhor({eu, "--um", arquivo}, true);
    const char* resultado = m.ok && m.status == 0 ? "etiqueta" : "FALHOU";
    std::printf("%-22s %9llu %10.3f %9.1f  %-14s", nome.c_str(), static_cast<unsigned long long>(tamanho) / 1024,
                m.segundos, (m.picoKiB - base.picoKiB) / 1024.0, resultado);
    // O ImageMagick do Debian não abre PDF (política de segurança): sem referência para PDF.
    if (temZbar && !nome.ends_with(".pdf")) {
      Medida z = Melhor({"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", arquivo}, true);
      std::printf(" %9.3f %10.1f  %.2f%s\n", z.segundos, z.picoKiB / 1024.0, m.segundos / z.segundos,
                  z.status == 0 ? "" : " (zbar não achou)");
    } else {
      std::printf(" %9s %10s  -\n", "-", "-");
    }
    std::fflush(stdout);
  }
  return 0;
}
