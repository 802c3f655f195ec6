// Apoio das medições: roda a ferramenta de referência (openssl, curl) num processo filho,
// com a saída descartada, e mede o tempo de parede dela; gera arquivos de teste.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Segundos que o programa levou, ou nada se não rodou ou terminou com erro.
inline std::optional<double> RodarReferencia(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  auto inicio = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int nulo = open("/dev/null", O_WRONLY);
    dup2(nulo, 1);
    dup2(nulo, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// Um arquivo de `bytes` bytes com conteúdo variado (não comprimível por acaso).
inline void CriarArquivo(const std::string& caminho, int64_t bytes) {
  std::vector<char> bloco(1 << 20);
  for (size_t i = 0; i < bloco.size(); ++i) bloco[i] = static_cast<char>(i * 31 + 7);
  std::ofstream f(caminho, std::ios::binary);
  for (int64_t resta = bytes; resta > 0; resta -= static_cast<int64_t>(bloco.size()))
    f.write(bloco.data(), static_cast<std::streamsize>(std::min<int64_t>(resta, static_cast<int64_t>(bloco.size()))));
}

}  // namespace bench
