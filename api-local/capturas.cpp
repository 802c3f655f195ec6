/*
 * Stores and checks captures on disk, one directory per capture id under pasta_. Abrir validates
 * an announcement, checks the item, derives the id from station and key, and either returns the
 * existing capture or writes anuncio.json. Receber hands out a Recebimento that writes one
 * announced file to a temporary file and renames it on Confirmar. Concluir hashes every stored
 * file against the announcement and writes resultado.json, and RegistrarRecusa records a refusal
 * there. Callers serialise work on one capture through Travar, while Achar and Listar rebuild
 * state from the JSON files alone.
 */
#include "capturas.h"

#include "certificados.h"

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>
#include <google/protobuf/util/time_util.h>
#include <openssl/sha.h>
#include <re2/re2.h>

#include <algorithm>
#include <set>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/texto.h"
#include "estacao/comum/tempo.h"

namespace apilocal {

using estacao::Falha;

namespace {

// Upper bound, 16 MiB, on any JSON file this code reads.
constexpr size_t kMaiorJSON = 16 << 20;
// Formats accepted in an announcement; the check is exact and case-sensitive, so "PDF" is refused.
const std::set<std::string> kFormatos{"pdf", "png", "jpeg", "tiff"};

plataforma::Plataforma& P() { return plataforma::Atual(); }

// O nome vira nome de arquivo na pasta da captura: nada de pastas, "..", controles.
bool nomeSeguro(const std::string& n) {
  // Bytes of 0x80 and above pass, so UTF-8 names are allowed; only separators and control
  // characters are refused.
  if (n.empty() || n == "." || n == ".." || n.size() > 255) return false;
  return std::none_of(n.begin(), n.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
}

// Exactly 64 lowercase hex digits. Uppercase is refused because resumo produces lowercase, and
// Concluir compares the two strings directly.
bool hashValido(const std::string& h) {
  return h.size() == 64 && std::all_of(h.begin(), h.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::unexpected<Recusa> invalido(const std::string& msg) {
  return Recusar(CodigoConnect::InvalidArgument, "QLV-LOCAL-ANUNCIO", msg);
}

// Checks run in order and the first failure is returned. A size of zero is accepted; duplicate
// names are refused because both files would land on the same path.
Resposta<std::monostate> conferirAnuncio(const pb::IniciarCapturaRequest& req) {
  if (req.chave_idempotencia().empty()) return invalido("falta a chave de idempotência");
  if (req.arquivos_size() == 0) return invalido("a captura não anuncia nenhum arquivo");
  std::set<std::string> nomes;
  for (const auto& a : req.arquivos()) {
    if (!nomeSeguro(a.nome())) return invalido(fmt::format("nome de arquivo inválido: {}", estacao::Aspas(a.nome())));
    if (!nomes.insert(a.nome()).second) return invalido(fmt::format("arquivo anunciado duas vezes: {}", a.nome()));
    if (!kFormatos.contains(a.formato()))
      return invalido(fmt::format("formato não aceito para {}: {}", a.nome(), estacao::Aspas(a.formato())));
    if (a.tamanho() < 0) return invalido(fmt::format("tamanho negativo para {}", a.nome()));
    if (!hashValido(a.hash_sha256()))
      return invalido(fmt::format("hash_sha256 de {} não é um SHA-256 em hexadecimal minúsculo", a.nome()));
  }
  return std::monostate{};
}

// Compares each announced file by its serialized bytes at the same position, so the same files in
// another order count as different. Other request fields, such as the item code, are not compared.
bool mesmosArquivos(const pb::IniciarCapturaRequest& a, const pb::IniciarCapturaRequest& b) {
  if (a.arquivos_size() != b.arquivos_size()) return false;
  for (int i = 0; i < a.arquivos_size(); ++i)
    if (a.arquivos(i).SerializeAsString() != b.arquivos(i).SerializeAsString()) return false;
  return true;
}

// Read errors are returned unchanged so callers can still test for ErrNaoExiste; only parse errors
// are wrapped with the path.
Resultado<Json> lerJSON(const std::string& caminho) {
  auto t = P().LerArquivo(caminho, kMaiorJSON);
  if (!t) return Falha(t.error());
  auto j = estacao::LerJSON(*t);
  if (!j) return Falha(estacao::Envolver(caminho, j.error()));
  return j;
}

Json comoJSON(const google::protobuf::Message& m) {
  google::protobuf::util::JsonPrintOptions op;
  // Keeps the .proto field names, such as item_codigo and hash_sha256, which Listar and Achar read
  // back from the stored JSON.
  op.preserve_proto_field_names = true;
  std::string s;
  (void)google::protobuf::util::MessageToJsonString(m, &s, op);  // mensagens do próprio esquema sempre se escrevem
  auto j = estacao::LerJSON(s);
  return j ? *j : Json::object();
}

// SHA-256 e tamanho de um arquivo guardado.
Resultado<std::pair<int64_t, std::string>> resumo(const std::string& caminho) {
  // Reads in 64 KiB blocks until Ler returns 0, hashing and counting as it goes. Returns the byte
  // count and the lowercase hex digest.
  auto arq = P().Abrir(caminho);
  if (!arq) return Falha(arq.error());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 16);
  int64_t total = 0;
  for (;;) {
    auto n = (*arq)->Ler(buf.data(), buf.size());
    if (!n) return Falha(n.error());
    if (*n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), *n);
    total += static_cast<int64_t>(*n);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), md, &n);
  return std::pair{total, Hex(md, n)};
}

// An empty text leaves the timestamp unset, and a text that fails to parse is ignored as well.
void pbTempo(const std::string& texto, google::protobuf::Timestamp* t) {
  if (!texto.empty()) (void)google::protobuf::util::TimeUtil::FromString(texto, t);  // texto escrito por nós
}

}  // namespace

// The explicit refusal map wins even over an item in the allowed list. After it comes the allowed
// list, then a full match against FormatoItem. An empty return means the item is accepted.
std::string MotivoRecusaItem(const ConfigLocal& cfg, const std::string& codigo) {
  if (auto it = cfg.ItensRecusados.find(codigo); it != cfg.ItensRecusados.end()) return it->second;
  if (std::find(cfg.Itens.begin(), cfg.Itens.end(), codigo) != cfg.Itens.end()) return {};
  RE2::Options op;
  op.set_log_errors(false);
  // The pattern is compiled on each call. An invalid pattern is skipped quietly and leads to the
  // refusal text.
  RE2 re(cfg.FormatoItem, op);
  if (re.ok() && RE2::FullMatch(codigo, re)) return {};
  return fmt::format("nenhum pedido digital aguarda a captura do item {} nesta unidade", estacao::Aspas(codigo));
}

// --- Recebimento ---

Recebimento::~Recebimento() {
  // arq_ is still set when Confirmar was never called or failed at Sincronizar or Fechar, so those
  // cases also drop the temporary file.
  if (arq_) {
    (void)arq_->Fechar();                 // o temporário vai embora de todo jeito
    (void)P().Remover(temporario_);
  }
}

// The size grows by n before the write result is known.
Erro Recebimento::Escrever(const char* dados, size_t n) {
  tamanho_ += static_cast<int64_t>(n);
  return arq_->Escrever(dados, n);
}

// Sync, then close, then rename, so the destination name appears only once the data has been
// flushed. Rename replaces any earlier file of the same name.
Erro Recebimento::Confirmar() {
  if (Erro e = arq_->Sincronizar()) return e;
  if (Erro e = arq_->Fechar()) return e;
  // From here on the destructor no longer removes the temporary file, so a rename failure has to
  // remove it directly.
  arq_.reset();
  if (Erro e = P().Renomear(temporario_, destino_)) {
    (void)P().Remover(temporario_);  // o erro do rename é o que conta
    return e;
  }
  return {};
}

// --- Capturas ---

std::string Capturas::IdPara(const std::string& estacao, const std::string& chave) {
  // Hashes station and key joined by a newline, so the same pair gives the same id across
  // restarts.
  std::string m = estacao + "\n" + chave;
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(m.data()), m.size(), md);
  // The first 10 digest bytes give 20 hex digits, uppercased, for ids like "CAP-" plus 20
  // characters, which fit the upload route's [A-Z0-9-]+ pattern.
  return "CAP-" + estacao::MaiusculasASCII(Hex(md, 10));
}

