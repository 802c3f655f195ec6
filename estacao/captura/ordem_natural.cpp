/*
 * Compares two file names in natural order. Both are lowercased, then walked in step: runs of
 * digits are compared by numeric value, and other characters byte by byte.
 */
#include "estacao/captura/nomes.h"
#include "estacao/comum/caixa.h"

namespace estacao {
namespace {

size_t digitosIniciais(std::string_view s, size_t i) {
  size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  return j - i;
}

std::string_view SemZerosAEsquerda(std::string_view d) {
  size_t k = 0;
  while (k < d.size() && d[k] == '0') ++k;
  // An all-zero run becomes empty, so "000" compares equal to "0".
  return d.substr(k);
}

}  // namespace

bool menorNatural(std::string_view a0, std::string_view b0) {
  std::string a = Minusculas(a0), b = Minusculas(b0);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t na = digitosIniciais(a, i), nb = digitosIniciais(b, j);
    if (na > 0 && nb > 0) {
      std::string_view da = SemZerosAEsquerda(std::string_view(a).substr(i, na));
      std::string_view db = SemZerosAEsquerda(std::string_view(b).substr(j, nb));
      // Once leading zeros are gone, a shorter digit run is a smaller number, and equal lengths
      // compare like numbers, so long runs cannot overflow. For "pag2" against "pag10", "2" has
      // length 1 and "10" has length 2.
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i += na;
      j += nb;
      continue;
    }
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // If one name runs out first, it is the smaller. Names that walk out together, such as "a007"
  // and "a7", give false both ways.
  return a.size() - i < b.size() - j;
}

}  // namespace estacao
