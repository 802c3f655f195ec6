// POST multipart em /v1/digitalizacao/capturas: a parte "meta" (o anúncio em JSON) e
// depois uma parte "imagem" por arquivo, na ordem anunciada. Mesmas conferências do
// upload direto; acima do limite da configuração, 413. O corpo é sempre lido até o fim
// antes da resposta, para a estação recebê-la em vez de uma conexão cortada.
#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include <optional>

#include "estacao/comum/texto.h"
#include "nucleo.h"
#include "rpc.h"

namespace apilocal {

namespace {

// Cap on the meta part alone, separate from the configured total body limit.
constexpr size_t kMaiorMeta = 1 << 20;

Recusa invalida(const std::string& msg) { return {CodigoConnect::InvalidArgument, "QLV-LOCAL-MULTIPART", msg}; }
std::unexpected<Recusa> invalido(const std::string& msg) { return std::unexpected(invalida(msg)); }

// Unknown fields are ignored here. The Idempotency-Key header fills an empty key and must
// otherwise match: header "k1" with an empty meta key becomes "k1", while meta "k2" is refused.
Resposta<pb::IniciarCapturaRequest> lerMeta(const std::string& meta, const std::string& chaveCabecalho) {
  pb::IniciarCapturaRequest p;
  google::protobuf::util::JsonParseOptions op;
  op.ignore_unknown_fields = true;
  if (auto st = google::protobuf::util::JsonStringToMessage(meta, &p, op); !st.ok())
    return invalido("a parte meta não é o anúncio em JSON: " + std::string(st.message()));
  if (!chaveCabecalho.empty()) {
    if (p.chave_idempotencia().empty()) p.set_chave_idempotencia(chaveCabecalho);
    if (p.chave_idempotencia() != chaveCabecalho)
      return invalido("Idempotency-Key difere da chave_idempotencia da parte meta");
  }
  return p;
}

// O recebimento de um POST, parte a parte.
struct Recepcao {
  // Holds a copy of the config, so one POST sees a single version of config.json.
  Recepcao(Nucleo& n, std::string estacao, ConfigLocal cfg) : n(n), estacao(std::move(estacao)), cfg(std::move(cfg)) {}
  Nucleo& n;
  const std::string estacao;
  const ConfigLocal cfg;
  // First refusal seen; later parts are read but ignored.
  std::optional<Recusa> recusa;
  bool grande = false;
  // Bytes of every part, meta included, compared with cfg.LimiteMultipart.
  int64_t total = 0;
  // parte is the name of the part being read, meta buffers the JSON and chave is the header key.
  std::string parte, meta, chave;
  int partes = 0;
  // Lock for the station plus idempotency id, taken in abrir and held until the Recepcao is
  // destroyed, after concluir.
  std::unique_lock<std::mutex> trava;
  std::optional<Aberta> captura;
  std::vector<std::unique_ptr<Recebimento>> arquivos;

  // Once this is true, the handlers keep returning true so the reader drains the body without
  // acting on it.
  bool parado() const { return recusa || grande; }

  // Called only when the meta part has ended, either at the next header or at the end of the body.
  void abrir() {
    auto p = lerMeta(meta, chave);
    if (!p) return void(recusa = p.error());
    trava = n.capturas->Travar(Capturas::IdPara(estacao, p->chave_idempotencia()));
    auto c = n.capturas->Abrir(cfg, estacao, *p);
    if (!c) return void(recusa = c.error());
    captura = *c;
  }

  // A new header closes the previous part, which is why meta is opened here. Each image gets index
  // arquivos.size(), so the nth image matches the nth announced file. For a capture already
  // concluded, images are read and dropped.
  bool cabecalho(const httplib::MultipartFormData& f) {
    if (parte == "meta" && !parado()) abrir();
    parte = f.name;
    ++partes;
    if (parado()) return true;
    if (partes == 1 && f.name != "meta") {
      recusa = invalida("a primeira parte tem de ser meta");
    } else if (partes > 1 && f.name != "imagem") {
      recusa = invalida("parte inesperada: " + estacao::Aspas(f.name));
    } else if (f.name == "imagem" && !captura->Concluida) {
      auto r = n.capturas->Receber(*captura, arquivos.size());
      if (!r) return recusa = r.error(), true;
      arquivos.push_back(std::move(*r));
    }
    return true;
  }