// Returns a lock held on a mutex that is owned by the id.
std::unique_lock<std::mutex> Capturas::Travar(const std::string& id) {
  std::shared_ptr<std::mutex> m;
  {
    // mu_ is held only to find or create the map entry, so a thread waiting on one capture does
    // not block others.
    std::lock_guard g(mu_);
    auto& p = travas_[id];
    if (!p) p = std::make_shared<std::mutex>();
    m = p;
  }
  // A trava da captura vive enquanto o mapa existir: o mapa não encolhe.
  return std::unique_lock(*m);
}

// The capture directory is created before anuncio.json, and that file is written atomically last.
// A directory without it is treated as unknown by Achar and skipped by Listar.
Resposta<Aberta> Capturas::Abrir(const ConfigLocal& cfg, const std::string& estacao,
                                 const pb::IniciarCapturaRequest& req) {
  if (auto ok = conferirAnuncio(req); !ok) return std::unexpected(ok.error());
  std::string motivo = MotivoRecusaItem(cfg, req.item_codigo());
  if (!motivo.empty()) return Recusar(CodigoConnect::FailedPrecondition, "QLV-LOCAL-ITEM", motivo);
  std::string id = IdPara(estacao, req.chave_idempotencia());
  // Same key with the same files returns the existing capture, including its Concluida state read
  // from disk; the same key with other files is refused.
  if (auto existente = Achar(estacao, id); existente) {
    if (!mesmosArquivos(existente->Anuncio, req))
      return Recusar(CodigoConnect::FailedPrecondition, "QLV-LOCAL-CHAVE",
                     fmt::format("a chave de idempotência {} já abriu a captura {} com outros arquivos",
                                 req.chave_idempotencia(), id));
    return existente;
  }
  if (Erro e = P().CriarPastas(dir(id) + "/arquivos", 0755)) return Interna(e.Texto());
  Json j{{"id", id},
         {"estacao", estacao},
         {"chave_idempotencia", req.chave_idempotencia()},
         {"iniciada_em", AgoraTexto()},
         {"anuncio", comoJSON(req)}};
  // Stores the station, key, start time and the request as JSON. Achar later parses the "anuncio"
  // part back into the protobuf.
  if (Erro e = estacao::gravarAtomico(dir(id) + "/anuncio.json", estacao::EscreverJSONIndentado(j) + "\n", 0644))
    return Interna(e.Texto());
  return Aberta{id, false, req};
}

