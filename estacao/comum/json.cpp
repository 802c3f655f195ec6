/*
 * Reads and writes the program's JSON on top of nlohmann's ordered_json. The writers dump the tree
 * and then re-escape characters the library leaves raw. LerJSON rejects a leading byte-order mark,
 * bounds bracket nesting with a pre-scan and repairs invalid UTF-8. It then parses without
 * exceptions and parses again with exceptions only to recover the message. LeitorObjeto keeps the
 * parsed object by pointer and looks up each key through Valor. Each typed getter leaves its
 * destination alone for a missing or null value and reports a mismatched type through
 * ErroTipoJSON.
 */
#include "estacao/comum/json.h"

#include <fmt/format.h>

#include "estacao/comum/texto.h"

namespace estacao {

namespace {

// Escapa o que o encoding/json do Go escapa além do que o nlohmann já escapa.
// Esses caracteres só aparecem dentro de textos JSON, então a troca é segura.
std::string EscaparComoGo(const std::string& s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '<') r += "\\u003c";
    else if (c == '>') r += "\\u003e";
    else if (c == '&') r += "\\u0026";
    else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
      r += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      r += c;
    }
  }
  return r;
}

std::string NomeTipo(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // A float carries its dumped value, so 1.5 gives "number 1.5", while an integer reports only
    // "number".
    case Json::value_t::number_float: return "number " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "number";
    default: return "value";
  }
}

}  // namespace

std::string EscreverJSONIndentado(const Json& j) {
  // error_handler_t::replace substitutes invalid UTF-8 in strings instead of throwing, so writing
  // never fails.
  return EscaparComoGo(j.dump(2, ' ', false, Json::error_handler_t::replace));
}

std::string EscreverJSONCompacto(const Json& j) {
  // An indent of -1 selects the compact form, with no spaces or newlines.
  return EscaparComoGo(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Resultado<Json> LerJSON(std::string_view texto) {
  // Como o decodificador do Go: a marca de ordem de bytes não é JSON.
  if (texto.starts_with("\xEF\xBB\xBF"))
    return Falha(NovoErro("invalid character '\xC3\xAF' looking for beginning of value"));
  // O analisador não limita o aninhamento; um arquivo hostil com milhões de "[" não
  // pode derrubar o agente.
  int profundidade = 0;
  bool emTexto = false;
  // The scan counts only brackets outside strings. A backslash inside a string skips the next
  // byte, so an escaped quote does not end the string: ["\"["] reaches depth 1, not 2.
  for (size_t i = 0; i < texto.size(); ++i) {
    char c = texto[i];
    if (emTexto) {
      if (c == '\\') ++i;
      else if (c == '"') emTexto = false;
    } else if (c == '"') {
      emTexto = true;
    } else if (c == '[' || c == '{') {
      if (++profundidade > 10000) return Falha(NovoErro("json: exceeded max depth"));
    } else if (c == ']' || c == '}') {
      --profundidade;
    }
  }
  // Como o Go, bytes fora do UTF-8 dentro de textos viram U+FFFD em vez de recusar o
  // arquivo inteiro (programas no Windows ainda gravam ANSI); fora de textos seguem inválidos.
  const std::string limpo = UTF8Valido(texto);
  // The final false disables exceptions, so a parse error yields a discarded value instead of
  // throwing.
  Json j = Json::parse(limpo.begin(), limpo.end(), nullptr, false);
  if (j.is_discarded()) {
    // Repete com exceções só para ter a mensagem do analisador.
    try {
      Json descartado = Json::parse(limpo.begin(), limpo.end());
      (void)descartado;
    } catch (const Json::exception& e) {
      std::string m = e.what();
      // Strips the library's "[json.exception...] " prefix so that only the parser's own message
      // remains.
      if (auto p = m.find("] "); m.starts_with("[json.exception") && p != std::string::npos) m = m.substr(p + 2);
      return Falha(NovoErro(UTF8Valido(m)));
    }
    // Reached only if the second parse succeeds where the first one failed.
    return Falha(NovoErro("json inválido"));
  }
  return j;
}

Erro ErroTipoJSON(const Json& valor, std::string_view tipo, std::string_view chave, std::string_view esperado) {
  return NovoErro(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", NomeTipo(valor), tipo, chave,
                              esperado));
}

Resultado<LeitorObjeto> LeitorObjeto::De(const Json& j, std::string tipo) {
  LeitorObjeto l;
  l.tipo_ = std::move(tipo);
  // A null value gives a reader with no object, so every getter finds nothing and leaves its
  // destination untouched.
  if (j.is_null()) return l;
  if (!j.is_object())
    return Falha(NovoErro(fmt::format("json: cannot unmarshal {} into value of type {}", NomeTipo(j), l.tipo_)));
  // Only the address of j is kept, so j must outlive the reader and every getter call made on it.
  l.obj_ = &j;
  return l;
}

const Json* LeitorObjeto::Valor(std::string_view chave) const {
  if (!obj_) return nullptr;
  const Json* achado = nullptr;
  // An exact match returns at once. Otherwise achado is overwritten on each case-insensitive
  // match, so the last one wins: with keys "Nome" then "NOME", a lookup of "nome" returns the
  // value of "NOME".
  for (auto it = obj_->begin(); it != obj_->end(); ++it) {
    if (it.key() == chave) return &it.value();
    if (IgualSemCaixaASCII(it.key(), chave)) achado = &it.value();
  }
  return achado;
}

Erro LeitorObjeto::Texto(std::string_view chave, std::string& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return ErroTipoJSON(*v, tipo_, chave, "string");
  destino = v->get<std::string>();
  return {};
}

Erro LeitorObjeto::Inteiro(std::string_view chave, int64_t& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  // Unsigned values above INT64_MAX, such as 18446744073709551615, are rejected. A float such as
  // 3.0 fails is_number_integer and is rejected as well.
  if (v->is_number_integer() && !(v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX))) {
    destino = v->get<int64_t>();
    return {};
  }
  return ErroTipoJSON(*v, tipo_, chave, "int64");
}

