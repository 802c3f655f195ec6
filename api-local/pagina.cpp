// A página para pessoas (só leitura, HTTP simples em 127.0.0.1): as estações com o
// último heartbeat e as capturas, as mais novas primeiro; e o mesmo em JSON em
// /estado.json, para scripts.
#include <fmt/format.h>

#include "nucleo.h"

namespace apilocal {

namespace {

// Escapes the five HTML-special characters. Every value put into the page goes through texto, so
// station-sent text such as errors and folder names appears as text, not markup.
std::string escapar(const std::string& s) {
  std::string o;
  for (char c : s) switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&#39;"; break;
      default: o += c;
    }
  return o;
}

// A missing or null key gives an empty cell; a non-string is dumped as JSON, so fila_pendente 3
// becomes "3".
std::string texto(const Json& j, const char* chave) {
  const Json* v = j.contains(chave) ? &j.at(chave) : nullptr;
  if (!v || v->is_null()) return "";
  return escapar(v->is_string() ? v->get<std::string>() : v->dump());
}

Json estadoJSON(const Nucleo& n) {
  Json estacoes = Json::array();
  for (const auto& e : n.estado->Estacoes()) {
    Json j = EstacaoJSON(e);
    // Revocation status is read from disk for each station at request time.
    j["revogada"] = n.estado->Revogada(e.Codigo);
    estacoes.push_back(std::move(j));
  }
  return Json{{"estacoes", estacoes}, {"capturas", n.capturas->Listar()}};
}

std::string html(const Json& estado) {
  // The page reloads itself every 5 seconds.
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\"><title>API local do Quelvo</title>"
      "<meta http-equiv=\"refresh\" content=\"5\">"
      "<style>body{font-family:sans-serif}table{border-collapse:collapse}td,th{border:1px solid #ccc;"
      "padding:2px 6px;vertical-align:top}code{font-size:85%}</style></head><body>\n"
      "<h1>API local do Quelvo</h1>\n<p><a href=\"/estado.json\">estado.json</a></p>\n"
      "<h2>Estações</h2>\n<table><tr><th>estação</th><th>máquina</th><th>situação</th><th>último heartbeat</th>"
      "<th>versão</th><th>fila</th><th>pasta observada</th><th>último erro</th></tr>\n";
  // Stations appear in the order Estacoes returns them, which is by code.
  for (const auto& e : estado["estacoes"])
    h += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                     texto(e, "codigo"), texto(e, "nome_maquina"), e.value("revogada", false) ? "revogada" : "ativa",
                     texto(e, "ultimo_contato_em"), texto(e, "versao_agente"), texto(e, "fila_pendente"),
                     texto(e, "pasta_observada"), texto(e, "ultimo_erro"));
  h += "</table>\n<h2>Capturas</h2>\n<table><tr><th>captura</th><th>item</th><th>estação</th><th>situação</th>"
       "<th>via</th><th>iniciada</th><th>concluída</th><th>arquivos (tamanho, SHA-256)</th></tr>\n";
  for (const auto& c : estado["capturas"]) {
    std::string arquivos;
    for (const auto& a : c["arquivos"])
      arquivos += fmt::format("{} ({} bytes)<br><code>{}</code><br>", texto(a, "nome"), texto(a, "tamanho"),
                              texto(a, "hash_sha256"));
    std::string situacao = texto(c, "situacao");
    // A non-empty motivo is appended to the status, for example "recusada: reason".
    if (!c.value("motivo", "").empty()) situacao += ": " + texto(c, "motivo");
    h += fmt::format("<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                     texto(c, "id"), texto(c, "item_codigo"), texto(c, "estacao"), situacao, texto(c, "via"),
                     texto(c, "iniciada_em"), texto(c, "concluida_em"), arquivos);
  }
  return h + "</table>\n</body></html>\n";
}

}  // namespace

// Both routes build the same data on each request; the HTML is just a rendering of estado.json.
void RegistrarPagina(httplib::Server& s, Nucleo& n) {
  s.Get("/", [&n](const httplib::Request&, httplib::Response& res) {
    res.set_content(html(estadoJSON(n)), "text/html; charset=utf-8");
  });
  s.Get("/estado.json", [&n](const httplib::Request&, httplib::Response& res) {
    res.set_content(estacao::EscreverJSONIndentado(estadoJSON(n)) + "\n", "application/json");
  });
}

}  // namespace apilocal
