// O registro de envio em JSON: chaves na ordem do formato, vazios omitidos onde o formato
// manda, listas e mapas vazios como null (como o Go escreve fatias e mapas nulos).
#include <fmt/format.h>

#include "estacao/comum/json.h"
#include "estacao/fila/fila.h"

namespace estacao {
namespace {

// ---- escrita ----

Json tempoJson(const Tempo& t) { return FormatarRFC3339Nano(t); }

Json arquivoJson(const ArquivoEnvio& a) {
  Json j = Json::object();
  j["nome"] = a.Nome;
  j["origem"] = a.Origem;
  j["caminho"] = a.Caminho;
  if (!a.Formato.empty()) j["formato"] = a.Formato;
  if (a.Tamanho != 0) j["tamanho"] = a.Tamanho;
  if (!a.SHA256.empty()) j["sha256"] = a.SHA256;
  if (a.Ordem != 0) j["ordem"] = a.Ordem;
  return j;
}

Json arquivosJson(const std::vector<ArquivoEnvio>& lista) {
  if (lista.empty()) return nullptr;
  Json j = Json::array();
  for (const auto& a : lista) j.push_back(arquivoJson(a));
  return j;
}

Json diretoJson(const UploadDireto& d) {
  Json j = Json::object();
  j["captura_id"] = d.CapturaID;
  j["expira_em"] = tempoJson(d.ExpiraEm);
  Json urls = nullptr;
  for (const auto& [nome, u] : d.URLs) {
    Json ju = Json::object();
    ju["url"] = u.URL;
    if (!u.Cabecalhos.empty()) ju["cabecalhos"] = u.Cabecalhos;
    urls[nome] = std::move(ju);
  }
  j["urls"] = std::move(urls);
  Json enviados = nullptr;
  for (const auto& [nome, ok] : d.Enviados) enviados[nome] = ok;
  j["enviados"] = std::move(enviados);
  return j;
}

// ---- leitura ----

Erro lerTempo(const LeitorObjeto& l, std::string_view tipo, std::string_view chave, Tempo& destino) {
  const Json* v = l.Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_string()) return ErroTipoJSON(*v, tipo, chave, "time.Time");
  auto t = LerRFC3339(v->get_ref<const std::string&>());
  if (!t) return t.error();
  destino = *t;
  return {};
}

Resultado<ArquivoEnvio> lerArquivo(const Json& j, const std::string& tipo) {
  auto l = LeitorObjeto::De(j, tipo);
  if (!l) return Falha(l.error());
  ArquivoEnvio a;
  for (Erro e : {l->Texto("nome", a.Nome), l->Texto("origem", a.Origem), l->Texto("caminho", a.Caminho),
                 l->Texto("formato", a.Formato), l->Inteiro("tamanho", a.Tamanho), l->Texto("sha256", a.SHA256),
                 l->Inteiro32("ordem", a.Ordem)})
    if (e) return Falha(e);
  return a;
}

Erro lerArquivos(const LeitorObjeto& l, std::string_view chave, std::vector<ArquivoEnvio>& destino) {
  const Json* v = l.Valor(chave);
  if (!v || v->is_null()) return {};
  if (!v->is_array()) return ErroTipoJSON(*v, "Envio", chave, "[]ArquivoEnvio");
  std::vector<ArquivoEnvio> r;
  for (const Json& item : *v) {
    auto a = lerArquivo(item, fmt::format("Envio.{}", chave));
    if (!a) return a.error();
    r.push_back(std::move(*a));
  }
  destino = std::move(r);
  return {};
}

Erro lerURLs(const LeitorObjeto& l, std::map<std::string, URLUpload>& destino) {
  const Json* v = l.Valor("urls");
  if (!v || v->is_null()) return {};
  if (!v->is_object()) return ErroTipoJSON(*v, "Envio.direto", "urls", "map[string]URLUpload");
  std::map<std::string, URLUpload> r;
  for (auto it = v->begin(); it != v->end(); ++it) {
    auto lu = LeitorObjeto::De(it.value(), "Envio.direto.urls");
    if (!lu) return lu.error();
    URLUpload u;
    if (Erro e = lu->Texto("url", u.URL)) return e;
    if (Erro e = lu->MapaTextos("cabecalhos", u.Cabecalhos)) return e;
    r[it.key()] = std::move(u);
  }
  destino = std::move(r);
  return {};
}

Erro lerDireto(const LeitorObjeto& l, std::optional<UploadDireto>& destino) {
  const Json* v = l.Valor("direto");
  if (!v || v->is_null()) return {};
  auto ld = LeitorObjeto::De(*v, "Envio.direto");
  if (!ld) return ld.error();
  UploadDireto d;
  for (Erro e : {ld->Texto("captura_id", d.CapturaID), lerTempo(*ld, "Envio.direto", "expira_em", d.ExpiraEm),
                 lerURLs(*ld, d.URLs), ld->MapaBooleanos("enviados", d.Enviados)})
    if (e) return e;
  destino = std::move(d);
  return {};
}

}  // namespace

std::string CodificarEnvio(const Envio& e) {
  Json j = Json::object();
  j["id"] = e.ID;
  j["item_codigo"] = e.ItemCodigo;
  j["codigo_lido_de"] = e.CodigoLidoDe;
  if (!e.Operador.empty()) j["operador"] = e.Operador;
  if (!e.SoftwareCaptura.empty()) j["software_captura"] = e.SoftwareCaptura;
  j["arquivos"] = arquivosJson(e.Arquivos);
  if (!e.Anexos.empty()) j["anexos"] = arquivosJson(e.Anexos);
  j["situacao"] = e.Situacao;
  j["tentativas"] = e.Tentativas;
  j["proxima_em"] = tempoJson(e.ProximaEm);
  if (!e.UltimoErro.empty()) j["ultimo_erro"] = e.UltimoErro;
  j["criado_em"] = tempoJson(e.CriadoEm);
  if (e.Conferido) j["conferido"] = true;
  if (e.Direto) j["direto"] = diretoJson(*e.Direto);
  if (!e.CapturaID.empty()) j["captura_id"] = e.CapturaID;
  return EscreverJSONIndentado(j);
}

Resultado<Envio> DecodificarEnvio(std::string_view texto) {
  auto j = LerJSON(texto);
  if (!j) return Falha(j.error());
  auto l = LeitorObjeto::De(*j, "Envio");
  if (!l) return Falha(l.error());
  Envio e;
  for (Erro erro : {l->Texto("id", e.ID), l->Texto("item_codigo", e.ItemCodigo),
                    l->Texto("codigo_lido_de", e.CodigoLidoDe), l->Texto("operador", e.Operador),
                    l->Texto("software_captura", e.SoftwareCaptura), lerArquivos(*l, "arquivos", e.Arquivos),
                    lerArquivos(*l, "anexos", e.Anexos), l->Texto("situacao", e.Situacao),
                    l->Inteiro32("tentativas", e.Tentativas), lerTempo(*l, "Envio", "proxima_em", e.ProximaEm),
                    l->Texto("ultimo_erro", e.UltimoErro), lerTempo(*l, "Envio", "criado_em", e.CriadoEm),
                    l->Booleano("conferido", e.Conferido), lerDireto(*l, e.Direto),
                    l->Texto("captura_id", e.CapturaID)})
    if (erro) return Falha(erro);
  return e;
}

}  // namespace estacao
