/*
 * Runs a program as a child process for end-to-end tests, with stdout and stderr appended to a log
 * file, stdin read from /dev/null, and the test's own environment plus overrides. Processo keeps
 * the exit code in codigo_ once the child is reaped, and Esperar, Rodando and Sinal then stop
 * touching the pid. The destructor kills and reaps a child that is still running. RodarAteOFim
 * wraps one run: it clears the log, waits up to the deadline, lets the destructor clean up, then
 * returns the code and the log text.
 */
#include "testes/e2e/processo.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace estacao::teste {

namespace {

// Uses the shell convention for signals, so a child killed by SIGKILL (9) yields 137.
int codigoDe(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

Processo::Processo(const std::string& programa, const std::vector<std::string>& args, const std::string& log,
                   const std::map<std::string, std::string>& ambiente) {
  // O ambiente do teste com as trocas pedidas; um proxy do ambiente nunca vale para 127.0.0.1.
  std::map<std::string, std::string> amb;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    auto igual = s.find('=');
    if (igual != std::string::npos) amb[s.substr(0, igual)] = s.substr(igual + 1);
  }
  // Set before the overrides are applied, so the caller's ambiente can still replace both values.
  amb["no_proxy"] = amb["NO_PROXY"] = "127.0.0.1,localhost";
  for (const auto& [k, v] : ambiente) amb[k] = v;
  std::vector<std::string> textos;
  for (const auto& [k, v] : amb) textos.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  // envp and argv point into the buffers of textos and copia, so neither vector may change until
  // posix_spawn returns.
  for (auto& t : textos) envp.push_back(t.data());
  envp.push_back(nullptr);
  std::vector<std::string> copia{programa};
  copia.insert(copia.end(), args.begin(), args.end());
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Runs after fd 1 is opened, so stderr shares the same log description.
  posix_spawn_file_actions_adddup2(&acoes, 1, 2);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  int r = posix_spawn(&pid_, programa.c_str(), &acoes, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  if (r != 0) {
    // A pid of -1 turns Rodando, Sinal and Esperar into no-ops.
    pid_ = -1;
    ADD_FAILURE() << "não consegui iniciar " << programa << ": " << std::strerror(r);
  }
}

Processo::~Processo() {
  if (Rodando()) {
    Sinal(SIGKILL);
    (void)Esperar(std::chrono::seconds(10));  // morto por SIGKILL: só falta recolher
  }
}

// A zero deadline polls waitpid once, and it records the code if the child has already exited.
bool Processo::Rodando() { return pid_ > 0 && !codigo_ && !Esperar(std::chrono::milliseconds(0)); }

void Processo::Sinal(int sinal) {
  if (pid_ > 0 && !codigo_) ::kill(pid_, sinal);
}

std::optional<int> Processo::Esperar(std::chrono::milliseconds prazo) {
  if (codigo_ || pid_ <= 0) return codigo_;
  auto fim = std::chrono::steady_clock::now() + prazo;
  for (;;) {
    int status = 0;
    pid_t w = ::waitpid(pid_, &status, WNOHANG);
    // Caches the code because a reaped pid cannot be waited on again.
    if (w == pid_) return codigo_ = codigoDe(status);
    // A waitpid error is recorded as -1, so later calls return it without retrying.
    if (w < 0) return codigo_ = -1;
    if (std::chrono::steady_clock::now() >= fim) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Saida RodarAteOFim(const std::string& programa, const std::vector<std::string>& args, const std::string& log,
                   const std::map<std::string, std::string>& ambiente, std::chrono::milliseconds prazo) {
  // The log is opened with O_APPEND, so removing it keeps output from earlier runs out of the
  // result.
  std::remove(log.c_str());
  Saida s;
  {
    // The inner scope ends before the log is read, so a child past the deadline is already killed
    // and reaped.
    Processo p(programa, args, log, ambiente);
    auto c = p.Esperar(prazo);
    if (!c) ADD_FAILURE() << programa << " não terminou em " << prazo.count() << " ms";
    s.codigo = c.value_or(-1);
  }
  std::ifstream f(log, std::ios::binary);
  s.texto.assign(std::istreambuf_iterator<char>(f), {});
  return s;
}

}  // namespace estacao::teste