Erro LeitorObjeto::Inteiro32(std::string_view chave, int32_t& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  int64_t x = 0;
  // Reuses Inteiro for the type check, but reports every failure with the int32 name, including an
  // in-range int64 such as 3000000000.
  if (Inteiro(chave, x) || x < INT32_MIN || x > INT32_MAX) return ErroTipoJSON(*v, tipo_, chave, "int32");
  destino = static_cast<int32_t>(x);
  return {};
}

Erro LeitorObjeto::Booleano(std::string_view chave, bool& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_boolean()) return ErroTipoJSON(*v, tipo_, chave, "bool");
  destino = v->get<bool>();
  return {};
}

Erro LeitorObjeto::BooleanoOpcional(std::string_view chave, std::optional<bool>& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_boolean()) return ErroTipoJSON(*v, tipo_, chave, "bool");
  // destino becomes engaged, so a present false can be told apart from an absent key.
  destino = v->get<bool>();
  return {};
}

Erro LeitorObjeto::ListaTextos(std::string_view chave, std::vector<std::string>& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_array()) return ErroTipoJSON(*v, tipo_, chave, "[]string");
  std::vector<std::string> r;
  for (const Json& e : *v) {
    // A null element becomes an empty string in its place, so the array positions are kept.
    if (e.is_null()) {
      r.emplace_back();
      continue;
    }
    if (!e.is_string()) return ErroTipoJSON(e, tipo_, chave, "string");
    r.push_back(e.get<std::string>());
  }
  // Results are built in a local first, so a type error in any element leaves destino unchanged.
  destino = std::move(r);
  return {};
}

Erro LeitorObjeto::MapaTextos(std::string_view chave, std::map<std::string, std::string>& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_object()) return ErroTipoJSON(*v, tipo_, chave, "map[string]string");
  std::map<std::string, std::string> r;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_null()) {
      // operator[] inserts the key with an empty value.
      r[it.key()];
      continue;
    }
    if (!it.value().is_string()) return ErroTipoJSON(it.value(), tipo_, chave, "string");
    r[it.key()] = it.value().get<std::string>();
  }
  destino = std::move(r);
  return {};
}

Erro LeitorObjeto::MapaBooleanos(std::string_view chave, std::map<std::string, bool>& destino) const {
  const Json* v = Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_object()) return ErroTipoJSON(*v, tipo_, chave, "map[string]bool");
  std::map<std::string, bool> r;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_null()) {
      r[it.key()];
      continue;
    }
    if (!it.value().is_boolean()) return ErroTipoJSON(it.value(), tipo_, chave, "bool");
    r[it.key()] = it.value().get<bool>();
  }
  destino = std::move(r);
  return {};
}

}  // namespace estacao
