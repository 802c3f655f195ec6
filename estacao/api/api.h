// A visão que o agente tem da API: as sete operações que ele usa. ClienteAPI as implementa
// sobre HTTPS; os testes do agente usam uma API falsa.
#pragma once

#include <string>
#include <vector>

#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"
#include "estacao/fila/envio.h"
#include "quelvo/digitalizacao/v1/capturas.pb.h"

namespace estacao {

namespace pb = ::quelvo::digitalizacao::v1;

class API {
 public:
  virtual ~API() = default;
  virtual Resultado<pb::ObterConfigEstacaoResponse> ObterConfig(const Contexto& ctx) = 0;
  virtual Resultado<pb::HeartbeatEstacaoResponse> Heartbeat(const Contexto& ctx,
                                                            const pb::HeartbeatEstacaoRequest& req) = 0;
  virtual Resultado<pb::ConsultarItemCapturaResponse> ConsultarItem(const Contexto& ctx,
                                                                    const std::string& codigo) = 0;
  virtual Resultado<pb::IniciarCapturaResponse> IniciarCaptura(const Contexto& ctx,
                                                              const pb::IniciarCapturaRequest& req) = 0;
  virtual Resultado<pb::ConcluirCapturaResponse> ConcluirCaptura(const Contexto& ctx,
                                                                const pb::ConcluirCapturaRequest& req) = 0;
  // Entrega o envio num POST multipart; a resposta é a mesma de ConcluirCaptura.
  virtual Resultado<pb::ConcluirCapturaResponse> EnviarMultipart(const Contexto& ctx,
                                                                const pb::IniciarCapturaRequest& req,
                                                                const std::vector<ArquivoEnvio>& arquivos) = 0;
  // PUT de um arquivo num endereço pré-assinado do armazenamento.
  virtual Erro EnviarArquivo(const Contexto& ctx, const URLUpload& url, const ArquivoEnvio& arquivo) = 0;
};

}  // namespace estacao