// Any captura that cannot be shown to belong to this station comes back as NotFound, so another
// station's id looks the same as an unknown one.
Resposta<Aberta> Capturas::Achar(const std::string& estacao, const std::string& id) const {
  const auto naoAchada = [&] {
    return Recusar(CodigoConnect::NotFound, "QLV-LOCAL-CAPTURA", fmt::format("captura desconhecida: {}", id));
  };
  // Ids that fail CodigoValido are refused before they are joined into a path.
  if (!CodigoValido(id)) return naoAchada();
  auto j = lerJSON(dir(id) + "/anuncio.json");
  // A missing anuncio.json means not found; other read or parse failures are internal errors.
  if (!j) return j.error().Eh(plataforma::ErrNaoExiste) ? naoAchada() : Interna(j.error().Texto());
  if (j->value("estacao", "") != estacao) return naoAchada();
  Aberta c{id, false, {}};
  google::protobuf::util::JsonParseOptions op;
  op.ignore_unknown_fields = true;
  // Unknown fields are ignored so the stored JSON can carry extra keys.
  if (auto st = google::protobuf::util::JsonStringToMessage(j->value("anuncio", Json::object()).dump(), &c.Anuncio, op);
      !st.ok())
    return Interna(fmt::format("{}/anuncio.json: {}", dir(id), std::string(st.message())));
  auto r = lerJSON(dir(id) + "/resultado.json");
  // Concluida is true only when the status is "recebida". A missing or unreadable result, or a
  // "recusada" one, leaves the capture open for new uploads and another Concluir.
  c.Concluida = r && r->value("situacao", "") == "recebida";
  return c;
}

