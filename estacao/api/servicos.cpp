/*
 * Builds each procedure's endpoint URL once, when the client is constructed, and hands it with the
 * shared HTTP client to that procedure's ChamadorUnario.
 */
#include "estacao/api/servicos.h"

namespace estacao {

namespace {

std::string Caminho(std::string_view base, std::string_view servico, std::string_view metodo) {
  std::string url = SemBarraFinal(base);
  url += "/quelvo.digitalizacao.v1.";
  url += servico;
  url += "/";
  url += metodo;
  return url;
}

}  // namespace

std::string SemBarraFinal(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

ClienteCapturaService::ClienteCapturaService(std::shared_ptr<const ClienteHTTP> http, std::string_view base)
    : consultarItemCaptura_(http, Caminho(base, "CapturaService", "ConsultarItemCaptura")),
      iniciarCaptura_(http, Caminho(base, "CapturaService", "IniciarCaptura")),
      concluirCaptura_(http, Caminho(base, "CapturaService", "ConcluirCaptura")),
      obterCaptura_(http, Caminho(base, "CapturaService", "ObterCaptura")),
      listarCapturas_(http, Caminho(base, "CapturaService", "ListarCapturas")),
      descartarCaptura_(http, Caminho(base, "CapturaService", "DescartarCaptura")),
      reprocessarCaptura_(http, Caminho(base, "CapturaService", "ReprocessarCaptura")) {}

ClienteEstacaoService::ClienteEstacaoService(std::shared_ptr<const ClienteHTTP> http, std::string_view base)
    : gerarCodigoEstacao_(http, Caminho(base, "EstacaoService", "GerarCodigoEstacao")),
      ativarEstacao_(http, Caminho(base, "EstacaoService", "AtivarEstacao")),
      listarEstacoes_(http, Caminho(base, "EstacaoService", "ListarEstacoes")),
      revogarEstacao_(http, Caminho(base, "EstacaoService", "RevogarEstacao")),
      obterConfigEstacao_(http, Caminho(base, "EstacaoService", "ObterConfigEstacao")),
      heartbeatEstacao_(http, Caminho(base, "EstacaoService", "HeartbeatEstacao")) {}

}  // namespace estacao
