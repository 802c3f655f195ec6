/*
 * Implements Tempo arithmetic, RFC 3339 formatting and parsing, and duration text. Tempo keeps
 * whole seconds since 1970 plus a nanosecond part, so Mais carries between the two fields and
 * Menos combines them. The offset affects only how the instant is printed. Formatar and LerRFC3339
 * convert between that pair and calendar fields through std::chrono day counts, applying the
 * offset in opposite directions.
 */
#include "estacao/comum/tempo.h"

#include <fmt/format.h>

#include "plataforma/plataforma.h"

namespace estacao {

using namespace std::chrono;

Tempo Tempo::De(Instante i, int32_t deslocamento) {
  // floor rounds toward negative infinity, so an instant before 1970 still gets a nanosecond part
  // in range: -0.5s gives segundos -1 and nanos 500000000.
  auto s = floor<seconds>(i);
  return Tempo{s.time_since_epoch().count(), static_cast<int32_t>((i - s).count()), deslocamento};
}

Instante Tempo::ComoInstante() const { return Instante(seconds(segundos) + nanoseconds(nanos)); }

Tempo Tempo::Mais(Duracao d) const {
  int64_t ns = d.count();
  // Division and remainder truncate toward zero, so a negative duration can leave n negative, and
  // the branch below borrows one second. For example, nanos 200000000 plus -500000000ns gives n
  // -300000000, which becomes 700000000 with one second fewer.
  int64_t s = segundos + ns / 1000000000;
  int64_t n = nanos + ns % 1000000000;
  if (n < 0) {
    n += 1000000000;
    s -= 1;
  } else if (n >= 1000000000) {
    n -= 1000000000;
    s += 1;
  }
  return Tempo{s, static_cast<int32_t>(n), deslocamento};
}

Duracao Tempo::Menos(const Tempo& o) const {
  // The 128-bit product avoids overflow when the seconds differ by more than about 292 years, as
  // they do against the zero time.
  __int128 ns = (static_cast<__int128>(segundos) - o.segundos) * 1000000000 + (nanos - o.nanos);
  if (ns > INT64_MAX) return Duracao(INT64_MAX);
  if (ns < INT64_MIN) return Duracao(INT64_MIN);
  return Duracao(static_cast<int64_t>(ns));
}

Tempo AgoraLocal() { return EmLocal(plataforma::Atual().RelogioUTC()); }

Tempo EmLocal(Instante instante) { return Tempo::De(instante, plataforma::Atual().DeslocamentoLocal(instante)); }

Tempo EmUTC(Instante instante) { return Tempo::De(instante, 0); }

namespace {

std::string Formatar(const Tempo& t, bool fracao) {
  // Dias e segundos em separado: o tempo zero (ano 1) não cabe em nanossegundos.
  int64_t local = t.segundos + t.deslocamento;
  // Floor division puts instants before 1970 on the previous day: local -1 gives nd -1 and a
  // remainder of 86399 seconds, which is 23:59:59.
  int64_t nd = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
  sys_days dia{days(nd)};
  year_month_day ymd(dia);
  nanoseconds resto = seconds(local - nd * 86400) + nanoseconds(t.nanos);
  auto h = duration_cast<hours>(resto);
  resto -= h;
  auto m = duration_cast<minutes>(resto);
  resto -= m;
  auto s = duration_cast<seconds>(resto);
  resto -= s;
  std::string r = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), h.count(),
                              m.count(), s.count());
  if (fracao && resto.count() > 0) {
    // The nine digits are trimmed of trailing zeros, so 500000000 nanos prints as ".5".
    std::string f = fmt::format("{:09d}", resto.count());
    while (!f.empty() && f.back() == '0') f.pop_back();
    r += "." + f;
  }
  if (t.deslocamento == 0) return r + "Z";
  int32_t d = t.deslocamento;
  char sinal = d < 0 ? '-' : '+';
  if (d < 0) d = -d;
  // Minutes come from the seconds left over after whole hours, and leftover seconds are dropped:
  // -10800 gives "-03:00".
  return r + fmt::format("{}{:02d}:{:02d}", sinal, d / 3600, (d / 60) % 60);
}

