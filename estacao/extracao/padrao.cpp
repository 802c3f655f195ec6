// Compilação dos padrões de nome: expressões "re:" e modelos com {codigo}.
#include <fmt/format.h>

#include "estacao/comum/texto.h"
#include "estacao/extracao/extrator.h"
#include "estacao/extracao/regex.h"

namespace estacao {
namespace {

constexpr std::string_view kPrefixoRE = "re:";
constexpr std::string_view kMarcador = "{codigo}";

// Caracteres com sentido numa expressão RE2 (os mesmos do QuoteMeta do Go).
bool Especial(char c) { return std::string_view("\\.+*?()|[]{}^$").find(c) != std::string_view::npos; }

size_t Contar(std::string_view texto, std::string_view parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string_view::npos; p = texto.find(parte, p + parte.size())) ++n;
  return n;
}

// O modelo vira "(?i)^...$", byte a byte: bytes fora do ASCII passam como estão.
std::string Traduzir(std::string_view modelo, std::string_view formato) {
  std::string re = "(?i)^";
  for (size_t i = 0; i < modelo.size();) {
    if (modelo.substr(i, kMarcador.size()) == kMarcador) {
      re += "(?P<codigo>";
      re += formato;
      re += ")";
      i += kMarcador.size();
      continue;
    }
    char c = modelo[i++];
    if (c == '*') {
      re += ".*";
    } else if (c == '?') {
      re += ".";
    } else {
      if (Especial(c)) re += '\\';
      re += c;
    }
  }
  re += "$";
  return re;
}

}  // namespace

Resultado<std::shared_ptr<const re2::RE2>> compilarPadrao(const std::string& padrao, const std::string& formato) {
  if (padrao.starts_with(kPrefixoRE)) {
    auto re = extracao::Compilar(padrao.substr(kPrefixoRE.size()));
    if (!re) return Falha(Envolver(fmt::format("padrão {} inválido", Aspas(padrao)), re.error()));
    if (extracao::GrupoCodigo(**re) < 0)
      return Falha(NovoErro(fmt::format("padrão {} sem o grupo (?P<codigo>...)", Aspas(padrao))));
    return re;
  }
  if (Contar(padrao, kMarcador) != 1)
    return Falha(NovoErro(
        fmt::format("padrão {} precisa ter {{codigo}} uma vez (ex.: {{codigo}}_*.pdf)", Aspas(padrao))));
  return extracao::Compilar(Traduzir(padrao, formato));
}

}  // namespace estacao
