// Leitura e gravação de estacao.json.
#include <fmt/format.h>

#include <functional>
#include <limits>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/json.h"
#include "estacao/configuracao/config.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

using LerCampo = std::function<Erro(const LeitorObjeto&, Config&)>;

struct Campo {
  const char* chave;
  LerCampo ler;
};

// Um leitor por campo, na ordem da tabela do arquivo.
std::vector<Campo> camposLidos() {
  auto texto = [](const char* k, std::string Config::*m) {
    return Campo{k, [k, m](const LeitorObjeto& l, Config& c) { return l.Texto(k, c.*m); }};
  };
  auto lista = [](const char* k, std::vector<std::string> Config::*m) {
    return Campo{k, [k, m](const LeitorObjeto& l, Config& c) { return l.ListaTextos(k, c.*m); }};
  };
  auto opcional = [](const char* k, std::optional<bool> Config::*m) {
    return Campo{k, [k, m](const LeitorObjeto& l, Config& c) { return l.BooleanoOpcional(k, c.*m); }};
  };
  auto inteiro = [](const char* k, int64_t Config::*m) {
    return Campo{k, [k, m](const LeitorObjeto& l, Config& c) { return l.Inteiro(k, c.*m); }};
  };
  return {
      texto("api_url", &Config::APIURL),
      texto("estacao_codigo", &Config::EstacaoCodigo),
      texto("tenant_id", &Config::TenantID),
      texto("unidade_codigo", &Config::UnidadeCodigo),
      texto("dir_dados", &Config::DirDados),
      texto("pasta_entrada", &Config::PastaEntrada),
      texto("pasta_enviados", &Config::PastaEnviados),
      texto("pasta_erros", &Config::PastaErros),
      lista("padroes_nome", &Config::PadroesNome),
      texto("formato_codigo", &Config::FormatoCodigo),
      opcional("usar_padrao_da_api", &Config::UsarPadraoAPI),
      lista("sidecar_extensoes", &Config::SidecarExtensoes),
      lista("ignorar", &Config::Ignorar),
      opcional("agrupar_por_codigo", &Config::AgruparPorCodigo),
      opcional("folha_separacao", &Config::FolhaSeparacao),
      inteiro("espera_estavel_s", &Config::EsperaEstavelS),
      inteiro("espera_lote_s", &Config::EsperaLoteS),
      inteiro("intervalo_varredura_s", &Config::IntervaloVarreduraS),
      lista("formatos", &Config::Formatos),
      inteiro("limite_multipart_bytes", &Config::LimiteMultipart),
      inteiro("intervalo_heartbeat_s", &Config::IntervaloHeartbeatS),
      texto("operador", &Config::Operador),
      texto("software_captura", &Config::SoftwareCaptura),
      texto("log_arquivo", &Config::LogArquivo),
      texto("log_nivel", &Config::LogNivel),
  };
}

// Posição da chave no documento, para relatar o primeiro erro de tipo como o decodificador
// do Go faz (o mais cedo no texto, não na ordem dos campos).
size_t posicaoNoDocumento(const Json& obj, const Json* valor) {
  size_t i = 0;
  for (auto it = obj.begin(); it != obj.end(); ++it, ++i)
    if (&it.value() == valor) return i;
  return std::numeric_limits<size_t>::max();
}

}  // namespace

Resultado<Config> DecodificarConfig(std::string_view dados) {
  auto j = LerJSON(dados);
  if (!j) return Falha(j.error());
  auto leitor = LeitorObjeto::De(*j, "Config");
  if (!leitor) return Falha(leitor.error());
  Config cfg;
  Erro primeiro;
  size_t posPrimeiro = std::numeric_limits<size_t>::max();
  for (const Campo& c : camposLidos()) {
    Erro e = c.ler(*leitor, cfg);
    if (!e) continue;
    size_t pos = posicaoNoDocumento(*j, leitor->Valor(c.chave));
    if (!primeiro || pos < posPrimeiro) {
      primeiro = e;
      posPrimeiro = pos;
    }
  }
  if (primeiro) return Falha(primeiro);
  return cfg;
}

std::string CodificarConfig(const Config& cfg) {
  Json j = Json::object();
  auto texto = [&](const char* k, const std::string& v, bool omitirVazio) {
    if (!omitirVazio || !v.empty()) j[k] = v;
  };
  auto lista = [&](const char* k, const std::vector<std::string>& v) {
    if (!v.empty()) j[k] = v;
  };
  auto opcional = [&](const char* k, const std::optional<bool>& v) {
    if (v) j[k] = *v;
  };
  auto inteiro = [&](const char* k, int64_t v) {
    if (v != 0) j[k] = v;
  };
  texto("api_url", cfg.APIURL, false);
  texto("estacao_codigo", cfg.EstacaoCodigo, true);
  texto("tenant_id", cfg.TenantID, true);
  texto("unidade_codigo", cfg.UnidadeCodigo, true);
  texto("dir_dados", cfg.DirDados, false);
  texto("pasta_entrada", cfg.PastaEntrada, false);
  texto("pasta_enviados", cfg.PastaEnviados, true);
  texto("pasta_erros", cfg.PastaErros, true);
  lista("padroes_nome", cfg.PadroesNome);
  texto("formato_codigo", cfg.FormatoCodigo, true);
  opcional("usar_padrao_da_api", cfg.UsarPadraoAPI);
  lista("sidecar_extensoes", cfg.SidecarExtensoes);
  lista("ignorar", cfg.Ignorar);
  opcional("agrupar_por_codigo", cfg.AgruparPorCodigo);
  opcional("folha_separacao", cfg.FolhaSeparacao);
  inteiro("espera_estavel_s", cfg.EsperaEstavelS);
  inteiro("espera_lote_s", cfg.EsperaLoteS);
  inteiro("intervalo_varredura_s", cfg.IntervaloVarreduraS);
  lista("formatos", cfg.Formatos);
  inteiro("limite_multipart_bytes", cfg.LimiteMultipart);
  inteiro("intervalo_heartbeat_s", cfg.IntervaloHeartbeatS);
  texto("operador", cfg.Operador, true);
  texto("software_captura", cfg.SoftwareCaptura, true);
  texto("log_arquivo", cfg.LogArquivo, true);
  texto("log_nivel", cfg.LogNivel, true);
  return EscreverJSONIndentado(j) + "\n";
}

// estacao.json tem umas dezenas de linhas; um arquivo muito maior não é uma configuração.
constexpr size_t kLimiteConfig = 1 << 20;

Resultado<Config> CarregarConfig(const std::string& caminho) {
  auto dados = plataforma::Atual().LerArquivo(caminho, kLimiteConfig);
  if (!dados) return Falha(dados.error());
  auto cfg = DecodificarConfig(*dados);
  if (!cfg) return Falha(Envolver(fmt::format("estacao: configuração inválida em {}", caminho), cfg.error()));
  return cfg;
}

Erro SalvarConfig(const std::string& caminho, const Config& cfg) {
  std::string dados = CodificarConfig(cfg);
  if (Erro e = criarPastas(plataforma::Dir(caminho), 0700)) return e;
  return gravarAtomico(caminho, dados, 0600);
}

}  // namespace estacao
