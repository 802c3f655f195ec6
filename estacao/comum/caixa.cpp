#include "estacao/comum/caixa.h"

#include "estacao/comum/texto.h"

namespace estacao {
namespace {

// Faixas de letras minúsculas e a distância até a maiúscula. `alternada`: só os códigos
// com a paridade de `lo` são minúsculas (pares maiúscula/minúscula lado a lado).
struct Faixa {
  char32_t lo, hi;
  int32_t delta;
  bool alternada;
};

constexpr Faixa kFaixas[] = {
    {U'a', U'z', -32, false},
    {0x00E0, 0x00F6, -32, false},
    {0x00F8, 0x00FE, -32, false},
    {0x0101, 0x012F, -1, true},
    {0x0133, 0x0137, -1, true},
    {0x013A, 0x0148, -1, true},
    {0x014B, 0x0177, -1, true},
    {0x017A, 0x017E, -1, true},
    {0x03AD, 0x03AF, -37, false},
    {0x03B1, 0x03C1, -32, false},
    {0x03C3, 0x03CB, -32, false},
    {0x03CD, 0x03CE, -63, false},
    {0x0430, 0x044F, -32, false},
    {0x0450, 0x045F, -80, false},
    {0xFF41, 0xFF5A, -32, false},
};

// Casos isolados: minúscula -> maiúscula.
struct Par {
  char32_t min, mai;
};
constexpr Par kPares[] = {
    {0x00B5, 0x039C},  // µ -> Μ
    {0x00FF, 0x0178},  // ÿ -> Ÿ
    {0x0131, 0x0049},  // ı -> I
    {0x017F, 0x0053},  // ſ -> S
    {0x03AC, 0x0386},  // ά -> Ά
    {0x03C2, 0x03A3},  // ς -> Σ
    {0x03CC, 0x038C},  // ό -> Ό
};
// Maiúsculas sem par simples de volta na tabela acima.
constexpr Par kParesMinusculas[] = {
    {0x0069, 0x0130},  // İ -> i
    {0x00FF, 0x0178},  // Ÿ -> ÿ
    {0x03AC, 0x0386},  {0x03C3, 0x03A3}, {0x03CC, 0x038C},
};

bool NaFaixa(const Faixa& f, char32_t r) {
  return r >= f.lo && r <= f.hi && (!f.alternada || (r - f.lo) % 2 == 0);
}

char32_t ParaMaiuscula(char32_t r) {
  for (const Faixa& f : kFaixas)
    if (NaFaixa(f, r)) return static_cast<char32_t>(static_cast<int32_t>(r) + f.delta);
  for (const Par& p : kPares)
    if (p.min == r) return p.mai;
  return r;
}

char32_t ParaMinuscula(char32_t r) {
  for (const Par& p : kParesMinusculas)
    if (p.mai == r) return p.min;
  for (const Faixa& f : kFaixas) {
    char32_t m = static_cast<char32_t>(static_cast<int32_t>(r) - f.delta);
    if (NaFaixa(f, m)) return m;
  }
  return r;
}

template <class F>
std::string Mapear(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = LerRuna(s, i);
    AcrescentarRuna(out, f(r));
    i += n;
  }
  return out;
}

}  // namespace

std::string Maiusculas(std::string_view s) { return Mapear(s, ParaMaiuscula); }
std::string Minusculas(std::string_view s) { return Mapear(s, ParaMinuscula); }
}  // namespace estacao
