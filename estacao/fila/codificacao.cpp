// O registro de envio em JSON: chaves na ordem do formato, vazios omitidos onde o formato
// manda, listas e mapas vazios como null (como o Go escreve fatias e mapas nulos). Cada
// tipo tem uma lista de campos que serve tanto para gravar quanto para ler.
#include <fmt/format.h>

#include <functional>
#include <type_traits>
#include <vector>

#include "estacao/comum/json.h"
#include "estacao/fila/fila.h"

namespace estacao {
namespace {

// Um campo de um registro: a chave, como gravá-lo (ou deixá-lo de fora, quando o formato o
// omite vazio) e como lê-lo. Cada tipo gravado tem uma lista destas, na ordem do arquivo;
// gravar e ler percorrem a mesma lista.
template <class R>
struct Campo {
  // chave is the key. gravar writes the value into the object or skips it. ler fills the record
  // from the object and returns any type error.
  const char* chave;
  std::function<void(const R&, Json&)> gravar;
  std::function<Erro(const LeitorObjeto&, R&)> ler;
};

// Escrito always writes the key; Omitido leaves it out when the value is empty or zero.
enum Vazio { Escrito, Omitido };

// The lambdas capture k, m and v by value, so the key pointer must outlive the Campo, which the
// string literals used here do.
template <class R>
Campo<R> texto(const char* k, std::string R::*m, Vazio v = Escrito) {
  return {k, [=](const R& r, Json& j) { if (v == Escrito || !(r.*m).empty()) j[k] = r.*m; },
          [=](const LeitorObjeto& l, R& r) { return l.Texto(k, r.*m); }};
}

template <class R, class I>
Campo<R> inteiro(const char* k, I R::*m, Vazio v = Escrito) {
  return {k, [=](const R& r, Json& j) { if (v == Escrito || r.*m != 0) j[k] = r.*m; },
          [=](const LeitorObjeto& l, R& r) {
            if constexpr (std::is_same_v<I, int32_t>) return l.Inteiro32(k, r.*m);
            else return l.Inteiro(k, r.*m);
          }};
}

// Tempos em RFC 3339 com a fração que tiverem; o tempo zero também é escrito.
template <class R>
Campo<R> tempo(const char* tipo, const char* k, Tempo R::*m) {
  // The value is always written, even the zero time. On reading, a missing or null key leaves the
  // member unchanged, a non-string is a type error naming tipo and the key, and a malformed
  // timestamp returns the parser's error.
  return {k, [=](const R& r, Json& j) { j[k] = FormatarRFC3339Nano(r.*m); },
          [=](const LeitorObjeto& l, R& r) -> Erro {
            const Json* v = l.Valor(k);
            if (!v || v->is_null()) return {};
            if (!v->is_string()) return ErroTipoJSON(*v, tipo, k, "time.Time");
            auto t = LerRFC3339(v->get_ref<const std::string&>());
            if (!t) return t.error();
            r.*m = *t;
            return {};
          }};
}

// Runs each writer in list order over a fresh object, so the list fixes the insertion order of the
// keys.
template <class R>
Json gravarCampos(const std::vector<Campo<R>>& campos, const R& r) {
  Json j = Json::object();
  for (const auto& c : campos) c.gravar(r, j);
  return j;
}

// Stops at the first failing field in list order, unlike DecodificarConfig, which picks the
// earliest in the text. A non-object input is rejected by LeitorObjeto::De with tipo naming the
// context.
template <class R>
Resultado<R> lerCampos(const std::vector<Campo<R>>& campos, const Json& j, const std::string& tipo) {
  auto l = LeitorObjeto::De(j, tipo);
  if (!l) return Falha(l.error());
  R r;
  for (const auto& c : campos)
    if (Erro e = c.ler(*l, r)) return Falha(e);
  return r;
}

// Built once on first call and shared by both file lists of an Envio. formato, tamanho, sha256 and
// ordem are dropped when empty or zero, so an ordem of 0 is not written.
const std::vector<Campo<ArquivoEnvio>>& camposArquivo() {
  static const std::vector<Campo<ArquivoEnvio>> campos = {
      texto("nome", &ArquivoEnvio::Nome),
      texto("origem", &ArquivoEnvio::Origem),
      texto("caminho", &ArquivoEnvio::Caminho),
      texto("formato", &ArquivoEnvio::Formato, Omitido),
      inteiro("tamanho", &ArquivoEnvio::Tamanho, Omitido),
      texto("sha256", &ArquivoEnvio::SHA256, Omitido),
      inteiro("ordem", &ArquivoEnvio::Ordem, Omitido),
  };
  return campos;
}

// Listas de arquivos: vazia é null (como o Go escreve uma fatia nula), ou fica de fora.
Campo<Envio> arquivos(const char* k, std::vector<ArquivoEnvio> Envio::*m, Vazio v) {
  // Writing starts from null and appends, so an empty list with Escrito becomes null rather than
  // []; with Omitido it is left out. Reading treats a missing or null key as leaving the member
  // unchanged, rejects non-arrays, and builds the whole list before assigning, so a bad element
  // leaves e untouched.
  return {k,
          [=](const Envio& e, Json& j) {
            const auto& lista = e.*m;
            if (v == Omitido && lista.empty()) return;
            Json a = nullptr;
            for (const auto& arq : lista) a.push_back(gravarCampos(camposArquivo(), arq));
            j[k] = std::move(a);
          },
          [=](const LeitorObjeto& l, Envio& e) -> Erro {
            const Json* valor = l.Valor(k);
            if (!valor || valor->is_null()) return {};
            if (!valor->is_array()) return ErroTipoJSON(*valor, "Envio", k, "[]ArquivoEnvio");
            std::vector<ArquivoEnvio> r;
            for (const Json& item : *valor) {
              // Element errors carry the context "Envio.<key>", e.g. "Envio.anexos" for an
              // attachment.
              auto a = lerCampos(camposArquivo(), item, fmt::format("Envio.{}", k));
              if (!a) return a.error();
              r.push_back(std::move(*a));
            }
            e.*m = std::move(r);
            return {};
          }};
}

// cabecalhos is written only when it has entries and read as a map of strings.
const std::vector<Campo<URLUpload>>& camposURL() {
  static const std::vector<Campo<URLUpload>> campos = {
      texto("url", &URLUpload::URL),
      {"cabecalhos",
       [](const URLUpload& u, Json& j) { if (!u.Cabecalhos.empty()) j["cabecalhos"] = u.Cabecalhos; },
       [](const LeitorObjeto& l, URLUpload& u) { return l.MapaTextos("cabecalhos", u.Cabecalhos); }},
  };
  return campos;
}

const std::vector<Campo<UploadDireto>>& camposDireto() {
  static const std::vector<Campo<UploadDireto>> campos = {
      texto("captura_id", &UploadDireto::CapturaID),
      tempo("Envio.direto", "expira_em", &UploadDireto::ExpiraEm),
      {"urls",
       [](const UploadDireto& d, Json& j) {
         // Starting from null means an empty URLs map is written as null. The first assignment by
         // name turns the value into an object.
         Json urls = nullptr;
         for (const auto& [nome, u] : d.URLs) urls[nome] = gravarCampos(camposURL(), u);
         j["urls"] = std::move(urls);
       },
       [](const LeitorObjeto& l, UploadDireto& d) -> Erro {
         const Json* v = l.Valor("urls");
         if (!v || v->is_null()) return {};
         if (!v->is_object()) return ErroTipoJSON(*v, "Envio.direto", "urls", "map[string]URLUpload");
         std::map<std::string, URLUpload> r;
         // Each entry is decoded under "Envio.direto.urls". The map is assigned only after every
         // entry decodes, so a failure leaves d.URLs unchanged.
         for (auto it = v->begin(); it != v->end(); ++it) {
           auto u = lerCampos(camposURL(), it.value(), "Envio.direto.urls");
           if (!u) return u.error();
           r[it.key()] = std::move(*u);
         }
         d.URLs = std::move(r);
         return {};
       }},
      {"enviados",
       [](const UploadDireto& d, Json& j) {
         // Same null-for-empty rule as urls, with each name mapped to its boolean.
         Json enviados = nullptr;
         for (const auto& [nome, ok] : d.Enviados) enviados[nome] = ok;
         j["enviados"] = std::move(enviados);
       },
       [](const LeitorObjeto& l, UploadDireto& d) { return l.MapaBooleanos("enviados", d.Enviados); }},
  };
  return campos;
}

// Key order of a stored Envio. arquivos is always written, as null when empty, while anexos is
// left out when empty.
const std::vector<Campo<Envio>>& camposEnvio() {
  static const std::vector<Campo<Envio>> campos = {
      texto("id", &Envio::ID),
      texto("item_codigo", &Envio::ItemCodigo),
      texto("codigo_lido_de", &Envio::CodigoLidoDe),
      texto("operador", &Envio::Operador, Omitido),
      texto("software_captura", &Envio::SoftwareCaptura, Omitido),
      arquivos("arquivos", &Envio::Arquivos, Escrito),
      arquivos("anexos", &Envio::Anexos, Omitido),
      texto("situacao", &Envio::Situacao),
      inteiro("tentativas", &Envio::Tentativas),
      tempo("Envio", "proxima_em", &Envio::ProximaEm),
      texto("ultimo_erro", &Envio::UltimoErro, Omitido),
      tempo("Envio", "criado_em", &Envio::CriadoEm),
      {"conferido", [](const Envio& e, Json& j) { if (e.Conferido) j["conferido"] = true; },
       [](const LeitorObjeto& l, Envio& e) { return l.Booleano("conferido", e.Conferido); }},
      {"direto", [](const Envio& e, Json& j) { if (e.Direto) j["direto"] = gravarCampos(camposDireto(), *e.Direto); },
       [](const LeitorObjeto& l, Envio& e) -> Erro {
         // Only a present, non-null direto is decoded. A field error inside it fails the whole
         // Envio, and a missing key leaves Direto at its default.
         const Json* v = l.Valor("direto");
         if (!v || v->is_null()) return {};
         auto d = lerCampos(camposDireto(), *v, "Envio.direto");
         if (!d) return d.error();
         e.Direto = std::move(*d);
         return {};
       }},
      texto("captura_id", &Envio::CapturaID, Omitido),
  };
  return campos;
}

}  // namespace

// Unlike CodificarConfig, no trailing newline is appended here.
std::string CodificarEnvio(const Envio& e) { return EscreverJSONIndentado(gravarCampos(camposEnvio(), e)); }

// A parse error returns before any field is read. A document that is not an object is rejected
// with the context "Envio".
Resultado<Envio> DecodificarEnvio(std::string_view texto) {
  auto j = LerJSON(texto);
  if (!j) return Falha(j.error());
  return lerCampos(camposEnvio(), *j, "Envio");
}

}  // namespace estacao
