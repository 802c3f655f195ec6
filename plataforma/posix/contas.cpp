// Contas do sistema no POSIX: consultar um usuário e entregar-lhe pastas e arquivos.
//
// A entrega roda como root sobre pastas que o usuário pode já ter (numa segunda instalação):
// por isso nunca segue links e desce pelas pastas por descritores (openat com O_NOFOLLOW),
// para que trocar uma subpasta por um link no meio do caminho não leve o chown para fora.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/caminho.h"
#include "plataforma/posix/posix.h"

namespace plataforma::posix {
namespace {

struct Conta {
  uid_t uid;
  gid_t gid;
};

// Consulta a conta; sem erro e sem conta quando ela não existe.
Resultado<std::optional<Conta>> ProcurarConta(const std::string& nome) {
  std::vector<char> buf(16384);
  for (;;) {
    struct passwd pw, *achado = nullptr;
    int r = ::getpwnam_r(nome.c_str(), &pw, buf.data(), buf.size(), &achado);
    if (r == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // ENOENT, ESRCH e companhia também querem dizer "não há essa conta" (getpwnam_r(3)).
    if (r != 0 && r != ENOENT && r != ESRCH && r != EBADF && r != EPERM)
      return estacao::Falha(ErroDe("getpwnam", nome, r));
    if (!achado) return std::optional<Conta>();
    return std::optional<Conta>(Conta{pw.pw_uid, pw.pw_gid});
  }
}

// Posse de uma pasta já aberta e, recursivamente, de tudo o que há nela.
Erro EntregarPasta(int fd, const std::string& caminho, const Conta& c) {
  if (::fchown(fd, c.uid, c.gid) != 0) return ErroDe("chown", caminho, errno);
  int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copia < 0) return ErroDe("dup", caminho, errno);
  DIR* d = ::fdopendir(copia);
  if (!d) {
    int erro = errno;
    ::close(copia);
    return ErroDe("open", caminho, erro);
  }
  Erro resultado;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno) resultado = ErroDe("readdirent", caminho, errno);
      break;
    }
    std::string nome = e->d_name;
    if (nome == "." || nome == "..") continue;
    std::string filho = Juntar(caminho, nome);
    // Pasta de verdade (não link): abre e desce. Qualquer outra coisa muda só de dono.
    int sub = ::openat(fd, nome.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (sub >= 0) {
      resultado = EntregarPasta(sub, filho, c);
      ::close(sub);
    } else if (errno == ENOTDIR || errno == ELOOP) {
      if (::fchownat(fd, nome.c_str(), c.uid, c.gid, AT_SYMLINK_NOFOLLOW) != 0)
        resultado = ErroDe("chown", filho, errno);
    } else {
      resultado = ErroDe("open", filho, errno);
    }
    if (resultado) break;
  }
  ::closedir(d);
  return resultado;
}

// Cada pasta acima do caminho precisa deixar o usuário passar; onde não deixa, ganha só o
// bit de busca para os outros (ninguém passa a listar nem a escrever nela).
Erro AbrirPassagem(const std::string& caminho, const Conta& c) {
  std::vector<std::string> acima;
  for (std::string p = Dir(caminho); p != "/" && p != "."; p = Dir(p)) acima.push_back(p);
  for (auto it = acima.rbegin(); it != acima.rend(); ++it) {
    struct stat st;
    if (::stat(it->c_str(), &st) != 0) return ErroDe("stat", *it, errno);
    bool passa = (st.st_mode & S_IXOTH) || (st.st_uid == c.uid && (st.st_mode & S_IXUSR)) ||
                 (st.st_gid == c.gid && (st.st_mode & S_IXGRP));
    if (!passa && ::chmod(it->c_str(), (st.st_mode & 07777) | S_IXOTH) != 0) return ErroDe("chmod", *it, errno);
  }
  return {};
}

}  // namespace

Resultado<bool> UsuarioExiste(const std::string& nome) {
  auto c = ProcurarConta(nome);
  if (!c) return estacao::Falha(c.error());
  return c->has_value();
}

Erro EntregarAoUsuario(const std::string& caminho, const std::string& usuario) {
  auto conta = ProcurarConta(usuario);
  if (!conta) return conta.error();
  if (!*conta) return estacao::NovoErro("chown " + caminho + ": o usuário " + usuario + " não existe");
  const Conta& c = **conta;
  if (Erro e = AbrirPassagem(caminho, c)) return e;
  int fd = ::open(caminho.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    Erro e = EntregarPasta(fd, caminho, c);
    ::close(fd);
    return e;
  }
  if (errno != ENOTDIR && errno != ELOOP) return ErroDe("open", caminho, errno);
  struct stat st;
  if (::lstat(caminho.c_str(), &st) != 0) return ErroDe("lstat", caminho, errno);
  if (S_ISLNK(st.st_mode)) return estacao::NovoErro("chown " + caminho + ": é um link simbólico (use o caminho real)");
  if (::lchown(caminho.c_str(), c.uid, c.gid) != 0) return ErroDe("chown", caminho, errno);
  return {};
}

}  // namespace plataforma::posix
