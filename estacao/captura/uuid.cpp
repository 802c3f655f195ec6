/*
 * Builds a random version-4 UUID string from 16 bytes taken from the platform's random source.
 */
#include "estacao/captura/uuid.h"

#include <cstdint>

#include "plataforma/plataforma.h"

namespace estacao {

Resultado<std::string> novoUUID() {
  uint8_t b[16];
  if (Erro e = plataforma::Atual().BytesAleatorios(b, sizeof b)) return Falha(e);
  // Forces the top four bits of byte 6 to 0100 and the top two bits of byte 8 to 10.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // versão 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variante RFC 4122
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give 8-4-4-4-12 hex digits, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0x0F];
  }
  return s;
}

}  // namespace estacao
