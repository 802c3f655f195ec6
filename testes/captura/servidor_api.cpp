/*
 * A fake API and a fake storage bucket for the capture tests, each served by a local Servidor. The
 * API server is built with a certificate issued by a test CA and is also given the CA. Its
 * handlers decode protobuf bodies, record calls, idempotency keys, announcements and conclusions
 * under mu_, and answer according to the settings in c_. The storage server accepts PUTs for
 * direct uploads. Tests drive the agent through Cliente() and then inspect the recordings through
 * getters that lock mu_ and return copies.
 */
#include "testes/captura/servidor_api.h"

#include <google/protobuf/util/json_util.h>

namespace estacao::teste {

namespace {

// Used when a test sets an error: the configured status and JSON body replace the normal reply.
void ErroNaResposta(httplib::Response& res, const RespostaErro& e) {
  res.status = e.status;
  res.set_content(e.corpo, "application/json");
}

// Successful RPC replies are serialized protobuf with content type application/proto.
void Proto(httplib::Response& res, const google::protobuf::Message& m) {
  res.set_content(m.SerializeAsString(), "application/proto");
}

// Everything except heartbeat and config calls counts as a delivery call; ChamadasDeEntrega uses
// this to filter the recorded list.
bool DeEntrega(const std::string& chamada) {
  return !chamada.starts_with("HeartbeatEstacao") && !chamada.starts_with("ObterConfigEstacao");
}

}  // namespace

// The CA is created first, then used to issue both the station's client certificate and the API
// server's certificate. The storage server gets neither a certificate nor the CA.
APITeste::APITeste()
    : ca(NovaCA("CA de teste")), clienteEstacao(Emitir(ca, "estacao-01")), servidor_(EmitirLocal(ca)) {
  api_ = std::make_unique<Servidor>(servidor_, &ca);
  armazenamento_ = std::make_unique<Servidor>();

  // One route serves every RPC under the package path, with the first capture group as the method
  // name. The antes hook runs before mu_ is taken, so a hook that blocks does not hold the lock
  // the getters need.
  api_->S().Post(R"(/quelvo\.digitalizacao\.v1\.\w+/(\w+))", [this](const httplib::Request& req,
                                                                     httplib::Response& res) {
    const std::string metodo = req.matches[1];
    if (c_.antes) c_.antes(metodo);
    std::lock_guard<std::mutex> g(mu_);
    // Each request's client port is kept; Conexoes counts the distinct ones.
    portas_.insert(req.remote_port);
    if (metodo == "ConsultarItemCaptura") {
      pb::ConsultarItemCapturaRequest p;
      p.ParseFromString(req.body);
      Registrar("ConsultarItemCaptura " + p.codigo());
      if (c_.erroConsultar) return ErroNaResposta(res, *c_.erroConsultar);
      pb::ConsultarItemCapturaResponse r;
      r.set_aceita(c_.aceita);
      r.set_motivo(c_.motivo);
      return Proto(res, r);
    }
    if (metodo == "IniciarCaptura") {
      pb::IniciarCapturaRequest p;
      p.ParseFromString(req.body);
      Registrar("IniciarCaptura");
      chaves_.push_back(p.chave_idempotencia());
      anuncios_.push_back(p);
      if (c_.erroIniciar) return ErroNaResposta(res, *c_.erroIniciar);
      pb::IniciarCapturaResponse r;
      if (!c_.capturaDireta.empty()) r.mutable_captura()->set_id(c_.capturaDireta);
      if (c_.expiraEm) {
        r.mutable_expira_em()->set_seconds(c_.expiraEm->segundos);
        r.mutable_expira_em()->set_nanos(c_.expiraEm->nanos);
      }
      std::vector<std::string> nomes;
      for (const auto& a : p.arquivos()) nomes.push_back(a.nome());
      // When comURL is set, it chooses which names get upload URLs; otherwise each announced file
      // gets one. Each URL points at /balde/<capture id>/<name> on the storage server, and the
      // capture id is echoed in a metadata header.
      for (const std::string& nome : c_.comURL.value_or(nomes)) {
        auto* u = r.add_uploads();
        u->set_nome(nome);
        u->set_url(armazenamento_->URL() + "/balde/" + c_.capturaDireta + "/" + nome);
        (*u->mutable_cabecalhos())["x-amz-meta-captura"] = c_.capturaDireta;
      }
      return Proto(res, r);
    }
    if (metodo == "ConcluirCaptura") {
      pb::ConcluirCapturaRequest p;
      p.ParseFromString(req.body);
      Registrar("ConcluirCaptura " + p.captura_id());
      conclusoes_.push_back(p);
      if (c_.erroConcluir) return ErroNaResposta(res, *c_.erroConcluir);
      pb::ConcluirCapturaResponse r;
      if (c_.concluirComCaptura) r.mutable_captura()->set_id(p.captura_id());
      return Proto(res, r);
    }
    // Other methods are recorded by name; any besides config and heartbeat get a 404 with no body.
    Registrar(metodo);
    if (metodo == "ObterConfigEstacao") return Proto(res, pb::ObterConfigEstacaoResponse());
    if (metodo == "HeartbeatEstacao") return Proto(res, pb::HeartbeatEstacaoResponse());
    res.status = 404;
  });

  // The idempotency key comes from a header, and the metadata from the "meta" part as protobuf
  // JSON. A parse failure is ignored and leaves an empty message. Files under "imagem" are kept by
  // filename only when no error is configured.
  api_->S().Post("/v1/digitalizacao/capturas", [this](const httplib::Request& req, httplib::Response& res) {
    if (c_.antes) c_.antes("POST multipart");
    std::lock_guard<std::mutex> g(mu_);
    portas_.insert(req.remote_port);
    Registrar("POST multipart");
    chaves_.push_back(req.get_header_value("Idempotency-Key"));
    pb::IniciarCapturaRequest meta;
    (void)google::protobuf::util::JsonStringToMessage(req.get_file_value("meta").content, &meta);
    anuncios_.push_back(meta);
    if (c_.erroMultipart) return ErroNaResposta(res, *c_.erroMultipart);
    auto [de, ate] = req.files.equal_range("imagem");
    for (auto it = de; it != ate; ++it) recebidos_[it->second.filename] = it->second.content;
    res.set_content(R"({"captura":{"id":")" + c_.capturaMultipart + R"("},"extra":1})", "application/json");
  });

  // The second capture group is the file name. statusPUT overrides the default 200 per name, and
  // only a 200 stores the body; any other status gets an XML error body.
  armazenamento_->S().Put(R"(/balde/([^/]*)/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string nome = req.matches[2];
    if (c_.antes) c_.antes("PUT " + nome);
    std::lock_guard<std::mutex> g(mu_);
    Registrar("PUT " + std::string(req.matches[1]) + "/" + nome);
    auto st = c_.statusPUT.find(nome);
    res.status = st == c_.statusPUT.end() ? 200 : st->second;
    if (res.status == 200) recebidos_[nome] = req.body;
    else res.set_content("<Error>AccessDenied</Error>", "application/xml");
  });

