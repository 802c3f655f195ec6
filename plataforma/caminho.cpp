#include "plataforma/caminho.h"

#include <vector>

namespace plataforma {

bool EhSeparador(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

namespace {

// Prefixo de volume no Windows ("C:" ou "\\servidor\compartilhamento"); vazio no POSIX.
size_t TamanhoVolume(std::string_view p) {
#ifdef _WIN32
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return 2;
  if (p.size() >= 2 && EhSeparador(p[0]) && EhSeparador(p[1])) {
    size_t i = 2, partes = 0;
    while (i < p.size() && partes < 2) {
      size_t j = i;
      while (j < p.size() && !EhSeparador(p[j])) ++j;
      ++partes;
      i = j;
      if (partes < 2 && i < p.size()) ++i;
    }
    return i;
  }
#else
  (void)p;
#endif
  return 0;
}

}  // namespace

std::string Limpar(std::string_view caminho) {
  size_t nv = TamanhoVolume(caminho);
  std::string volume(caminho.substr(0, nv));
  std::string_view resto = caminho.substr(nv);
  if (resto.empty()) return volume.empty() ? "." : volume + ".";
  bool absoluto = EhSeparador(resto[0]);
  std::vector<std::string_view> partes;
  size_t i = 0;
  while (i < resto.size()) {
    while (i < resto.size() && EhSeparador(resto[i])) ++i;
    size_t j = i;
    while (j < resto.size() && !EhSeparador(resto[j])) ++j;
    std::string_view parte = resto.substr(i, j - i);
    i = j;
    if (parte.empty() || parte == ".") continue;
    if (parte == "..") {
      if (!partes.empty() && partes.back() != "..") {
        partes.pop_back();
      } else if (!absoluto) {
        partes.push_back(parte);
      }
      continue;
    }
    partes.push_back(parte);
  }
  std::string r = volume;
  if (absoluto) r += kSeparador;
  for (size_t k = 0; k < partes.size(); ++k) {
    if (k) r += kSeparador;
    r += partes[k];
  }
  if (r == volume) r += absoluto ? std::string(1, kSeparador) : ".";
  return r;
}

std::string Juntar(std::initializer_list<std::string_view> partes) {
  std::string r;
  bool algum = false;
  for (std::string_view p : partes) {
    if (p.empty()) continue;
    if (algum) r += kSeparador;
    r += p;
    algum = true;
  }
  return algum ? Limpar(r) : std::string();
}

std::string Base(std::string_view caminho) {
  if (caminho.empty()) return ".";
  caminho = caminho.substr(TamanhoVolume(caminho));
  while (!caminho.empty() && EhSeparador(caminho.back())) caminho.remove_suffix(1);
  if (caminho.empty()) return std::string(1, kSeparador);
  size_t i = caminho.size();
  while (i > 0 && !EhSeparador(caminho[i - 1])) --i;
  return std::string(caminho.substr(i));
}

std::string Dir(std::string_view caminho) {
  size_t nv = TamanhoVolume(caminho);
  size_t i = caminho.size();
  while (i > nv && !EhSeparador(caminho[i - 1])) --i;
  std::string dir = Limpar(caminho.substr(nv, i - nv));
  if (dir == "." && nv > 0) return std::string(caminho.substr(0, nv)) + ".";
  return std::string(caminho.substr(0, nv)) + dir;
}

}  // namespace plataforma