Resposta<std::unique_ptr<Recebimento>> Capturas::Receber(const Aberta& c, size_t indice) {
  // The message numbers files from 1: with 3 announced files, indice 3 reads "anunciou 3 arquivos;
  // chegou o 4º".
  if (indice >= static_cast<size_t>(c.Anuncio.arquivos_size()))
    return invalido(fmt::format("a captura {} anunciou {} arquivos; chegou o {}º", c.Id, c.Anuncio.arquivos_size(),
                                indice + 1));
  std::unique_ptr<Recebimento> r(new Recebimento());
  // The temporary file goes in the same arquivos directory as the final name, so Confirmar's
  // rename stays within one directory.
  auto tmp = P().CriarTemporario(dir(c.Id) + "/arquivos", ".recebendo-*", 0644);
  if (!tmp) return Interna(tmp.error().Texto());
  r->arq_ = std::move(tmp->first);
  r->temporario_ = tmp->second;
  // The destination uses the announced name, which conferirAnuncio already limited to a single
  // path component.
  r->destino_ = dir(c.Id) + "/arquivos/" + c.Anuncio.arquivos(static_cast<int>(indice)).nome();
  return r;
}

// Callers hold Travar(c.Id), and c should come from Achar or Abrir so that Concluida matches the
// disk.
Resposta<pb::ConcluirCapturaResponse> Capturas::Concluir(const Aberta& c, const std::string& via) {
  if (c.Concluida) return resposta(c);
  Json arquivos = Json::array();
  std::string motivo;
  for (const auto& a : c.Anuncio.arquivos()) {
    // Files are checked in announcement order and the first problem stops the loop.
    auto r = resumo(dir(c.Id) + "/arquivos/" + a.nome());
    // A read error other than a missing file returns an internal error and writes nothing.
    if (!r && !r.error().Eh(plataforma::ErrNaoExiste)) return Interna(r.error().Texto());
    if (!r)
      motivo = fmt::format("o arquivo {} não chegou", a.nome());
    else if (r->first != a.tamanho())
      motivo = fmt::format("o arquivo {} chegou com {} bytes; foram anunciados {}", a.nome(), r->first, a.tamanho());
    else if (r->second != a.hash_sha256())
      motivo = fmt::format("o SHA-256 do arquivo {} não confere: chegou {}, foi anunciado {}", a.nome(), r->second,
                           a.hash_sha256());
    if (!motivo.empty()) {
      RegistrarRecusa(c, via, motivo);
      // A missing file maps to FailedPrecondition/QLV-LOCAL-FALTA, so the station can still upload
      // it; a wrong size or hash maps to InvalidArgument/QLV-LOCAL-HASH.
      return Recusar(r ? CodigoConnect::InvalidArgument : CodigoConnect::FailedPrecondition,
                     r ? "QLV-LOCAL-HASH" : "QLV-LOCAL-FALTA", motivo);
    }
    arquivos.push_back(Json{{"nome", a.nome()}, {"tamanho", r->first}, {"hash_sha256", r->second}});
  }
  // Written only when every file matched. From then on Achar reports the capture as concluded and
  // every later Concluir returns without checking again.
  Json j{{"situacao", "recebida"}, {"via", via}, {"em", AgoraTexto()}, {"motivo", ""}, {"arquivos", arquivos}};
  if (Erro e = estacao::gravarAtomico(dir(c.Id) + "/resultado.json", estacao::EscreverJSONIndentado(j) + "\n", 0644))
    return Interna(e.Texto());
  Aberta feita = c;
  feita.Concluida = true;
  return resposta(feita);
}

