/*
 * Provides UTF-8 and ASCII text helpers for messages and JSON. LerRuna is the shared decoder.
 * Aspas, UTF8Valido and Aparar step through text with it and treat a (0xFFFD, 1) result as a
 * single invalid byte, while a real U+FFFD spans three bytes. Aspas pairs the decoder with
 * Imprimivel to choose between copying a character and escaping it.
 */
#include "estacao/comum/texto.h"

#include <fmt/format.h>

namespace estacao {

std::pair<char32_t, size_t> LerRuna(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 are excluded, so overlong two-byte forms fall through to the invalid
  // result.
  if (c >= 0xC2 && c <= 0xDF && cont(i + 1)) return {char32_t((c & 0x1F) << 6 | (b(i + 1) & 0x3F)), 2};
  if (c >= 0xE0 && c <= 0xEF && cont(i + 1) && cont(i + 2)) {
    char32_t r = (c & 0x0F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
    // Overlong three-byte forms below 0x800 and surrogate values are rejected. The caller then
    // sees one invalid byte and resumes at the next byte.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
    char32_t r = (c & 0x07) << 18 | (b(i + 1) & 0x3F) << 12 | (b(i + 2) & 0x3F) << 6 | (b(i + 3) & 0x3F);
    // Overlong four-byte forms and values above 0x10FFFF, which lead 0xF4 can produce, are
    // rejected.
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {0xFFFD, 1};
}

bool Imprimivel(char32_t r) {
  // Aproximação das classes que o Go considera não imprimíveis: controles, espaços
  // que não são o ASCII, separadores de linha/parágrafo, formatação, uso privado.
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r <= 0xA0) return false;
  if (r == 0xAD || r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB) ||
      r == 0xFFFE || r == 0xFFFF)
    return false;
  if ((r >= 0x0600 && r <= 0x0605) || r == 0x061C || r == 0x06DD || r == 0x070F || r == 0x180E) return false;
  if ((r >= 0xD800 && r <= 0xDFFF) || (r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;
  return true;
}

std::string Aspas(std::string_view s) {
  std::string r = "\"";
  for (size_t i = 0; i < s.size();) {
    auto [runa, n] = LerRuna(s, i);
    // A one-byte U+FFFD marks an invalid byte, which is printed as its hex value: byte 0xFF
    // becomes \xff.
    if (runa == 0xFFFD && n == 1 && !(s.size() - i >= 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) {
      r += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    switch (runa) {
      case '\a': r += "\\a"; break;
      case '\b': r += "\\b"; break;
      case '\f': r += "\\f"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\t': r += "\\t"; break;
      case '\v': r += "\\v"; break;
      case '\\': r += "\\\\"; break;
      case '"': r += "\\\""; break;
      default:
        if (Imprimivel(runa)) {
          r.append(s.substr(i, n));
        } else if (runa < 0x20 || runa == 0x7F) {
          r += fmt::format("\\x{:02x}", static_cast<unsigned>(runa));
        } else if (runa < 0x10000) {
          r += fmt::format("\\u{:04x}", static_cast<unsigned>(runa));
        } else {
          r += fmt::format("\\U{:08x}", static_cast<unsigned>(runa));
        }
    }
    i += n;
  }
  return r + "\"";
}

void AcrescentarRuna(std::string& s, char32_t r) {
  if (r < 0x80) {
    s += static_cast<char>(r);
  } else if (r < 0x800) {
    s += static_cast<char>(0xC0 | (r >> 6));
    s += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    s += static_cast<char>(0xE0 | (r >> 12));
    s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (r >> 18));
    s += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string UTF8Valido(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [runa, n] = LerRuna(s, i);
    // Only invalid bytes are replaced, each by the three bytes of U+FFFD, so the output can be
    // longer than the input.
    if (runa == 0xFFFD && n == 1) r += "\xEF\xBF\xBD";
    else r.append(s.substr(i, n));
    i += n;
  }
  return r;
}

std::string_view Extensao(std::string_view nome) {
  // Scans backwards so the last dot wins, and a separator met first means the dot belongs to a
  // directory: "a.b/c" gives empty and "x.tar.gz" gives ".gz".
  for (size_t i = nome.size(); i > 0; --i) {
    char c = nome[i - 1];
    if (c == '/' || c == '\\') break;
    if (c == '.') return nome.substr(i - 1);
  }
  return {};
}

std::string MinusculasASCII(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

bool IgualSemCaixaASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string MaiusculasASCII(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

namespace {
// 0x85 and 0xA0 are compared as decoded code points, so they count as spaces only in their
// two-byte UTF-8 form.
bool Espaco(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
  }
  return r >= 0x2000 && r <= 0x200A;
}
}  // namespace

std::string_view Aparar(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto [r, n] = LerRuna(s, i);
    if (!Espaco(r) || (r == 0xFFFD && n == 1)) break;
    i += n;
  }
  // fim moves back one character at a time. It steps over at most three continuation bytes to
  // reach a lead byte, and never goes before i.
  size_t fim = s.size();
  while (fim > i) {
    // Acha o começo do último caractere.
    size_t k = fim - 1;
    while (k > i && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && fim - k < 4) --k;
    auto [r, n] = LerRuna(s, k);
    // If the decoded character does not end exactly at fim, the tail is not one valid character
    // and trimming stops there.
    if (k + n != fim || !Espaco(r)) break;
    fim = k;
  }
  return s.substr(i, fim - i);
}

}  // namespace estacao
