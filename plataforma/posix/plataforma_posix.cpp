// Implementação POSIX da plataforma (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"
#include "plataforma/posix/posix.h"
#include "plataforma/posix/selo_posix.h"

namespace plataforma {
namespace {

using estacao::Falha;

// Texto do errno como o Go o escreve: em minúsculas, sem ponto final.
std::string Descricao(int codigo) {
  // Only the first letter is lowered, and only when the second is not also uppercase, so
  // "Permission denied" becomes "permission denied" while a text that starts with two capitals
  // stays as it is.
  std::string d = strerror(codigo);
  if (!d.empty() && d[0] >= 'A' && d[0] <= 'Z' && !(d.size() > 1 && d[1] >= 'A' && d[1] <= 'Z'))
    d[0] = static_cast<char>(d[0] - 'A' + 'a');
  return d;
}

// Only ENOENT and EEXIST get a specific type, which is what lets ErroSistema::EhTambem match
// ErrNaoExiste and ErrJaExiste; every other code is Outro.
Erro ErroDe(const std::string& op, const std::string& caminho, int codigo) {
  TipoErro tipo = TipoErro::Outro;
  if (codigo == ENOENT) tipo = TipoErro::NaoExiste;
  if (codigo == EEXIST) tipo = TipoErro::JaExiste;
  return Erro(std::make_shared<ErroSistema>(op, caminho, codigo, tipo, Descricao(codigo)));
}

Instante InstanteDe(const struct timespec& ts) {
  return Instante(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

InfoArquivo InfoDe(const struct stat& st) {
  InfoArquivo i;
  i.pasta = S_ISDIR(st.st_mode);
  i.regular = S_ISREG(st.st_mode);
  i.tamanho = st.st_size;
  i.mtime = InstanteDe(st.st_mtim);
  return i;
}

class ArquivoPosix final : public Arquivo {
 public:
  ArquivoPosix(int fd, std::string caminho) : fd_(fd), caminho_(std::move(caminho)) {}
  // The destructor throws away any error from close.
  ~ArquivoPosix() override { (void)Fechar(); }  // quem quer o erro de fechar chama Fechar antes

  // A read cut short by a signal (EINTR) is retried; any other failure ends the call, and 0 means
  // end of file.
  Resultado<size_t> Ler(void* dados, size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd_, dados, n);
      if (r >= 0) return static_cast<size_t>(r);
      if (errno != EINTR) return Falha(ErroDe("read", caminho_, errno));
    }
  }

  // write may take only part of the buffer, so the loop moves the pointer forward and writes the
  // rest; EINTR retries, and n == 0 returns success without calling write.
  Erro Escrever(const void* dados, size_t n) override {
    const char* p = static_cast<const char*>(dados);
    while (n > 0) {
      ssize_t r = ::write(fd_, p, n);
      if (r < 0) {
        if (errno == EINTR) continue;
        return ErroDe("write", caminho_, errno);
      }
      p += r;
      n -= static_cast<size_t>(r);
    }
    return {};
  }

  Erro Sincronizar() override {
    if (::fsync(fd_) != 0) return ErroDe("sync", caminho_, errno);
    return {};
  }

  Resultado<InfoArquivo> Info() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return Falha(ErroDe("stat", caminho_, errno));
    return InfoDe(st);
  }

  // fd_ is set to -1 before close, so a second Fechar or the destructor does nothing even when
  // close failed.
  Erro Fechar() override {
    if (fd_ < 0) return {};
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return ErroDe("close", caminho_, errno);
    return {};
  }