void Capturas::RegistrarRecusa(const Aberta& c, const std::string& via, const std::string& motivo) {
  // A concluded capture keeps its "recebida" result; a later refusal never overwrites it.
  if (c.Concluida) return;
  Json j{{"situacao", "recusada"}, {"via", via}, {"em", AgoraTexto()}, {"motivo", motivo}, {"arquivos", Json::array()}};
  // A recusa já volta à estação; o registro dela é só para a página.
  (void)estacao::gravarAtomico(dir(c.Id) + "/resultado.json", estacao::EscreverJSONIndentado(j) + "\n", 0644);
}

// Built from the announcement, not from the stored files, with fixed origin, status and attempt
// values.
pb::ConcluirCapturaResponse Capturas::resposta(const Aberta& c) const {
  pb::ConcluirCapturaResponse r;
  auto* cap = r.mutable_captura();
  cap->set_id(c.Id);
  cap->set_item_codigo(c.Anuncio.item_codigo());
  cap->set_operador(c.Anuncio.operador());
  cap->set_codigo_lido_de(c.Anuncio.codigo_lido_de());
  cap->set_origem("estacao");
  cap->set_situacao("recebida");
  cap->set_tentativa(1);
  for (const auto& a : c.Anuncio.arquivos()) {
    auto* im = cap->add_imagens();
    // Image ids join the capture id and the announced order, for example "CAP-…-2" for ordem 2.
    im->set_id(fmt::format("{}-{}", c.Id, a.ordem()));
    im->set_nome(a.nome());
    im->set_formato(a.formato());
    im->set_tamanho(a.tamanho());
    im->set_hash_sha256(a.hash_sha256());
    im->set_ordem(a.ordem());
  }
  // When anuncio.json or resultado.json cannot be read, the station id and timestamps stay unset
  // and the response is still returned.
  if (auto j = lerJSON(dir(c.Id) + "/anuncio.json")) {
    cap->set_estacao_id(j->value("estacao", ""));
    pbTempo(j->value("iniciada_em", ""), cap->mutable_iniciada_em());
  }
  if (auto j = lerJSON(dir(c.Id) + "/resultado.json")) pbTempo(j->value("em", ""), cap->mutable_recebida_em());
  return r;
}

// Builds the page list from disk only: a folder with no result is shown as "aberta", and each row
// carries the announced file list.
Json Capturas::Listar() const {
  std::vector<std::pair<estacao::Instante, Json>> v;
  auto lista = P().ListarPasta(pasta_);
  // A folder that cannot be listed gives an empty list, and entries without a readable
  // anuncio.json are skipped.
  if (!lista) return Json::array();
  for (const auto& ent : *lista) {
    if (!ent.pasta) continue;
    auto a = lerJSON(dir(ent.nome) + "/anuncio.json");
    if (!a) continue;
    auto r = lerJSON(dir(ent.nome) + "/resultado.json");
    Json anuncio = a->value("anuncio", Json::object());
    Json item{{"id", a->value("id", "")},
              {"estacao", a->value("estacao", "")},
              {"item_codigo", anuncio.value("item_codigo", "")},
              {"operador", anuncio.value("operador", "")},
              {"via", r ? r->value("via", "") : ""},
              {"chave_idempotencia", a->value("chave_idempotencia", "")},
              {"iniciada_em", a->value("iniciada_em", "")},
              {"situacao", r ? r->value("situacao", "") : "aberta"},
              {"concluida_em", r ? r->value("em", "") : ""},
              {"motivo", r ? r->value("motivo", "") : ""},
              {"arquivos", anuncio.value("arquivos", Json::array())}};
    // An unparseable start time gets a default Instante. stable_sort keeps such rows, like any
    // with equal times, in listing order.
    auto quando = estacao::LerRFC3339(a->value("iniciada_em", ""));
    v.emplace_back(quando ? quando->ComoInstante() : estacao::Instante{}, std::move(item));
  }
  std::stable_sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  Json out = Json::array();
  for (auto& [_, j] : v) out.push_back(std::move(j));
  return out;
}

}  // namespace apilocal
