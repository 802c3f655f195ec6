// Padrões no estilo do shell, como o filepath.Match do Go no Windows: a barra invertida é
// um caractere comum. Escrito à mão porque o fnmatch só existe em POSIX.
#include "estacao/captura/nomes.h"
#include "estacao/comum/texto.h"

namespace estacao {
namespace {

// Bytes que não formam UTF-8 válido viram valores fora do Unicode, para casarem só consigo mesmos.
constexpr char32_t kByteInvalido = 0x110000;

std::pair<char32_t, size_t> Runa(std::string_view s, size_t i) {
  auto [r, n] = LerRuna(s, i);
  if (r == 0xFFFD && n == 1 && static_cast<unsigned char>(s[i]) >= 0x80)
    r = kByteInvalido + static_cast<unsigned char>(s[i]);
  return {r, n};
}

// Um extremo de faixa: não pode faltar, ser "-" ou "]", ser byte inválido, nem encerrar o padrão.
std::optional<char32_t> Extremo(std::string_view p, size_t& i) {
  if (i >= p.size() || p[i] == '-' || p[i] == ']') return std::nullopt;
  auto [c, n] = Runa(p, i);
  if (c >= kByteInvalido) return std::nullopt;
  i += n;
  if (i >= p.size()) return std::nullopt;
  return c;
}

}  // namespace

bool PadraoShell::Peca::Aceita(char32_t c) const {
  switch (tipo) {
    case Literal: return c == runa;
    case Qualquer: return true;
    case Classe: {
      bool dentro = false;
      for (auto [lo, hi] : faixas)
        if (lo <= c && c <= hi) dentro = true;
      return dentro != negada;
    }
    case Estrela: break;
  }
  return false;
}

std::optional<PadraoShell> PadraoShell::Compilar(std::string_view p) {
  PadraoShell r;
  auto& pecas = r.pecas_;
  for (size_t i = 0; i < p.size();) {
    if (p[i] == '*') {
      if (pecas.empty() || pecas.back().tipo != Peca::Estrela) pecas.emplace_back(Peca::Estrela);
      ++i;
    } else if (p[i] == '?') {
      pecas.emplace_back(Peca::Qualquer);
      ++i;
    } else if (p[i] == '[') {
      Peca classe(Peca::Classe);
      ++i;
      if (i < p.size() && p[i] == '^') {
        classe.negada = true;
        ++i;
      }
      for (;;) {
        if (i < p.size() && p[i] == ']' && !classe.faixas.empty()) {
          ++i;
          break;
        }
        auto lo = Extremo(p, i);
        if (!lo) return std::nullopt;
        char32_t hi = *lo;
        if (p[i] == '-') {
          ++i;
          auto h = Extremo(p, i);
          if (!h) return std::nullopt;
          hi = *h;
        }
        classe.faixas.emplace_back(*lo, hi);
      }
      pecas.push_back(std::move(classe));
    } else {
      auto [c, n] = Runa(p, i);
      pecas.emplace_back(Peca::Literal, c);
      i += n;
    }
  }
  return r;
}

bool PadraoShell::Casa(std::string_view s) const {
  // Casamento guloso com retrocesso até a última estrela: fora das estrelas cada peça vale
  // um caractere, então basta lembrar de onde a última estrela começou a consumir.
  const auto& ps = pecas_;
  size_t ip = 0, is = 0;
  std::optional<size_t> estrela;
  size_t desdeEstrela = 0;
  while (is < s.size()) {
    auto [c, n] = Runa(s, is);
    if (ip < ps.size() && ps[ip].tipo == Peca::Estrela) {
      estrela = ip++;
      desdeEstrela = is;
    } else if (ip < ps.size() && ps[ip].Aceita(c)) {
      ++ip;
      is += n;
    } else if (estrela) {
      ip = *estrela + 1;
      desdeEstrela += Runa(s, desdeEstrela).second;
      is = desdeEstrela;
    } else {
      return false;
    }
  }
  while (ip < ps.size() && ps[ip].tipo == Peca::Estrela) ++ip;
  return ip == ps.size();
}

bool casaPadrao(std::string_view padrao, std::string_view nome) {
  auto p = PadraoShell::Compilar(padrao);
  return p && p->Casa(nome);
}

}  // namespace estacao
