// O logger e o formato de cada registro: JSON (o log do agente) ou texto simples.
// Os formatos seguem os do log/slog do Go, para que as ferramentas de quem lê os logs
// das estações não precisem distinguir versões do agente.
#include "estacao/host/log.h"

#include <fmt/format.h>

#include <climits>

#include "estacao/comum/texto.h"

namespace estacao {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Texto JSON com só os escapes que o JSON exige, mais U+2028/U+2029; sem escapes de HTML.
// Bytes que não formam UTF-8 saem como \ufffd.
void anexarTextoJSON(std::string& r, std::string_view s) {
  r += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': r += "\\\""; break;
        case '\\': r += "\\\\"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\t': r += "\\t"; break;
        default:
          if (b < 0x20) {
            r += "\\u00";
            r += kHex[b >> 4];
            r += kHex[b & 0xF];
          } else {
            r += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    auto [runa, n] = LerRuna(s, i);
    if (runa == 0xFFFD && n == 1) r += "\\ufffd";
    else if (runa == 0x2028) r += "\\u2028";
    else if (runa == 0x2029) r += "\\u2029";
    else r.append(s.substr(i, n));
    i += n;
  }
  r += '"';
}

std::string nomeNivel(Nivel n) {
  switch (n) {
    case Nivel::Debug: return "DEBUG";
    case Nivel::Info: return "INFO";
    case Nivel::Warn: return "WARN";
    case Nivel::Error: return "ERROR";
  }
  return "INFO";
}

void anexarValorJSON(std::string& r, const ValorLog& v) {
  if (auto s = std::get_if<std::string>(&v)) anexarTextoJSON(r, *s);
  else if (auto i = std::get_if<int64_t>(&v)) r += std::to_string(*i);
  else if (auto b = std::get_if<bool>(&v)) r += *b ? "true" : "false";
  else if (auto e = std::get_if<Erro>(&v)) *e ? anexarTextoJSON(r, e->Texto()) : void(r += "null");
  else if (auto t = std::get_if<Tempo>(&v)) anexarTextoJSON(r, FormatarRFC3339Nano(*t));
}

// Forma de texto: aspas (como %q) só quando o valor é vazio ou tem branco, '=', aspas,
// caractere de controle ou não imprimível.
bool precisaAspas(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b <= ' ' || b == '=' || b == '"') return true;
      ++i;
      continue;
    }
    auto [runa, n] = LerRuna(s, i);
    if (runa == 0xFFFD || !Imprimivel(runa)) return true;
    i += n;
  }
  return false;
}

void anexarTextoSimples(std::string& r, std::string_view s) {
  if (precisaAspas(s)) r += Aspas(s);
  else r += s;
}

// Hora com milissegundos (truncados), sempre três dígitos.
std::string horaMilissegundos(const Tempo& t) {
  std::string base = FormatarRFC3339(t);  // "2006-01-02T15:04:05" + zona
  return base.substr(0, 19) + fmt::format(".{:03d}", t.nanos / 1000000) + base.substr(19);
}

void anexarValorTexto(std::string& r, const ValorLog& v) {
  if (auto s = std::get_if<std::string>(&v)) anexarTextoSimples(r, *s);
  else if (auto i = std::get_if<int64_t>(&v)) r += std::to_string(*i);
  else if (auto b = std::get_if<bool>(&v)) r += *b ? "true" : "false";
  else if (auto e = std::get_if<Erro>(&v)) *e ? anexarTextoSimples(r, e->Texto()) : void(r += "<nil>");
  else if (auto t = std::get_if<Tempo>(&v)) r += horaMilissegundos(*t);
}

std::string linhaTexto(const Tempo& quando, Nivel n, std::string_view msg, const std::vector<Atributo>& attrs) {
  std::string r = "time=" + horaMilissegundos(quando) + " level=" + nomeNivel(n) + " msg=";
  anexarTextoSimples(r, msg);
  for (const Atributo& a : attrs) {
    r += ' ';
    anexarTextoSimples(r, a.chave);
    r += '=';
    anexarValorTexto(r, a.valor);
  }
  return r + "\n";
}

// Número com sinal como o strconv.Atoi aceita: sinal opcional e dígitos decimais.
std::optional<int64_t> lerInteiro(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negativo = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (uint64_t(INT64_MAX) + 1 - (c - '0')) / 10) return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  if (!negativo && v > uint64_t(INT64_MAX)) return std::nullopt;
  return negativo ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

}  // namespace

std::string LinhaJSON(const Tempo& quando, Nivel n, std::string_view msg, const std::vector<Atributo>& attrs) {
  std::string r = "{\"time\":";
  anexarTextoJSON(r, FormatarRFC3339Nano(quando));
  r += ",\"level\":\"" + nomeNivel(n) + "\",\"msg\":";
  anexarTextoJSON(r, msg);
  for (const Atributo& a : attrs) {
    r += ',';
    anexarTextoJSON(r, a.chave);
    r += ':';
    anexarValorJSON(r, a.valor);
  }
  return r + "}\n";
}

int NivelDeTexto(std::string_view texto) {
  std::string_view nome = texto;
  int64_t deslocamento = 0;
  if (size_t p = texto.find_first_of("+-"); p != std::string_view::npos) {
    nome = texto.substr(0, p);
    auto d = lerInteiro(texto.substr(p));
    if (!d) return static_cast<int>(Nivel::Info);
    deslocamento = *d;
  }
  // A letra ı (i sem ponto) vira I em maiúscula, como no strings.ToUpper do Go.
  std::string maiusculo;
  for (size_t i = 0; i < nome.size(); ++i) {
    if (nome.substr(i, 2) == "\xC4\xB1") {
      maiusculo += 'I';
      ++i;
    } else {
      maiusculo += nome[i];
    }
  }
  maiusculo = MaiusculasASCII(maiusculo);
  int64_t base;
  if (maiusculo == "DEBUG") base = static_cast<int>(Nivel::Debug);
  else if (maiusculo == "INFO") base = static_cast<int>(Nivel::Info);
  else if (maiusculo == "WARN") base = static_cast<int>(Nivel::Warn);
  else if (maiusculo == "ERROR") base = static_cast<int>(Nivel::Error);
  else return static_cast<int>(Nivel::Info);
  if (deslocamento > INT_MAX - base) return INT_MAX;
  if (deslocamento < INT_MIN - base) return INT_MIN;
  return static_cast<int>(base + deslocamento);
}

Logger::Logger(std::shared_ptr<SaidaLog> saida, int nivelMinimo, Formato formato)
    : saida_(std::move(saida)), nivelMinimo_(nivelMinimo), formato_(formato) {}

void Logger::Log(Nivel n, std::string_view msg, const std::vector<Atributo>& attrs) {
  if (!Habilitado(n)) return;
  Tempo agora = AgoraLocal();
  std::string linha = formato_ == Formato::JSON ? LinhaJSON(agora, n, msg, attrs) : linhaTexto(agora, n, msg, attrs);
  // Um registro por vez e numa só escrita; falhas do destino não têm a quem ser relatadas.
  std::lock_guard<std::mutex> g(mu_);
  (void)saida_->Escrever(linha);
}

Erro SaidaMemoria::Escrever(std::string_view registro) {
  std::lock_guard<std::mutex> g(mu_);
  registros_.emplace_back(registro);
  return {};
}

std::vector<std::string> SaidaMemoria::Registros() const {
  std::lock_guard<std::mutex> g(mu_);
  return registros_;
}

}  // namespace estacao
