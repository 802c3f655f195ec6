// Leitura e gravação de estacao.json.
#include <fmt/format.h>

#include <array>
#include <limits>
#include <type_traits>
#include <variant>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/json.h"
#include "estacao/configuracao/config.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

// Os 25 campos do arquivo, na ordem em que são gravados: a chave, o membro e se a chave fica
// de fora quando o valor é vazio (texto ou lista vazia, zero, ausente). Leitura e gravação
// percorrem esta mesma lista.
using Membro = std::variant<std::string Config::*, std::vector<std::string> Config::*,
                            std::optional<bool> Config::*, int64_t Config::*>;
// Each entry ties one JSON key to one Config member through a member pointer held in the variant,
// so a single table drives both decoding and encoding. omitirVazio defaults to true, so only
// entries that pass false keep their key when the value is empty.
struct Campo {
  const char* chave;
  Membro membro;
  bool omitirVazio = true;
};

// The array size must equal the initializer count. The order here is the order in which keys are
// written. Only api_url, dir_dados and pasta_entrada are written even when empty.
const std::array<Campo, 25> kCampos = {{
    {"api_url", &Config::APIURL, false},
    {"estacao_codigo", &Config::EstacaoCodigo},
    {"tenant_id", &Config::TenantID},
    {"unidade_codigo", &Config::UnidadeCodigo},
    {"dir_dados", &Config::DirDados, false},
    {"pasta_entrada", &Config::PastaEntrada, false},
    {"pasta_enviados", &Config::PastaEnviados},
    {"pasta_erros", &Config::PastaErros},
    {"padroes_nome", &Config::PadroesNome},
    {"formato_codigo", &Config::FormatoCodigo},
    {"usar_padrao_da_api", &Config::UsarPadraoAPI},
    {"sidecar_extensoes", &Config::SidecarExtensoes},
    {"ignorar", &Config::Ignorar},
    {"agrupar_por_codigo", &Config::AgruparPorCodigo},
    {"folha_separacao", &Config::FolhaSeparacao},
    {"espera_estavel_s", &Config::EsperaEstavelS},
    {"espera_lote_s", &Config::EsperaLoteS},
    {"intervalo_varredura_s", &Config::IntervaloVarreduraS},
    {"formatos", &Config::Formatos},
    {"limite_multipart_bytes", &Config::LimiteMultipart},
    {"intervalo_heartbeat_s", &Config::IntervaloHeartbeatS},
    {"operador", &Config::Operador},
    {"software_captura", &Config::SoftwareCaptura},
    {"log_arquivo", &Config::LogArquivo},
    {"log_nivel", &Config::LogNivel},
}};

// Dispatches on the member's type to the matching LeitorObjeto reader. The reader writes straight
// into cfg through the member pointer, and the returned Erro is that reader's.
Erro lerCampo(const Campo& c, const LeitorObjeto& l, Config& cfg) {
  return std::visit(
      [&](auto m) -> Erro {
        using T = std::remove_reference_t<decltype(cfg.*m)>;
        if constexpr (std::is_same_v<T, std::string>) return l.Texto(c.chave, cfg.*m);
        else if constexpr (std::is_same_v<T, std::vector<std::string>>) return l.ListaTextos(c.chave, cfg.*m);
        else if constexpr (std::is_same_v<T, std::optional<bool>>) return l.BooleanoOpcional(c.chave, cfg.*m);
        else return l.Inteiro(c.chave, cfg.*m);
      },
      c.membro);
}

// Writes the key only when the value is non-empty or the entry keeps empties. For example, an
// unset UsarPadraoAPI is skipped, while true or false is written as a boolean.
void gravarCampo(const Campo& c, const Config& cfg, Json& j) {
  std::visit(
      [&](auto m) {
        const auto& v = cfg.*m;
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::optional<bool>>) {
          if (v || !c.omitirVazio) j[c.chave] = v ? Json(*v) : Json(nullptr);
        } else if constexpr (std::is_same_v<T, int64_t>) {
          if (v != 0 || !c.omitirVazio) j[c.chave] = v;
        } else {
          if (!v.empty() || !c.omitirVazio) j[c.chave] = v;
        }
      },
      c.membro);
}

// Posição da chave no documento, para relatar o primeiro erro de tipo como o decodificador
// do Go faz (o mais cedo no texto, não na ordem dos campos).
size_t posicaoNoDocumento(const Json& obj, const Json* valor) {
  // Compares addresses while walking the object's entries, so valor must point into obj. A null
  // valor (key absent) matches nothing and yields the maximum size_t, which ranks after every
  // present key.
  size_t i = 0;
  for (auto it = obj.begin(); it != obj.end(); ++it, ++i)
    if (&it.value() == valor) return i;
  return std::numeric_limits<size_t>::max();
}

}  // namespace

// Reads every field even after a failure and keeps the error whose key comes earliest in the text.
// If "ignorar" is the third key in the text and "api_url" the fifth, and both have wrong types,
// the ignorar error wins even though api_url is read first.
Resultado<Config> DecodificarConfig(std::string_view dados) {
  auto j = LerJSON(dados);
  if (!j) return Falha(j.error());
  auto leitor = LeitorObjeto::De(*j, "Config");
  if (!leitor) return Falha(leitor.error());
  Config cfg;
  Erro primeiro;
  size_t posPrimeiro = std::numeric_limits<size_t>::max();
  for (const Campo& c : kCampos) {
    Erro e = lerCampo(c, *leitor, cfg);
    if (!e) continue;
    size_t pos = posicaoNoDocumento(*j, leitor->Valor(c.chave));
    // The !primeiro test records the first failure even when its position is the sentinel maximum.
    // The strict comparison keeps the earlier table entry on a tie.
    if (!primeiro || pos < posPrimeiro) {
      primeiro = e;
      posPrimeiro = pos;
    }
  }
  if (primeiro) return Falha(primeiro);
  return cfg;
}

// Starts from an empty object and lets each table entry decide whether to add its key. The
// appended newline ends the file text.
std::string CodificarConfig(const Config& cfg) {
  Json j = Json::object();
  for (const Campo& c : kCampos) gravarCampo(c, cfg, j);
  return EscreverJSONIndentado(j) + "\n";
}

// estacao.json tem umas dezenas de linhas; um arquivo muito maior não é uma configuração.
constexpr size_t kLimiteConfig = 1 << 20;

// Passes kLimiteConfig (1 MiB) as the read limit. Read errors are returned unwrapped, so a missing
// file still looks like one to the caller. Only decode errors are wrapped with the path.
Resultado<Config> CarregarConfig(const std::string& caminho) {
  auto dados = plataforma::Atual().LerArquivo(caminho, kLimiteConfig);
  if (!dados) return Falha(dados.error());
  auto cfg = DecodificarConfig(*dados);
  if (!cfg) return Falha(Envolver(fmt::format("estacao: configuração inválida em {}", caminho), cfg.error()));
  return cfg;
}

// Encodes before touching the disk, then creates the parent folder with 0700 and writes atomically
// with 0600. If folder creation fails, nothing is written.
Erro SalvarConfig(const std::string& caminho, const Config& cfg) {
  std::string dados = CodificarConfig(cfg);
  if (Erro e = criarPastas(plataforma::Dir(caminho), 0700)) return e;
  return gravarAtomico(caminho, dados, 0600);
}

}  // namespace estacao
