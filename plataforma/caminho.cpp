/*
 * Implements the pure path operations as templates over a rules type that supplies the separator
 * test, the written separator and the length of the leading volume; posix_ and janelas only
 * instantiate them with RegrasPosix or RegrasJanelas. LimparCom does the real work, and Juntar and
 * Dir end by cleaning through it. Base, Dir, NomeVolume and EhAbsoluto split off the volume first
 * with R::Volume. Abs is the only part that reads process state, with one version per platform.
 */
#include "plataforma/caminho.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace plataforma {

namespace {

// As duas variantes diferem só no que é separador, no volume e no separador escrito.
struct RegrasPosix {
  // With Volume always 0, every POSIX path goes through the volume-less branches.
  static constexpr char kSep = '/';
  static bool Sep(char c) { return c == '/'; }
  static size_t Volume(std::string_view) { return 0; }
};

bool Sep16(char c) { return c == '\\' || c == '/'; }
// ASCII only: other bytes must match exactly.
char Maiuscula(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// O caminho começa pelo prefixo (sem caixa, barras equivalentes), seguido do fim ou de barra.
bool ComecaComPrefixo(std::string_view s, std::string_view prefixo) {
  if (s.size() < prefixo.size()) return false;
  for (size_t i = 0; i < prefixo.size(); ++i) {
    if (Sep16(prefixo[i])) {
      if (!Sep16(s[i])) return false;
    } else if (Maiuscula(s[i]) != Maiuscula(prefixo[i])) {
      return false;
    }
  }
  // The check after the prefix keeps "\\.\UNCX" from matching "\\.\UNC".
  return s.size() == prefixo.size() || Sep16(s[prefixo.size()]);
}

// "\\servidor\compartilhamento": o volume vai até a segunda barra depois do prefixo.
size_t TamanhoUNC(std::string_view p, size_t prefixo) {
  // Returns the index of the second separator, leaving it out of the volume: "\\srv\share\x" with
  // prefixo 2 gives 11; with fewer separators the whole string is the volume.
  int barras = 0;
  for (size_t i = prefixo; i < p.size(); ++i) {
    if (Sep16(p[i]) && ++barras == 2) return i;
  }
  return p.size();
}

struct RegrasJanelas {
  static constexpr char kSep = '\\';
  static bool Sep(char c) { return Sep16(c); }
  static size_t Volume(std::string_view p) {
    if (p.size() >= 2 && p[1] == ':') return 2;
    if (p.empty() || !Sep16(p[0])) return 0;
    // Counting starts at 8, past the separator after UNC, so "\\.\UNC\srv\share\x" keeps
    // "\\.\UNC\srv\share".
    if (ComecaComPrefixo(p, "\\\\.\\UNC")) return TamanhoUNC(p, 8);
    if (ComecaComPrefixo(p, "\\\\.") || ComecaComPrefixo(p, "\\\\?") || ComecaComPrefixo(p, "\\??")) {
      // ComecaComPrefixo guarantees p[3] is a separator when the path is longer, hence the search
      // from 4: "\\.\C:\x" gives "\\.\C:".
      if (p.size() == 3) return 3;
      // Dispositivo: o volume inclui o primeiro elemento depois do prefixo.
      for (size_t i = 4; i < p.size(); ++i)
        if (Sep16(p[i])) return i;
      return p.size();
    }
    // Any other pair of leading separators is a plain UNC; a single one means rooted with no
    // volume.
    if (p.size() >= 2 && Sep16(p[1])) return TamanhoUNC(p, 2);
    return 0;
  }
};

template <class R>
std::string ComSeparador(std::string s) {
  if constexpr (R::kSep == '\\')
    for (char& c : s)
      if (c == '/') c = '\\';
  return s;
}

// Reads p element by element and rebuilds it in out; pontos is the prefix of out that ".." may not
// remove (the root, or leading ".." already emitted). Example: "a/../../b" pops "a", then emits
// "..", giving "../b"; "/.." stays "/".
template <class R>
std::string LimparCom(std::string_view original) {
  size_t nv = R::Volume(original);
  std::string_view p = original.substr(nv);
  if (p.empty()) {
    // Um UNC sem nada depois continua como está; "C:" vira "C:.".
    if (nv > 1 && R::Sep(original[0]) && R::Sep(original[1])) return ComSeparador<R>(std::string(original));
    return ComSeparador<R>(std::string(original) + ".");
  }
  bool raiz = R::Sep(p[0]);
  std::string out;
  size_t r = 0, pontos = 0;  // pontos: até onde ".." não pode voltar
  if (raiz) {
    out += R::kSep;
    r = pontos = 1;
  }
  const size_t n = p.size();
  while (r < n) {
    if (R::Sep(p[r])) {
      ++r;
    } else if (p[r] == '.' && (r + 1 == n || R::Sep(p[r + 1]))) {
      ++r;
    } else if (p[r] == '.' && p[r + 1] == '.' && (r + 2 == n || R::Sep(p[r + 2]))) {
      r += 2;
      if (out.size() > pontos) {
        out.pop_back();
        while (out.size() > pontos && !R::Sep(out.back())) out.pop_back();
        if (out.size() > pontos) out.pop_back();  // a barra antes do elemento removido
      } else if (!raiz) {
        if (!out.empty()) out += R::kSep;
        out += "..";
        pontos = out.size();
      }
    } else {
      if ((raiz && out.size() != 1) || (!raiz && !out.empty())) out += R::kSep;
      while (r < n && !R::Sep(p[r])) out += p[r++];
    }
  }
  if (out.empty()) out = ".";
  if constexpr (R::kSep == '\\') {
    // Se a limpeza mudou um caminho sem volume, ela não pode criar um: "a/../c:" vira
    // ".\c:", não "c:"; e "\??\" no início seria um dispositivo local: fica "\.\??\".
    if (nv == 0 && !p.starts_with(out)) {
      size_t fim = 0;
      while (fim < out.size() && !R::Sep(out[fim])) ++fim;
      if (out.find(':') < fim) out.insert(0, ".\\");
      else if (out.size() >= 3 && R::Sep(out[0]) && out[1] == '?' && out[2] == '?') out.insert(0, "\\.");
    }
  }
  // The volume is copied from the input as is, only its separators converted.
  return ComSeparador<R>(std::string(original.substr(0, nv)) + out);
}

// Concatenates with one separator between elements, skipping empty ones, and cleans the result
// once at the end.
template <class R>
std::string JuntarCom(std::initializer_list<std::string_view> partes) {
  std::string b;
  for (std::string_view e : partes) {
    if (b.empty()) {
      // O primeiro elemento não vazio entra como está.
    } else if (R::Sep(b.back())) {
      // Tirar as barras do início evita criar um UNC ("\\") a partir de elementos comuns.
      while (!e.empty() && R::Sep(e[0])) e.remove_prefix(1);
      if constexpr (R::kSep == '\\') {
        if (b.size() == 1 && e.starts_with("??") && (e.size() == 2 || R::Sep(e[2]))) b += ".\\";
      }
    } else if (R::kSep == '\\' && b.back() == ':') {
      // "C:" + "f" é "C:f", relativo à pasta atual do volume.
    } else if (!e.empty()) {
      b += R::kSep;
    }
    b += e;
  }
  if (b.empty()) return "";
  return LimparCom<R>(b);
}

// Trailing separators go first, then the volume, then everything up to the last separator; "C:\"
// and "///" both give one separator.
template <class R>
std::string BaseCom(std::string_view p) {
  if (p.empty()) return ".";
  while (!p.empty() && R::Sep(p.back())) p.remove_suffix(1);
  p.remove_prefix(R::Volume(p));
  size_t i = p.size();
  while (i > 0 && !R::Sep(p[i - 1])) --i;
  p.remove_prefix(i);
  if (p.empty()) return std::string(1, R::kSep);
  return std::string(p);
}

template <class R>
std::string NomeVolumeCom(std::string_view p) {
  return ComSeparador<R>(std::string(p.substr(0, R::Volume(p))));
}

template <class R>
std::string DirCom(std::string_view p) {
  std::string vol = NomeVolumeCom<R>(p);
  // i stops just after the last separator, or at the volume end: "a/b/c" cleans "a/b/" to "a/b",
  // and "c" cleans "" to ".".
  size_t i = p.size();
  while (i > vol.size() && !R::Sep(p[i - 1])) --i;
  std::string dir = LimparCom<R>(p.substr(vol.size(), i - vol.size()));
  if (dir == "." && vol.size() > 2) return vol;  // UNC
  return vol + dir;
}

template <class R>
bool EhAbsolutoCom(std::string_view p) {
  size_t nv = R::Volume(p);
  if (R::kSep == '/') return !p.empty() && R::Sep(p[0]);
  if (nv == 0) return false;
  // A non-zero volume is at least two characters, so p[1] exists; otherwise the volume must be
  // followed by a separator: "C:\x" yes, "C:x" no.
  if (R::Sep(p[0]) && R::Sep(p[1])) return true;
  p.remove_prefix(nv);
  return !p.empty() && R::Sep(p[0]);
}

}  // namespace

namespace posix_ {
bool EhSeparador(char c) { return RegrasPosix::Sep(c); }
std::string Limpar(std::string_view c) { return LimparCom<RegrasPosix>(c); }
std::string Juntar(std::initializer_list<std::string_view> partes) { return JuntarCom<RegrasPosix>(partes); }
std::string Base(std::string_view c) { return BaseCom<RegrasPosix>(c); }
std::string Dir(std::string_view c) { return DirCom<RegrasPosix>(c); }
bool EhAbsoluto(std::string_view c) { return EhAbsolutoCom<RegrasPosix>(c); }
std::string NomeVolume(std::string_view c) { return NomeVolumeCom<RegrasPosix>(c); }
}  // namespace posix_

namespace janelas {
bool EhSeparador(char c) { return RegrasJanelas::Sep(c); }
std::string Limpar(std::string_view c) { return LimparCom<RegrasJanelas>(c); }
std::string Juntar(std::initializer_list<std::string_view> partes) { return JuntarCom<RegrasJanelas>(partes); }
std::string Base(std::string_view c) { return BaseCom<RegrasJanelas>(c); }
std::string Dir(std::string_view c) { return DirCom<RegrasJanelas>(c); }
bool EhAbsoluto(std::string_view c) { return EhAbsolutoCom<RegrasJanelas>(c); }
std::string NomeVolume(std::string_view c) { return NomeVolumeCom<RegrasJanelas>(c); }
}  // namespace janelas

#ifdef _WIN32

estacao::Resultado<std::string> Abs(std::string_view caminho) {
  if (EhAbsoluto(caminho)) return Limpar(caminho);
  // GetFullPathNameW resolve também "C:x", relativo à pasta atual do volume C:.
  auto largo = [](std::string_view s) {
    std::wstring w(MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), static_cast<int>(w.size()));
    return w;
  };
  std::wstring w = largo(caminho.empty() ? std::string_view(".") : caminho);
  std::wstring buf(MAX_PATH, L'\0');
  // GetFullPathNameW returns the needed size, terminator included, when the buffer is short, so n
  // < size means done and the loop retries with size n.
  for (;;) {
    DWORD n = GetFullPathNameW(w.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return estacao::Falha(estacao::NovoErro("GetFullPathName " + std::string(caminho) + ": falhou"));
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n);
  }
  std::string r(WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(buf.size()), nullptr, 0, nullptr, nullptr),
                '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf.data(), static_cast<int>(buf.size()), r.data(), static_cast<int>(r.size()),
                      nullptr, nullptr);
  return Limpar(r);
}

#else

estacao::Resultado<std::string> Abs(std::string_view caminho) {
  if (EhAbsoluto(caminho)) return Limpar(caminho);
  std::string buf(4096, '\0');
  // getcwd fails with ERANGE while the buffer is too small, so the buffer doubles until it fits;
  // any other error is returned.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return estacao::Falha(estacao::NovoErro(std::string("getwd: ") + std::strerror(errno)));
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  // Juntar also cleans, so an empty caminho gives the cleaned current folder.
  return Juntar(buf, caminho);
}

#endif

}  // namespace plataforma
