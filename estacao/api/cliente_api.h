// ClienteAPI: a API de verdade por trás da interface API. As chamadas RPC e o POST
// multipart vão pelo cliente HTTP da estação (TLS mútuo); os PUTs nos endereços
// pré-assinados do armazenamento vão por um cliente à parte (S3), sem certificado de
// cliente, com as raízes do sistema e limite de 30 minutos por requisição.
//
// Falhas com resposta ou sem ela saem classificadas como ErroEnvio; as anteriores ao
// envio (codificar a meta, abrir o arquivo do PUT) voltam como vieram. O cliente não
// tenta de novo, não registra nada e não guarda estado entre chamadas.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/api/api.h"
#include "estacao/api/http.h"
#include "estacao/api/servicos.h"

namespace estacao {

// O tipo de conteúdo de um formato: "pdf", "png", "jpeg", "tiff"; o resto
// (vazio incluído) é "application/octet-stream".
std::string mimeDe(std::string_view formato);

class ClienteAPI final : public API {
 public:
  ClienteAPI(std::string base, std::shared_ptr<const ClienteHTTP> http);

  Resultado<pb::ObterConfigEstacaoResponse> ObterConfig(const Contexto& ctx) override;
  Resultado<pb::HeartbeatEstacaoResponse> Heartbeat(const Contexto& ctx,
                                                    const pb::HeartbeatEstacaoRequest& req) override;
  Resultado<pb::ConsultarItemCapturaResponse> ConsultarItem(const Contexto& ctx, const std::string& codigo) override;
  Resultado<pb::IniciarCapturaResponse> IniciarCaptura(const Contexto& ctx,
                                                       const pb::IniciarCapturaRequest& req) override;
  Resultado<pb::ConcluirCapturaResponse> ConcluirCaptura(const Contexto& ctx,
                                                         const pb::ConcluirCapturaRequest& req) override;
  Resultado<pb::ConcluirCapturaResponse> EnviarMultipart(const Contexto& ctx, const pb::IniciarCapturaRequest& req,
                                                         const std::vector<ArquivoEnvio>& arquivos) override;
  Erro EnviarArquivo(const Contexto& ctx, const URLUpload& url, const ArquivoEnvio& arquivo) override;

  const std::string Base;                         // sem "/" no fim
  const std::shared_ptr<const ClienteHTTP> HTTP;  // TLS mútuo: RPC e multipart
  std::shared_ptr<const ClienteHTTP> S3;          // uploads diretos (trocável nos testes)

 private:
  ClienteCapturaService captura_;
  ClienteEstacaoService estacao_;
};

std::unique_ptr<ClienteAPI> NovoClienteAPI(std::string_view base, std::shared_ptr<const ClienteHTTP> http);

}  // namespace estacao
