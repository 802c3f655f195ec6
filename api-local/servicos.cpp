// EstacaoService e CapturaService: os procedimentos que a estação chama.
#include <fmt/format.h>
#include <google/protobuf/util/time_util.h>

#include "armazenamento.h"
#include "estacao/comum/texto.h"
#include "nucleo.h"
#include "plataforma/plataforma.h"
#include "rpc.h"

namespace apilocal {

namespace {

using Req = httplib::Request;

// Turns a failure to read the state's config into an Internal refusal with QLV-LOCAL-00, so each
// handler can return it as is.
Resposta<ConfigLocal> config(const Nucleo& n) {
  auto c = n.estado->Config();
  if (!c) return Interna(c.error().Texto());
  return *c;
}

}  // namespace

// AtivarEstacao does not call Autenticar; the activation code is the only check before the CSR is
// signed.
void RegistrarEstacaoService(httplib::Server& s, Nucleo& n) {
  Unario<pb::AtivarEstacaoRequest, pb::AtivarEstacaoResponse>(
      s, "EstacaoService", "AtivarEstacao",
      [&n](const Req&, const pb::AtivarEstacaoRequest& p) -> Resposta<pb::AtivarEstacaoResponse> {
        // The config is read before the code is spent, so a config failure leaves the code usable.
        auto cfg = config(n);
        if (!cfg) return std::unexpected(cfg.error());
        if (auto ok = n.estado->GastarCodigo(p.codigo_ativacao()); !ok) {
          n.Registrar("ativação recusada: código " + estacao::Aspas(p.codigo_ativacao()));
          return std::unexpected(ok.error());
        }
        // O código fica gasto mesmo que o CSR seja recusado: um código vale uma tentativa.
        std::string certificado;
        // The NovaEstacao callback can only return an estacao result. It therefore records a CSR
        // refusal here and the signed PEM in certificado for use after NovaEstacao returns.
        std::optional<Recusa> recusa;
        Estacao e;
        e.NomeMaquina = p.nome_maquina();
        e.Sistema = p.sistema();
        e.VersaoAgente = p.versao_agente();
        // NovaEstacao hands the new station code to the callback. The callback signs the CSR under
        // that code and returns Impressao of the issued certificate.
        auto nova = n.estado->NovaEstacao(e, [&](const std::string& codigo) -> estacao::Resultado<std::string> {
          auto pem = AssinarCSR(n.ca, p.csr(), p.nome_maquina(), codigo);
          if (!pem) {
            recusa = Recusa{CodigoConnect::InvalidArgument, "QLV-LOCAL-CSR", pem.error().Texto()};
            return estacao::Falha(pem.error());
          }
          certificado = *pem;
          return Impressao(LerCertificadoPEM(*pem).get());
        });
        // This is checked before nova, so a bad CSR comes back as InvalidArgument with
        // QLV-LOCAL-CSR instead of the Internal refusal given below.
        if (recusa) {
          n.Registrar("ativação recusada: " + recusa->Mensagem);
          return std::unexpected(*recusa);
        }
        // Any other NovaEstacao failure becomes Internal.
        if (!nova) return Interna(nova.error().Texto());
        n.Registrar(fmt::format("estação {} ativada ({}, {})", nova->Codigo, p.nome_maquina(), p.sistema()));
        pb::AtivarEstacaoResponse r;
        r.set_estacao_codigo(nova->Codigo);
        r.set_tenant_id(cfg->TenantID);
        r.set_unidade_codigo(cfg->UnidadeCodigo);
        r.set_certificado_pem(certificado);
        r.set_ca_pem(n.ca.CertPEM);
        r.set_api_url(n.urlAPI);
        return r;
      });

  Unario<pb::HeartbeatEstacaoRequest, pb::HeartbeatEstacaoResponse>(
      s, "EstacaoService", "HeartbeatEstacao",
      [&n](const Req& req, const pb::HeartbeatEstacaoRequest& p) -> Resposta<pb::HeartbeatEstacaoResponse> {
        // HeartbeatEstacao is the only procedure here that passes true to Autenticar.
        auto e = n.Autenticar(req, true);
        if (!e) return std::unexpected(e.error());
        auto cfg = config(n);
        if (!cfg) return std::unexpected(cfg.error());
        // The heartbeat is recorded before the revocation check. A revoked station's heartbeat is
        // still stored, and it gets a normal response with revogada set instead of a refusal.
        if (Erro err = n.estado->RegistrarHeartbeat(e->Codigo, p, AgoraTexto())) return Interna(err.Texto());
        pb::HeartbeatEstacaoResponse r;
        *r.mutable_servidor_em() = google::protobuf::util::TimeUtil::GetCurrentTime();
        r.set_revogada(n.estado->Revogada(e->Codigo));
        r.set_versao_agente_recomendada(cfg->VersaoRecomendada);
        if (r.revogada()) n.Registrar("heartbeat da estação revogada " + e->Codigo + ": respondida como revogada");
        return r;
      });

  Unario<pb::ObterConfigEstacaoRequest, pb::ObterConfigEstacaoResponse>(
      s, "EstacaoService", "ObterConfigEstacao",
      [&n](const Req& req, const pb::ObterConfigEstacaoRequest&) -> Resposta<pb::ObterConfigEstacaoResponse> {
        auto e = n.Autenticar(req, false);
        if (!e) return std::unexpected(e.error());
        auto cfg = config(n);
        if (!cfg) return std::unexpected(cfg.error());
        // Starts from the configured message and then overwrites the station code, unit and
        // situacao with the authenticated station's values.
        pb::ObterConfigEstacaoResponse r = cfg->Estacao;
        r.mutable_estacao()->set_codigo(e->Codigo);
        r.mutable_estacao()->set_unidade_codigo(cfg->UnidadeCodigo);
        r.mutable_estacao()->set_situacao("ativa");
        return r;
      });
}

void RegistrarCapturaService(httplib::Server& s, Nucleo& n) {
  Unario<pb::ConsultarItemCapturaRequest, pb::ConsultarItemCapturaResponse>(
      s, "CapturaService", "ConsultarItemCaptura",
      [&n](const Req& req, const pb::ConsultarItemCapturaRequest& p) -> Resposta<pb::ConsultarItemCapturaResponse> {
        auto e = n.Autenticar(req, false);
        if (!e) return std::unexpected(e.error());
        auto cfg = config(n);
        if (!cfg) return std::unexpected(cfg.error());
        pb::ConsultarItemCapturaResponse r;
        // An empty motivo from MotivoRecusaItem means the item is accepted, and aceita is derived
        // from exactly that.
        r.set_motivo(MotivoRecusaItem(*cfg, p.codigo()));
        r.set_aceita(r.motivo().empty());
        r.set_item_codigo(p.codigo());
        if (!r.aceita()) n.Registrar(fmt::format("item {} recusado para {}: {}", p.codigo(), e->Codigo, r.motivo()));
        return r;
      });

  Unario<pb::IniciarCapturaRequest, pb::IniciarCapturaResponse>(
      s, "CapturaService", "IniciarCaptura",
      [&n](const Req& req, const pb::IniciarCapturaRequest& p) -> Resposta<pb::IniciarCapturaResponse> {
        auto e = n.Autenticar(req, false);
        if (!e) return std::unexpected(e.error());
        auto cfg = config(n);
        if (!cfg) return std::unexpected(cfg.error());
        // The id depends only on the station code and the idempotency key, so a retried request
        // with the same key reaches the same capture. The lock is held until the lambda returns,
        // which serializes concurrent opens of that id.
        std::string id = Capturas::IdPara(e->Codigo, p.chave_idempotencia());
        auto trava = n.capturas->Travar(id);
        // Abrir may hand back a capture that is already concluded, which the response reports as
        // "recebida".
        auto c = n.capturas->Abrir(*cfg, e->Codigo, p);
        if (!c) return std::unexpected(c.error());
        // The expiry is the current UTC time in seconds plus ValidadeUploadS. For example, 1000 +
        // 600 gives 1600, which is used for every upload URL and for expira_em.
        int64_t expira = std::chrono::duration_cast<std::chrono::seconds>(
                             plataforma::Atual().RelogioUTC().time_since_epoch()).count() + cfg->ValidadeUploadS;
        pb::IniciarCapturaResponse r;
        r.mutable_captura()->set_id(c->Id);
        r.mutable_captura()->set_item_codigo(p.item_codigo());
        r.mutable_captura()->set_situacao(c->Concluida ? "recebida" : "aguardando_upload");
        // Builds one signed upload URL per file announced in the capture, keyed by its index i.
        // The names come from c->Anuncio, not from this request.
        for (int i = 0; i < c->Anuncio.arquivos_size(); ++i) {
          auto* u = r.add_uploads();
          u->set_nome(c->Anuncio.arquivos(i).nome());
          u->set_url(AssinarUpload(n.segredoUpload, n.urlArmazenamento, c->Id, static_cast<size_t>(i), expira));
        }
        r.mutable_expira_em()->set_seconds(expira);
        n.Registrar(fmt::format("captura {} aberta para upload direto: item {}, {} arquivo(s), estação {}", c->Id,
                                p.item_codigo(), p.arquivos_size(), e->Codigo));
        return r;
      });

  Unario<pb::ConcluirCapturaRequest, pb::ConcluirCapturaResponse>(
      s, "CapturaService", "ConcluirCaptura",
      [&n](const Req& req, const pb::ConcluirCapturaRequest& p) -> Resposta<pb::ConcluirCapturaResponse> {
        auto e = n.Autenticar(req, false);
        if (!e) return std::unexpected(e.error());
        // A malformed id is refused as NotFound before any lock is taken, the same way an unknown
        // capture is.
        if (!CodigoValido(p.captura_id()))
          return Recusar(CodigoConnect::NotFound, "QLV-LOCAL-CAPTURA", "captura desconhecida: " + p.captura_id());
        // Uses the same lock key that IniciarCaptura derives, so concluding cannot interleave with
        // reopening the same capture.
        auto trava = n.capturas->Travar(p.captura_id());
        auto c = n.capturas->Achar(e->Codigo, p.captura_id());
        if (!c) return std::unexpected(c.error());
        // The state is read before Concluir, so repeating the call on a concluded capture is not
        // logged again as received.
        bool jaConcluida = c->Concluida;
        auto r = n.capturas->Concluir(*c, "upload direto");
        if (!r)
          n.Registrar(fmt::format("captura {} recusada: {}", c->Id, r.error().Mensagem));
        else if (!jaConcluida)
          n.Registrar(fmt::format("captura {} recebida por upload direto: item {}", c->Id, c->Anuncio.item_codigo()));
        // Concluir's result is returned as is, including its refusals.
        return r;
      });
}

}  // namespace apilocal
