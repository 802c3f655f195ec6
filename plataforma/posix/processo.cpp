// Processos filhos no POSIX: posix_spawnp (busca no PATH, sem shell), com a saída padrão e a
// de erro no mesmo cano e a entrada em /dev/null, para que um filho que pergunte algo não
// fique esperando o console.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "plataforma/posix/posix.h"

extern char** environ;

namespace plataforma::posix {
namespace {

// Fecha o descritor ao sair do escopo; Fechar antes é permitido.
class Descritor {
 public:
  explicit Descritor(int fd) : fd_(fd) {}
  ~Descritor() { Fechar(); }
  Descritor(const Descritor&) = delete;
  Descritor& operator=(const Descritor&) = delete;
  int fd() const { return fd_; }
  void Fechar() {
    if (fd_ >= 0) (void)::close(fd_);  // só leitura ou cano: nada a perder num erro de close
    fd_ = -1;
  }

 private:
  int fd_;
};

class AcoesSpawn {
 public:
  AcoesSpawn() { posix_spawn_file_actions_init(&a); }
  ~AcoesSpawn() { posix_spawn_file_actions_destroy(&a); }
  posix_spawn_file_actions_t a;
};

class AtributosSpawn {
 public:
  AtributosSpawn() { posix_spawnattr_init(&a); }
  ~AtributosSpawn() { posix_spawnattr_destroy(&a); }
  posix_spawnattr_t a;
};

// O texto do Go quando o programa não pôde começar.
Erro ErroInicio(const std::string& programa, int codigo) {
  if (codigo == ENOENT && programa.find('/') == std::string::npos)
    return estacao::NovoErro("exec: \"" + programa + "\": executable file not found in $PATH");
  return ErroDe("fork/exec", programa, codigo);
}

}  // namespace

Resultado<Plataforma::Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args) {
  int cano[2];
  // O_CLOEXEC: as pontas originais não vazam para este nem para outros filhos.
  if (::pipe2(cano, O_CLOEXEC) != 0) return estacao::Falha(ErroDe("pipe", "", errno));
  Descritor leitura(cano[0]), escrita(cano[1]);

  AcoesSpawn acoes;
  posix_spawn_file_actions_addopen(&acoes.a, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&acoes.a, escrita.fd(), 1);
  posix_spawn_file_actions_adddup2(&acoes.a, escrita.fd(), 2);

  // O filho começa com a máscara vazia e os sinais no padrão: a inscrição de parada bloqueia
  // SIGINT e SIGTERM neste processo, e isso não deve passar para ele.
  AtributosSpawn atributos;
  sigset_t vazio, todos;
  sigemptyset(&vazio);
  sigfillset(&todos);
  sigdelset(&todos, SIGKILL);
  sigdelset(&todos, SIGSTOP);
  posix_spawnattr_setsigmask(&atributos.a, &vazio);
  posix_spawnattr_setsigdefault(&atributos.a, &todos);
  posix_spawnattr_setflags(&atributos.a, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(programa.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int r = ::posix_spawnp(&pid, programa.c_str(), &acoes.a, &atributos.a, argv.data(), environ);
  if (r != 0) return estacao::Falha(ErroInicio(programa, r));
  // Só o filho fica com a ponta de escrita: o fim dele é o fim do cano.
  escrita.Fechar();

  Plataforma::Processo p;
  Erro erroLeitura;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(leitura.fd(), buf, sizeof buf);
    if (n > 0) {
      p.saida.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    erroLeitura = ErroDe("read", "|" + programa, errno);
    break;
  }
  leitura.Fechar();  // se a leitura falhou, o filho recebe SIGPIPE em vez de travar

  int estado = 0;
  while (::waitpid(pid, &estado, 0) < 0) {
    if (errno != EINTR) return estacao::Falha(ErroDe("wait", programa, errno));
  }
  if (erroLeitura) return estacao::Falha(erroLeitura);
  if (WIFEXITED(estado)) p.status = WEXITSTATUS(estado);
  else if (WIFSIGNALED(estado)) p.status = -WTERMSIG(estado);
  return p;
}

}  // namespace plataforma::posix
