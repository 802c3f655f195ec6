// Os clientes dos serviços CapturaService e EstacaoService (pacote
// quelvo.digitalizacao.v1): um método por procedimento, cada um uma chamada unária
// Connect em base + "/quelvo.digitalizacao.v1.<Serviço>/<Método>". A base perde as "/"
// do fim. O programa usa só as opções padrão do protocolo: protobuf binário.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "estacao/api/connect.h"
#include "estacao/api/http.h"
#include "quelvo/digitalizacao/v1/capturas.pb.h"

namespace estacao {

namespace pb = ::quelvo::digitalizacao::v1;

// A base sem nenhuma "/" no fim.
std::string SemBarraFinal(std::string_view base);

// Holds one ChamadorUnario field per procedure. Each public method only forwards the context and
// request to its field, so the class has no other state and every method is const.
class ClienteCapturaService {
 public:
  // All seven URLs are fixed here from base. Pointing at another base needs a new instance, and
  // every field shares the same http client.
  ClienteCapturaService(std::shared_ptr<const ClienteHTTP> http, std::string_view base);

  // Returns what the field's Chamar gives for this procedure's fixed URL; request and response are
  // the generated protobuf message types.
  Resultado<pb::ConsultarItemCapturaResponse> ConsultarItemCaptura(const Contexto& ctx,
                                                                   const pb::ConsultarItemCapturaRequest& req) const {
    return consultarItemCaptura_.Chamar(ctx, req);
  }
  Resultado<pb::IniciarCapturaResponse> IniciarCaptura(const Contexto& ctx,
                                                       const pb::IniciarCapturaRequest& req) const {
    return iniciarCaptura_.Chamar(ctx, req);
  }
  Resultado<pb::ConcluirCapturaResponse> ConcluirCaptura(const Contexto& ctx,
                                                         const pb::ConcluirCapturaRequest& req) const {
    return concluirCaptura_.Chamar(ctx, req);
  }
  Resultado<pb::ObterCapturaResponse> ObterCaptura(const Contexto& ctx, const pb::ObterCapturaRequest& req) const {
    return obterCaptura_.Chamar(ctx, req);
  }
  Resultado<pb::ListarCapturasResponse> ListarCapturas(const Contexto& ctx,
                                                       const pb::ListarCapturasRequest& req) const {
    return listarCapturas_.Chamar(ctx, req);
  }
  Resultado<pb::DescartarCapturaResponse> DescartarCaptura(const Contexto& ctx,
                                                           const pb::DescartarCapturaRequest& req) const {
    return descartarCaptura_.Chamar(ctx, req);
  }
  Resultado<pb::ReprocessarCapturaResponse> ReprocessarCaptura(const Contexto& ctx,
                                                               const pb::ReprocessarCapturaRequest& req) const {
    return reprocessarCaptura_.Chamar(ctx, req);
  }

 private:
  // Members are initialized in this declaration order, which is also the order the constructor
  // lists them; each template pair must match its procedure's request and response messages.
  ChamadorUnario<pb::ConsultarItemCapturaRequest, pb::ConsultarItemCapturaResponse> consultarItemCaptura_;
  ChamadorUnario<pb::IniciarCapturaRequest, pb::IniciarCapturaResponse> iniciarCaptura_;
  ChamadorUnario<pb::ConcluirCapturaRequest, pb::ConcluirCapturaResponse> concluirCaptura_;
  ChamadorUnario<pb::ObterCapturaRequest, pb::ObterCapturaResponse> obterCaptura_;
  ChamadorUnario<pb::ListarCapturasRequest, pb::ListarCapturasResponse> listarCapturas_;
  ChamadorUnario<pb::DescartarCapturaRequest, pb::DescartarCapturaResponse> descartarCaptura_;
  ChamadorUnario<pb::ReprocessarCapturaRequest, pb::ReprocessarCapturaResponse> reprocessarCaptura_;
};

// Same pattern as ClienteCapturaService: one field per procedure of EstacaoService, and const
// methods that forward to it.
class ClienteEstacaoService {
 public:
  // Builds the six EstacaoService URLs from base, trailing slashes removed, and shares http among
  // all fields.
  ClienteEstacaoService(std::shared_ptr<const ClienteHTTP> http, std::string_view base);

  Resultado<pb::GerarCodigoEstacaoResponse> GerarCodigoEstacao(const Contexto& ctx,
                                                               const pb::GerarCodigoEstacaoRequest& req) const {
    return gerarCodigoEstacao_.Chamar(ctx, req);
  }
  Resultado<pb::AtivarEstacaoResponse> AtivarEstacao(const Contexto& ctx, const pb::AtivarEstacaoRequest& req) const {
    return ativarEstacao_.Chamar(ctx, req);
  }
  Resultado<pb::ListarEstacoesResponse> ListarEstacoes(const Contexto& ctx,
                                                       const pb::ListarEstacoesRequest& req) const {
    return listarEstacoes_.Chamar(ctx, req);
  }
  Resultado<pb::RevogarEstacaoResponse> RevogarEstacao(const Contexto& ctx,
                                                       const pb::RevogarEstacaoRequest& req) const {
    return revogarEstacao_.Chamar(ctx, req);
  }
  Resultado<pb::ObterConfigEstacaoResponse> ObterConfigEstacao(const Contexto& ctx,
                                                               const pb::ObterConfigEstacaoRequest& req) const {
    return obterConfigEstacao_.Chamar(ctx, req);
  }
  // Like every other method here, this makes one unary call per invocation; any repeating or
  // scheduling is left to the caller.
  Resultado<pb::HeartbeatEstacaoResponse> HeartbeatEstacao(const Contexto& ctx,
                                                           const pb::HeartbeatEstacaoRequest& req) const {
    return heartbeatEstacao_.Chamar(ctx, req);
  }

 private:
  // Each field keeps the URL built in the constructor; the order here sets the order of
  // initialization.
  ChamadorUnario<pb::GerarCodigoEstacaoRequest, pb::GerarCodigoEstacaoResponse> gerarCodigoEstacao_;
  ChamadorUnario<pb::AtivarEstacaoRequest, pb::AtivarEstacaoResponse> ativarEstacao_;
  ChamadorUnario<pb::ListarEstacoesRequest, pb::ListarEstacoesResponse> listarEstacoes_;
  ChamadorUnario<pb::RevogarEstacaoRequest, pb::RevogarEstacaoResponse> revogarEstacao_;
  ChamadorUnario<pb::ObterConfigEstacaoRequest, pb::ObterConfigEstacaoResponse> obterConfigEstacao_;
  ChamadorUnario<pb::HeartbeatEstacaoRequest, pb::HeartbeatEstacaoResponse> heartbeatEstacao_;
};

}  // namespace estacao
