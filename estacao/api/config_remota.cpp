/*
 * Copies the API's station settings into a ConfigRemota, turning the whole-second fields into
 * durations; a null response yields a default-constructed value.
 */
#include "estacao/api/config_remota.h"

namespace estacao {

ConfigRemota remotaDe(const ::quelvo::digitalizacao::v1::ObterConfigEstacaoResponse* resp) {
  ConfigRemota r;
  if (!resp) return r;
  r.PadraoNome = resp->padrao_nome_arquivo();
  r.FolhaSeparacao = resp->aceita_folha_separacao();
  r.Formatos.assign(resp->formatos().begin(), resp->formatos().end());
  r.LimiteMultipart = resp->limite_multipart_bytes();
  // For example, espera_arquivo_estavel_s = 5 becomes a 5-second duration.
  r.EsperaEstavel = std::chrono::seconds(resp->espera_arquivo_estavel_s());
  r.IntervaloHeartbeat = std::chrono::seconds(resp->intervalo_heartbeat_s());
  return r;
}

}  // namespace estacao