 private:
  int fd_;
  std::string caminho_;
};

// Assinatura dos pedidos de parada: SIGINT e SIGTERM bloqueados no processo e
// esperados por uma thread com sigtimedwait, que chama o aviso.
class InscricaoPosix final : public Plataforma::Inscricao {
 public:
  explicit InscricaoPosix(std::function<void()> aviso) : aviso_(std::move(aviso)) {
    sigemptyset(&sinais_);
    sigaddset(&sinais_, SIGINT);
    sigaddset(&sinais_, SIGTERM);
    // pthread_sigmask changes only the calling thread's mask; the waiting thread created next
    // inherits it, so the two signals stay pending for sigtimedwait instead of running their
    // default action.
    pthread_sigmask(SIG_BLOCK, &sinais_, &anterior_);
    thread_ = std::thread([this] { Esperar(); });
  }
  // fim_ is seen within one 50 ms wait step, so join returns quickly; only then is the old mask
  // restored.
  ~InscricaoPosix() override {
    {
      std::lock_guard<std::mutex> g(mu_);
      fim_ = true;
    }
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &anterior_, nullptr);
  }

 private:
  void Esperar() {
    struct timespec passo = {0, 50 * 1000 * 1000};
    for (;;) {
      {
        std::lock_guard<std::mutex> g(mu_);
        if (fim_) return;
      }
      // Returns -1 when the 50 ms pass with no signal; aviso_ runs on this waiting thread, once
      // for each signal taken.
      int s = sigtimedwait(&sinais_, nullptr, &passo);
      if (s == SIGINT || s == SIGTERM) aviso_();
    }
  }

  std::function<void()> aviso_;
  sigset_t sinais_{}, anterior_{};
  std::mutex mu_;
  bool fim_ = false;
  std::thread thread_;
};

// A trava vive no descritor aberto: fechar o arquivo a solta.
class TravaPosix final : public Plataforma::Trava {
 public:
  explicit TravaPosix(int fd) : fd_(fd) {}
  // Closing the descriptor releases the flock.
  ~TravaPosix() override { ::close(fd_); }

 private:
  int fd_;
};

class PlataformaPosix final : public Plataforma {
 public:
  Resultado<std::unique_ptr<Arquivo>> Abrir(const std::string& caminho) override {
    return abrirComum(caminho, O_RDONLY, 0);
  }

  Resultado<std::unique_ptr<Arquivo>> Criar(const std::string& caminho, const OpcoesCriar& op) override {
    // anexar wins over truncar: with both true the flags get O_APPEND and no O_TRUNC.
    int flags = O_WRONLY | O_CREAT;
    if (op.exclusivo) flags |= O_EXCL;
    if (op.anexar) flags |= O_APPEND;
    else if (op.truncar) flags |= O_TRUNC;
    return abrirComum(caminho, flags, op.modo);
  }

  // Abre sem bloquear (uma FIFO no lugar do arquivo prenderia o agente para sempre) e só
  // aceita arquivo comum; depois volta ao modo bloqueante, que é o normal para arquivos.
  static Resultado<std::unique_ptr<Arquivo>> abrirComum(const std::string& caminho, int flags, uint32_t modo) {
    int fd = ::open(caminho.c_str(), flags | O_CLOEXEC | O_NONBLOCK, modo);
    if (fd < 0) return Falha(ErroDe("open", caminho, errno));
    // The descriptor is wrapped at once, so every early return below closes it.
    std::unique_ptr<Arquivo> a(new ArquivoPosix(fd, caminho));
    struct stat st;
    if (::fstat(fd, &st) != 0) return Falha(ErroDe("stat", caminho, errno));
    // Something that is not a regular file is refused with a plain error, which never matches
    // ErrNaoExiste.
    if (!S_ISREG(st.st_mode)) return Falha(naoComum("open", caminho));
    // Clears O_NONBLOCK, keeping the other status flags.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) return Falha(ErroDe("fcntl", caminho, errno));
    return a;
  }

  static Erro naoComum(const std::string& op, const std::string& caminho) {
    return estacao::NovoErro(op + " " + caminho + ": não é um arquivo comum");
  }

