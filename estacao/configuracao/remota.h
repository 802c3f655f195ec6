// As configurações que vêm da API (ConfigRemota) e as que valem de fato (Efetiva).
//
// Regra: o arquivo local vence onde define um valor; a API preenche o que o arquivo deixa
// em aberto; os valores embutidos preenchem o resto. Listas vêm inteiras de uma só fonte.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "estacao/comum/tempo.h"
#include "estacao/configuracao/config.h"
#include "estacao/extracao/extrator.h"

namespace estacao {

// O que a API mandou (ObterConfigEstacao). Vazia = nada recebido; zero ou negativo = sem valor.
struct ConfigRemota {
  std::string PadraoNome;
  bool FolhaSeparacao = false;
  std::vector<std::string> Formatos;
  int64_t LimiteMultipart = 0;
  Duracao EsperaEstavel{0};
  Duracao IntervaloHeartbeat{0};

  bool operator==(const ConfigRemota&) const = default;
};

// As configurações em vigor.
struct Efetiva {
  Duracao EsperaEstavel{0};
  Duracao EsperaLote{0};
  Duracao IntervaloVarredura{0};
  Duracao IntervaloHeartbeat{0};
  std::map<std::string, bool> Formatos;  // conjunto: nome do formato -> sim
  int64_t LimiteMultipart = 0;
  bool AgruparPorCodigo = true;
  bool FolhaSeparacao = false;
  std::vector<std::string> Ignorar;

  bool operator==(const Efetiva&) const = default;
};

// Valores embutidos.
inline constexpr std::chrono::seconds kEsperaEstavelPadrao{5};
inline constexpr std::chrono::seconds kEsperaLotePadrao{10};
inline constexpr std::chrono::seconds kIntervaloVarreduraPadrao{2};
inline constexpr std::chrono::seconds kIntervaloHeartbeatPadrao{60};
inline constexpr int64_t kLimiteMultipartPadrao = 8 * 1024 * 1024;
std::vector<std::string> FormatosPadrao();  // "tiff", "png", "jpeg", "pdf"
std::vector<std::string> IgnorarPadrao();   // ".*", "~*", "*.tmp", ...

// Sem efeitos colaterais: decide cada configuração pela primeira regra que se aplica.
Efetiva efetiva(const ConfigRemota& remota, const Config& cfg);

// Segundos do arquivo quando maiores que zero; senão a duração da API, se maior que zero;
// senão o valor embutido. Segundos do arquivo acima de 2^31-1 ficam nesse teto.
Duracao segundosOu(int64_t local, Duracao api, Duracao padrao);
// O sim/não opcional do arquivo, ou `senao` quando ausente.
bool verdadeiro(const std::optional<bool>& valor, bool senao);
// As opções do extrator pela configuração local e pela da API: o padrão da API entra quando
// usar_padrao_da_api não é falso.
inline OpcoesExtrator opcoesExtrator(const Config& cfg, const ConfigRemota& remota) {
  return {.FormatoCodigo = cfg.FormatoCodigo,
          .PadroesNome = cfg.PadroesNome,
          .SidecarExtensoes = cfg.SidecarExtensoes,
          .PadraoAPI = cfg.UsarPadraoAPI.value_or(true) ? remota.PadraoNome : ""};
}
inline Resultado<std::shared_ptr<const Extrator>> NovoExtrator(const Config& cfg, const ConfigRemota& remota) {
  return NovoExtrator(opcoesExtrator(cfg, remota));
}

}  // namespace estacao
