#include "estacao/configuracao/remota.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace estacao {

namespace {
// Teto dos segundos do arquivo: o maior valor que a API pode mandar (int32). Acima disso a
// conversão para nanossegundos de 64 bits transbordaria, e as somas de esperas também.
constexpr int64_t kSegundosMaximos = std::numeric_limits<int32_t>::max();
}  // namespace

std::vector<std::string> FormatosPadrao() { return {"tiff", "png", "jpeg", "pdf"}; }

std::vector<std::string> IgnorarPadrao() {
  return {".*", "~*", "*.tmp", "*.part", "*.partial", "*.crdownload", "*.lock", "*.xml", "Thumbs.db", "desktop.ini"};
}

Duracao segundosOu(int64_t local, Duracao api, Duracao padrao) {
  if (local > 0) return std::chrono::seconds(std::min(local, kSegundosMaximos));
  if (api > Duracao::zero()) return api;
  return padrao;
}

bool verdadeiro(const std::optional<bool>& valor, bool senao) { return valor.value_or(senao); }

Efetiva efetiva(const ConfigRemota& remota, const Config& cfg) {
  Efetiva ef;
  ef.EsperaEstavel = segundosOu(cfg.EsperaEstavelS, remota.EsperaEstavel, kEsperaEstavelPadrao);
  ef.EsperaLote = segundosOu(cfg.EsperaLoteS, Duracao::zero(), kEsperaLotePadrao);
  ef.IntervaloVarredura = segundosOu(cfg.IntervaloVarreduraS, Duracao::zero(), kIntervaloVarreduraPadrao);
  ef.IntervaloHeartbeat = segundosOu(cfg.IntervaloHeartbeatS, remota.IntervaloHeartbeat, kIntervaloHeartbeatPadrao);

  ef.LimiteMultipart = kLimiteMultipartPadrao;
  if (cfg.LimiteMultipart > 0) {
    ef.LimiteMultipart = cfg.LimiteMultipart;
  } else if (remota.LimiteMultipart > 0) {
    ef.LimiteMultipart = remota.LimiteMultipart;
  }

  ef.AgruparPorCodigo = verdadeiro(cfg.AgruparPorCodigo, true);
  ef.FolhaSeparacao = verdadeiro(cfg.FolhaSeparacao, remota.FolhaSeparacao);

  // Listas vêm inteiras da primeira fonte que tem uma; os nomes entram como escritos,
  // sem mudar maiúsculas: a varredura procura "pdf", "png", "jpeg" e "tiff".
  const std::vector<std::string>& formatos =
      !cfg.Formatos.empty() ? cfg.Formatos : (!remota.Formatos.empty() ? remota.Formatos : FormatosPadrao());
  for (const std::string& f : formatos) ef.Formatos[f] = true;

  ef.Ignorar = !cfg.Ignorar.empty() ? cfg.Ignorar : IgnorarPadrao();
  return ef;
}

}  // namespace estacao