  Resultado<std::pair<std::unique_ptr<Arquivo>, std::string>> CriarTemporario(const std::string& pasta,
                                                                              const std::string& padrao,
                                                                              uint32_t modo) override {
    // The last "*" is the one replaced: "tmp-*.json" gives "tmp-" + number + ".json". With no "*",
    // the number goes at the end.
    size_t estrela = padrao.rfind('*');
    std::string antes = estrela == std::string::npos ? padrao : padrao.substr(0, estrela);
    std::string depois = estrela == std::string::npos ? "" : padrao.substr(estrela + 1);
    // Only EEXIST leads to another try. After 10000 collisions the error carries EEXIST, so it
    // matches ErrJaExiste.
    for (int tentativa = 0; tentativa < 10000; ++tentativa) {
      uint32_t n = 0;
      if (Erro e = BytesAleatorios(&n, sizeof n)) return Falha(e);
      // An empty folder means the current one.
      std::string caminho = Juntar(pasta.empty() ? "." : pasta, antes + std::to_string(n) + depois);
      int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, modo);
      if (fd >= 0) {
        std::unique_ptr<Arquivo> a(new ArquivoPosix(fd, caminho));
        return std::make_pair(std::move(a), caminho);
      }
      if (errno != EEXIST) return Falha(ErroDe("open", caminho, errno));
    }
    return Falha(ErroDe("createtemp", Juntar(pasta, padrao), EEXIST));
  }

  Resultado<std::string> LerArquivo(const std::string& caminho, size_t limite) override {
    // O_NONBLOCK: uma FIFO no lugar do arquivo não pode prender o agente.
    int fd = ::open(caminho.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Falha(ErroDe("open", caminho, errno));
    // a owns fd from here on, so each return below closes it.
    ArquivoPosix a(fd, caminho);
    struct stat st;
    if (::fstat(fd, &st) != 0) return Falha(ErroDe("stat", caminho, errno));
    if (!S_ISREG(st.st_mode)) return Falha(naoComum("read", caminho));
    // The size from fstat is checked up front, but the loop checks again because the file may grow
    // while it is read; a file of exactly limite bytes is accepted.
    if (static_cast<uint64_t>(st.st_size) > limite) return Falha(grandeDemais(caminho, limite));
    std::string dados;
    char buf[65536];
    for (;;) {
      auto n = a.Ler(buf, sizeof buf);
      if (!n) return Falha(n.error());
      if (*n == 0) break;
      // With limite 10, reads that would bring the total to 12 bytes fail before the append.
      if (dados.size() + *n > limite) return Falha(grandeDemais(caminho, limite));
      dados.append(buf, *n);
    }
    return dados;
  }

  static Erro grandeDemais(const std::string& caminho, size_t limite) {
    return estacao::NovoErro("read " + caminho + ": arquivo grande demais (mais de " + std::to_string(limite) +
                             " bytes)");
  }

  // Sem recursão: um caminho com milhares de componentes não pode estourar a pilha. Sobe
  // até a primeira pasta que existe e cria as que faltam de cima para baixo.
  Erro CriarPastas(const std::string& caminho, uint32_t modo) override {
    std::vector<std::string> faltam;
    struct stat st;
    // faltam collects the missing paths from the deepest one up. For "a/b/c" where only "a"
    // exists, it gets "a/b/c" and then "a/b", and the loop stops at "a".
    for (std::string atual = caminho;;) {
      if (::stat(atual.c_str(), &st) == 0) {
        // An existing non-folder anywhere on the way up fails with ENOTDIR.
        if (!S_ISDIR(st.st_mode)) return ErroDe("mkdir", atual, ENOTDIR);
        break;
      }
      // Só "não existe" (ou um arquivo no meio, achado ao subir) manda subir: um caminho longo
      // demais ou sem acesso falha aqui, sem acumular milhares de prefixos.
      if (errno != ENOENT && errno != ENOTDIR) return ErroDe("mkdir", atual, errno);
      faltam.push_back(atual);
      std::string pai = Dir(atual);
      // Stops at "/", at "." (the top of a relative path), or when Dir no longer shortens the
      // path.
      if (pai == atual || pai == "." || pai == "/") break;
      atual = std::move(pai);
    }
    // Created top-down, so each parent exists before its child is made.
    for (auto it = faltam.rbegin(); it != faltam.rend(); ++it) {
      if (::mkdir(it->c_str(), modo) == 0) continue;
      int erro = errno;
      // Outro processo pode tê-la criado no meio tempo.
      if (::lstat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return ErroDe("mkdir", *it, erro);
    }
    return {};
  }

  Erro Renomear(const std::string& de, const std::string& para) override {
    // The error's path field holds both names, separated by a space.
    if (::rename(de.c_str(), para.c_str()) != 0) return ErroDe("rename", de + " " + para, errno);
    return {};
  }

  Erro Remover(const std::string& caminho) override {
    if (::unlink(caminho.c_str()) == 0) return {};
    int erro = errno;
    // unlink on a folder reports EISDIR or EPERM depending on the system, so only those codes try
    // rmdir. If rmdir says ENOTDIR, the error from unlink is the one reported.
    if (erro == EISDIR || erro == EPERM) {
      if (::rmdir(caminho.c_str()) == 0) return {};
      if (errno != ENOTDIR) erro = errno;
    }
    return ErroDe("remove", caminho, erro);
  }

  Erro MudarModo(const std::string& caminho, uint32_t modo) override {
    if (::chmod(caminho.c_str(), modo) != 0) return ErroDe("chmod", caminho, errno);
    return {};
  }

  Erro MudarTempos(const std::string& caminho, Instante acesso, Instante modificacao) override {
    auto ts = [](Instante t) {
      auto ns = t.time_since_epoch().count();
      struct timespec r;
      r.tv_sec = static_cast<time_t>(ns / 1000000000);
      r.tv_nsec = static_cast<long>(ns % 1000000000);
      // Division truncates toward zero, so negative instants need fixing: -1.5 s gives sec -1 and
      // nsec -500000000, which becomes sec -2 and nsec 500000000.
      if (r.tv_nsec < 0) {
        r.tv_nsec += 1000000000;
        r.tv_sec -= 1;
      }
      return r;
    };
    struct timespec tempos[2] = {ts(acesso), ts(modificacao)};
    // Flags 0 makes utimensat follow a final symlink.
    if (::utimensat(AT_FDCWD, caminho.c_str(), tempos, 0) != 0) return ErroDe("chtimes", caminho, errno);
    return {};
  }

  Resultado<InfoArquivo> Stat(const std::string& caminho) override {
    struct stat st;
    if (::stat(caminho.c_str(), &st) != 0) return Falha(ErroDe("stat", caminho, errno));
    return InfoDe(st);
  }

  Resultado<InfoArquivo> Lstat(const std::string& caminho) override {
    struct stat st;
    if (::lstat(caminho.c_str(), &st) != 0) return Falha(ErroDe("lstat", caminho, errno));
    return InfoDe(st);
  }

  Resultado<std::vector<EntradaPasta>> ListarPasta(const std::string& caminho) override {
    DIR* d = ::opendir(caminho.c_str());
    if (!d) return Falha(ErroDe("open", caminho, errno));
    std::vector<EntradaPasta> entradas;
    for (;;) {
      errno = 0;
      struct dirent* e = ::readdir(d);
      if (!e) {
        int erro = errno;
        ::closedir(d);
        if (erro) return Falha(ErroDe("readdirent", caminho, erro));
        break;
      }
      std::string nome = e->d_name;
      if (nome == "." || nome == "..") continue;
      bool pasta = e->d_type == DT_DIR;
      // Some file systems don't fill d_type, so lstat decides; a link to a folder counts as not a
      // folder, and a failed lstat gives false.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        pasta = ::lstat(Juntar(caminho, nome).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      entradas.push_back({std::move(nome), pasta});
    }
    // std::string comparison orders by bytes, which gives the order the interface promises.
    std::sort(entradas.begin(), entradas.end(),
              [](const EntradaPasta& a, const EntradaPasta& b) { return a.nome < b.nome; });
    return entradas;
  }

  Erro SincronizarPasta(const std::string& caminho) override {
    int fd = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return ErroDe("open", caminho, errno);
    // Closes the descriptor if fsync fails; otherwise Fechar reports any error from close.
    ArquivoPosix pasta(fd, caminho);
    if (::fsync(fd) != 0) return ErroDe("sync", caminho, errno);
    return pasta.Fechar();
  }

  Resultado<std::unique_ptr<Trava>> Travar(const std::string& caminho) override {
    // No O_TRUNC: the holder's process number must survive a failed attempt, so the file is only
    // cleared after the lock is ours.
    int fd = ::open(caminho.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Falha(ErroDe("open", caminho, errno));
    auto trava = std::make_unique<TravaPosix>(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Only EWOULDBLOCK (lock held elsewhere) becomes ErrTravado; any other flock failure is an
      // ordinary system error.
      if (errno == EWOULDBLOCK) return Falha(estacao::Envolver("flock " + caminho, ErrTravado));
      return Falha(ErroDe("flock", caminho, errno));
    }
    // O número do processo ajuda quem não conseguiu a trava a dizer quem a tem.
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0)
      return Falha(ErroDe("write", caminho, errno));
    return std::unique_ptr<Trava>(std::move(trava));
  }

  std::string Ambiente(const std::string& nome) override {
    const char* v = ::getenv(nome.c_str());
    // An unset variable and an empty one both give "".
    return v ? v : "";
  }

  Instante RelogioUTC() override {
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  }

  int32_t DeslocamentoLocal(Instante quando) override {
    time_t t = static_cast<time_t>(
        std::chrono::floor<std::chrono::seconds>(quando.time_since_epoch()).count());
    struct tm tm;
    // If the conversion fails the offset is taken as 0.
    if (!::localtime_r(&t, &tm)) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
  }

  Erro BytesAleatorios(void* dados, size_t n) override {
    char* p = static_cast<char*>(dados);
    while (n > 0) {
      // getrandom may return fewer bytes than asked, or be interrupted; the loop fills the whole
      // buffer.
      ssize_t r = ::getrandom(p, n, 0);
      if (r < 0) {
        if (errno == EINTR) continue;
        return ErroDe("getrandom", "", errno);
      }
      p += r;
      n -= static_cast<size_t>(r);
    }
    return {};
  }

  Resultado<std::string> NomeMaquina() override {
    char buf[256] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating zero even if the name is
    // cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0) return Falha(ErroDe("gethostname", "", errno));
    return std::string(buf);
  }

  Resultado<std::string> CaminhoPrograma() override {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return Falha(ErroDe("readlink", "/proc/self/exe", errno));
    // readlink writes no terminating zero; n is the length of the path.
    buf.resize(static_cast<size_t>(n));
    return buf;
  }

  Resultado<std::vector<std::string>> CertificadosRaiz() override { return std::vector<std::string>{}; }

  Resultado<std::string> Selar(const std::string& dados, const std::string& entropia) override {
    return posix::Selar(dados, entropia, posix::FontesDoSistema());
  }
  Resultado<std::string> AbrirSelado(const std::string& selado, const std::string& entropia) override {
    return posix::AbrirSelado(selado, entropia, posix::FontesDoSistema());
  }

  Resultado<Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args) override {
    return posix::RodarProcesso(programa, args);
  }

  Resultado<bool> UsuarioExiste(const std::string& nome) override { return posix::UsuarioExiste(nome); }
  Erro EntregarAoUsuario(const std::string& caminho, const std::string& usuario) override {
    return posix::EntregarAoUsuario(caminho, usuario);
  }

  Resultado<std::unique_ptr<Inscricao>> InscreverParada(std::function<void()> aoParar) override {
    return std::unique_ptr<Inscricao>(new InscricaoPosix(std::move(aoParar)));
  }
};

}  // namespace

Erro posix::ErroDe(const std::string& op, const std::string& caminho, int codigo) {
  // Gives the helpers in posix the same errors as this file.
  return plataforma::ErroDe(op, caminho, codigo);
}

Plataforma& DoSistema() {
  // A function-local static: built on the first call, then the same object for the whole process.
  static PlataformaPosix p;
  return p;
}

}  // namespace plataforma