bool Digitos(std::string_view s, size_t pos, size_t n, int& valor) {
  if (pos + n > s.size()) return false;
  valor = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    valor = valor * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::string FormatarRFC3339Nano(const Tempo& t) { return Formatar(t, true); }
std::string FormatarRFC3339(const Tempo& t) { return Formatar(t, false); }

Resultado<Tempo> LerRFC3339(std::string_view s) {
  auto ruim = [&] { return Falha(NovoErro(fmt::format("tempo inválido: \"{}\"", s))); };
  int ano, mes, dia, h, m, seg;
  // The size test makes every index up to 19 safe to read: 19 fixed characters plus at least a
  // zone letter.
  if (!Digitos(s, 0, 4, ano) || s.size() < 20 || s[4] != '-' || !Digitos(s, 5, 2, mes) || s[7] != '-' ||
      !Digitos(s, 8, 2, dia) || (s[10] != 'T' && s[10] != 't') || !Digitos(s, 11, 2, h) || s[13] != ':' ||
      !Digitos(s, 14, 2, m) || s[16] != ':' || !Digitos(s, 17, 2, seg))
    return ruim();
  year_month_day ymd{year(ano), month(static_cast<unsigned>(mes)), day(static_cast<unsigned>(dia))};
  // ymd.ok() rejects days past the end of the month, such as 2025-02-29. A second value of 60 is
  // rejected.
  if (!ymd.ok() || h > 23 || m > 59 || seg > 59) return ruim();
  size_t i = 19;
  nanoseconds fracao{0};
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t inicio = i;
    int64_t ns = 0;
    int casas = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are consumed but ignored, which truncates rather than rounds.
      if (casas < 9) {
        ns = ns * 10 + (s[i] - '0');
        ++casas;
      }
      ++i;
    }
    if (i == inicio) return ruim();
    // Scales the value to nanoseconds: ".5" reads 5 from one digit and becomes 500000000.
    while (casas < 9) {
      ns *= 10;
      ++casas;
    }
    fracao = nanoseconds(ns);
  }
  int32_t desloc = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int dh, dm;
    if (!Digitos(s, i + 1, 2, dh) || i + 3 >= s.size() || s[i + 3] != ':' || !Digitos(s, i + 4, 2, dm) ||
        dh > 23 || dm > 59)
      return ruim();
    desloc = (dh * 3600 + dm * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return ruim();
  }
  if (i != s.size()) return ruim();
  int64_t local = static_cast<int64_t>(sys_days(ymd).time_since_epoch().count()) * 86400 + h * 3600 + m * 60 + seg;
  // The clock fields are local time, so subtracting the offset gives UTC seconds: 12:00-03:00
  // becomes 15:00 UTC.
  return Tempo{local - desloc, static_cast<int32_t>(fracao.count()), desloc};
}

std::string FormatarDuracao(Duracao d) {
  // Mesma forma do time.Duration do Go.
  int64_t ns = d.count();
  if (ns == 0) return "0s";
  bool neg = ns < 0;
  // Negating ns+1 first keeps INT64_MIN from overflowing, and the magnitude is then completed in
  // unsigned arithmetic.
  uint64_t u = neg ? static_cast<uint64_t>(-(ns + 1)) + 1 : static_cast<uint64_t>(ns);
  std::string r;
  auto fracao = [](uint64_t v, int casas, std::string& saida) {
    // Escreve v com `casas` casas decimais, sem zeros à direita.
    std::string digitos = fmt::format("{}", v);
    // Pads with zeros so at least one integer digit remains: v 5 with 3 places becomes "0005",
    // which prints as "0.005".
    if (static_cast<int>(digitos.size()) <= casas) digitos.insert(0, casas - digitos.size() + 1, '0');
    std::string inteira = digitos.substr(0, digitos.size() - casas);
    std::string frac = digitos.substr(digitos.size() - casas);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    saida = frac.empty() ? inteira : inteira + "." + frac;
  };
  if (u < 1000000000ULL) {
    std::string num;
    if (u < 1000ULL) {
      r = fmt::format("{}ns", u);
    } else if (u < 1000000ULL) {
      fracao(u, 3, num);
      r = num + "µs";
    } else {
      fracao(u, 6, num);
      r = num + "ms";
    }
  } else {
    uint64_t seg_total = u / 1000000000ULL;
    uint64_t resto_ns = u % 1000000000ULL;
    std::string s;
    // Only the seconds below a minute, plus the nanoseconds, go into the fraction: 90.5s gives
    // "30.5", so the result is "1m30.5s".
    fracao(seg_total % 60 * 1000000000ULL + resto_ns, 9, s);
    uint64_t min_total = seg_total / 60;
    if (min_total == 0) {
      r = s + "s";
    } else {
      uint64_t horas = min_total / 60;
      uint64_t minutos = min_total % 60;
      r = horas > 0 ? fmt::format("{}h{}m{}s", horas, minutos, s) : fmt::format("{}m{}s", minutos, s);
    }
  }
  return neg ? "-" + r : r;
}

}  // namespace estacao
