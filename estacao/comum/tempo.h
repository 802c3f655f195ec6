// Tempo e duração do agente.
//
// Tempo é um instante com o deslocamento do fuso em que foi lido: o relógio do agente
// lê hora local, tempos vindos da API vêm em UTC. Os textos seguem a RFC 3339, com a
// fração de segundo que o valor tem (até nanossegundos, sem zeros à direita) e o
// deslocamento, ou "Z" quando é zero.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "estacao/comum/erro.h"

namespace estacao {

using Duracao = std::chrono::nanoseconds;
using Instante = std::chrono::sys_time<std::chrono::nanoseconds>;

// Guardado como segundos e nanossegundos desde 1970 em UTC, para alcançar o tempo zero
// (ano 1), que não cabe em nanossegundos de 64 bits.
struct Tempo {
  int64_t segundos = kSegundosZero;
  int32_t nanos = 0;         // 0 a 999.999.999
  int32_t deslocamento = 0;  // segundos a leste de UTC

  // O tempo zero: primeiro instante do ano 1, em UTC.
  static constexpr int64_t kSegundosZero = -62135596800;
  static Tempo De(Instante i, int32_t deslocamento = 0);
  Instante ComoInstante() const;
  bool Zero() const { return segundos == kSegundosZero && nanos == 0; }

  bool operator==(const Tempo&) const = default;
  bool Antes(const Tempo& o) const { return segundos < o.segundos || (segundos == o.segundos && nanos < o.nanos); }
  bool Depois(const Tempo& o) const { return o.Antes(*this); }
  Tempo Mais(Duracao d) const;
  // Diferença, saturada no limite de uma Duracao.
  Duracao Menos(const Tempo& o) const;
};

// Hora local agora, pelo relógio da plataforma.
Tempo AgoraLocal();
// O mesmo instante no fuso local da máquina.
Tempo EmLocal(Instante instante);
Tempo EmUTC(Instante instante);

// "2026-03-05T14:07:09.5-03:00": fração até nanossegundos, sem zeros à direita.
std::string FormatarRFC3339Nano(const Tempo& t);
// "2026-03-05T14:07:09-03:00": segundos inteiros.
std::string FormatarRFC3339(const Tempo& t);
// Lê os dois formatos acima (fração opcional, "Z" ou ±hh:mm).
Resultado<Tempo> LerRFC3339(std::string_view texto);

// Duração com letras de unidade, como 5s, 1m30s, 1h2m0s, 1.5s, 250ms, 0s.
std::string FormatarDuracao(Duracao d);

}  // namespace estacao