  // Como um servidor de produção, mantém a conexão por muitos pedidos (o padrão do
  // cpp-httplib fecha a cada 5).
  api_->S().set_keep_alive_max_count(100000);
  // Both servers start only after every route and the keep-alive limit are set.
  api_->Iniciar();
  armazenamento_->Iniciar();
}

// The handlers capture this, so both servers are stopped here.
APITeste::~APITeste() {
  api_->Parar();
  armazenamento_->Parar();
}

// The client trusts the test CA, presents the station certificate and allows ten minutes per
// request. The S3 client for direct uploads uses default options.
std::shared_ptr<ClienteAPI> APITeste::Cliente() const {
  OpcoesHTTP op;
  op.CAsPEM = ca.CertPEM;
  op.CertificadoPEM = clienteEstacao.CertPEM;
  op.ChavePEM = clienteEstacao.ChavePEM;
  op.TempoLimite = std::chrono::minutes(10);
  std::shared_ptr<ClienteAPI> c = NovoClienteAPI(api_->URL(), *NovoClienteHTTP(op));
  c->S3 = *NovoClienteHTTP({});
  return c;
}

// Takes no lock itself; every caller already holds mu_.
void APITeste::Registrar(std::string chamada) { chamadas_.push_back(std::move(chamada)); }

std::vector<std::string> APITeste::Chamadas() const {
  std::lock_guard<std::mutex> g(mu_);
  return chamadas_;
}

// Chamadas copies the list under the lock, and the filtering then runs on that copy without it.
std::vector<std::string> APITeste::ChamadasDeEntrega() const {
  std::vector<std::string> r;
  for (auto& c : Chamadas())
    if (DeEntrega(c)) r.push_back(c);
  return r;
}

std::vector<std::string> APITeste::Chaves() const {
  std::lock_guard<std::mutex> g(mu_);
  return chaves_;
}

std::map<std::string, std::string> APITeste::Recebidos() const {
  std::lock_guard<std::mutex> g(mu_);
  return recebidos_;
}

std::vector<pb::IniciarCapturaRequest> APITeste::Anuncios() const {
  std::lock_guard<std::mutex> g(mu_);
  return anuncios_;
}

std::vector<pb::ConcluirCapturaRequest> APITeste::Conclusoes() const {
  std::lock_guard<std::mutex> g(mu_);
  return conclusoes_;
}

// A single connection reused across a whole round shows up as 1.
size_t APITeste::Conexoes() const {
  std::lock_guard<std::mutex> g(mu_);
  return portas_.size();
}

}  // namespace estacao::teste