  bool conteudo(const char* d, size_t k) {
    total += static_cast<int64_t>(k);
    // For example, with the default 67108864-byte limit, the first chunk that takes total past it
    // sets grande.
    if (total > cfg.LimiteMultipart) grande = true;
    if (parado()) return true;
    if (parte == "meta") {
      if (meta.size() + k > kMaiorMeta) return recusa = invalida("parte meta grande demais"), true;
      meta.append(d, k);
    } else if (!arquivos.empty() && !captura->Concluida) {
      n.AtrasarBloco();
      if (Erro e = arquivos.back()->Escrever(d, k)) recusa = Interna(e.Texto()).error();
    }
    return true;
  }

  Resposta<pb::ConcluirCapturaResponse> concluir() {
    // Covers a body that ends right after the meta part.
    if (parte == "meta" && !parado()) abrir();  // só a meta, sem arquivos
    // An oversized body takes priority over any other refusal.
    if (grande)
      return Recusar(CodigoConnect::ResourceExhausted, "QLV-LOCAL-GRANDE",
                     fmt::format("o envio passa de {} bytes: use o upload direto", cfg.LimiteMultipart));
    if (recusa) return std::unexpected(*recusa);
    if (!captura) return invalido("falta a parte meta");
    // The count is checked only for a new capture; a mismatch is recorded against it before the
    // refusal is sent.
    if (!captura->Concluida && arquivos.size() != static_cast<size_t>(captura->Anuncio.arquivos_size())) {
      std::string m = fmt::format("a captura anunciou {} arquivo(s) e chegaram {}", captura->Anuncio.arquivos_size(),
                                  arquivos.size());
      n.capturas->RegistrarRecusa(*captura, "multipart", m);
      return invalido(m);
    }
    // Files are confirmed in order, and the first failure stops before Concluir.
    for (auto& a : arquivos)
      if (Erro e = a->Confirmar()) return Interna(e.Texto());
    return n.capturas->Concluir(*captura, "multipart");
  }
};

}  // namespace

void RegistrarMultipart(httplib::Server& s, Nucleo& n) {
  // Rejections made before parsing still drain the body through descartar, and revoked stations
  // are not accepted.
  s.Post("/v1/digitalizacao/capturas", [&n](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& leitor) {
    const auto descartar = [&] { (void)Descartar(req, leitor); };  // a resposta já está decidida
    auto e = n.Autenticar(req, false);
    if (!e) return descartar(), EscreverRecusaREST(res, e.error());
    auto cfg = n.estado->Config();
    if (!cfg) return descartar(), EscreverRecusaREST(res, Interna(cfg.error().Texto()).error());
    if (!req.is_multipart_form_data())
      return descartar(), EscreverRecusaREST(res, invalida("o corpo tem de ser multipart/form-data"));

    Recepcao r(n, e->Codigo, *cfg);
    r.chave = req.get_header_value("Idempotency-Key");
    bool lido = leitor([&](const httplib::MultipartFormData& f) { return r.cabecalho(f); },
                       [&](const char* d, size_t k) { return r.conteudo(d, k); });
    // A read failure counts as malformed only if no refusal or size stop already explains it.
    if (!lido && !r.parado()) r.recusa = invalida("corpo multipart malformado");
    // Captured before concluir so that only a newly completed capture is logged.
    bool jaConcluida = r.captura && r.captura->Concluida;
    auto resposta = r.concluir();
    if (!resposta) {
      n.Registrar(fmt::format("multipart recusado ({}): {}", e->Codigo, resposta.error().Mensagem));
      EscreverRecusaREST(res, resposta.error());
      // Replaces the status set by EscreverRecusaREST with 413 for oversized bodies.
      if (r.grande) res.status = 413;
      return;
    }
    if (!jaConcluida)
      n.Registrar(fmt::format("captura {} recebida por multipart: item {}, {} arquivo(s), estação {}",
                              resposta->captura().id(), resposta->captura().item_codigo(), r.arquivos.size(),
                              e->Codigo));
    std::string json;
    google::protobuf::util::JsonPrintOptions op;
    op.preserve_proto_field_names = true;
    (void)google::protobuf::util::MessageToJsonString(*resposta, &json, op);  // mensagem do próprio esquema
    res.set_content(json, "application/json");
  });
}

}  // namespace apilocal
