#include "estado.h"

#include <fmt/format.h>
#include <google/protobuf/util/json_util.h>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/tempo.h"
#include "estacao/comum/texto.h"
#include "plataforma/plataforma.h"

namespace apilocal {

using estacao::Falha;
using estacao::NovoErro;

namespace {

// 1 MiB ceiling passed to LerArquivo for every JSON file read here, both config.json and the
// station files.
constexpr size_t kMaiorJSON = 1 << 20;

// Every file, clock and random-byte access in this file goes through the current platform object.
plataforma::Plataforma& P() { return plataforma::Atual(); }

// Only whether Lstat returned a value matters; the kind of entry is not checked.
bool existe(const std::string& caminho) { return P().Lstat(caminho).has_value(); }

// All field reads are handed to Juntar together, and any error it returns is wrapped with the file
// path so the log names the broken file.
Resultado<Estacao> lerEstacao(const std::string& caminho) {
  auto texto = P().LerArquivo(caminho, kMaiorJSON);
  if (!texto) return Falha(texto.error());
  auto j = estacao::LerJSON(*texto);
  if (!j) return Falha(estacao::Envolver(caminho, j.error()));
  auto l = estacao::LeitorObjeto::De(*j, "Estacao");
  if (!l) return Falha(estacao::Envolver(caminho, l.error()));
  Estacao e;
  int64_t fila = 0;
  Erro err = estacao::Juntar({l->Texto("codigo", e.Codigo), l->Texto("nome_maquina", e.NomeMaquina),
                              l->Texto("sistema", e.Sistema), l->Texto("versao_agente", e.VersaoAgente),
                              l->Texto("impressao_sha256", e.Impressao), l->Texto("ativada_em", e.AtivadaEm),
                              l->Texto("ultimo_contato_em", e.UltimoContatoEm),
                              l->Texto("software_captura", e.SoftwareCaptura),
                              l->Texto("pasta_observada", e.PastaObservada), l->Texto("ultimo_erro", e.UltimoErro),
                              l->Inteiro("fila_pendente", fila)});
  if (err) return Falha(estacao::Envolver(caminho, err));
  // The reader fills an int64; Estacao keeps the queue size as int32.
  e.FilaPendente = static_cast<int32_t>(fila);
  return e;
}

}  // namespace

// Allows 1 to 40 characters from A-Z, 0-9 and '-', so a code can be joined straight into a path
// under codigos/, estacoes/ or revogadas/ without slashes or dots; "EST-0001" passes, while
// "est-1" and "../x" fail.
bool CodigoValido(const std::string& c) {
  if (c.empty() || c.size() > 40) return false;
  for (char ch : c)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

// Written as the content of code and revocation files and as AtivadaEm.
std::string AgoraTexto() { return estacao::FormatarRFC3339Nano(estacao::EmUTC(P().RelogioUTC())); }

// Uses the same keys that lerEstacao reads back, so gravar and Abrir round-trip a station; the
// page also reads these keys.
Json EstacaoJSON(const Estacao& e) {
  return Json{{"codigo", e.Codigo},
              {"nome_maquina", e.NomeMaquina},
              {"sistema", e.Sistema},
              {"versao_agente", e.VersaoAgente},
              {"impressao_sha256", e.Impressao},
              {"ativada_em", e.AtivadaEm},
              {"ultimo_contato_em", e.UltimoContatoEm},
              {"software_captura", e.SoftwareCaptura},
              {"pasta_observada", e.PastaObservada},
              {"fila_pendente", e.FilaPendente},
              {"ultimo_erro", e.UltimoErro}};
}

// Keys match what Config reads. The nested "estacao" object is parsed as protobuf JSON that
// rejects unknown fields, so its keys must be fields of ObterConfigEstacaoResponse; its 64-bit
// limit is a string, the protobuf JSON form for int64. The top-level limit is 64 << 20 = 67108864
// bytes.
std::string ConfigPadraoJSON() {
  Json j{{"tenant_id", "tenant-local"},
         {"unidade_codigo", "UN-LOCAL"},
         {"formato_item", "[A-Z]{1,4}-\\d{3,}"},
         {"itens", Json::array()},
         {"itens_recusados", Json::object()},
         {"limite_multipart_bytes", int64_t{64} << 20},
         {"validade_upload_s", 900},
         {"versao_recomendada", ""},
         {"estacao",
          {{"padrao_nome_arquivo", ""},
           {"aceita_folha_separacao", false},
           {"formatos", Json::array()},
           {"limite_multipart_bytes", "0"},
           {"espera_arquivo_estavel_s", 0},
           {"intervalo_heartbeat_s", 0}}}};
  return estacao::EscreverJSONIndentado(j) + "\n";
}

// Order matters: folders first, then config only if absent so user edits survive restarts, then
// one Config parse as a check, then stations. Any unreadable station file aborts the whole open,
// and the map key comes from the code inside the file, not from the file name.
Resultado<std::unique_ptr<Estado>> Estado::Abrir(const std::string& pasta) {
  // The empty suffix creates the root folder itself; all folders are created with mode 0700.
  for (const char* sub : {"", "/codigos/usados", "/estacoes", "/revogadas", "/capturas"})
    if (Erro e = P().CriarPastas(pasta + sub, 0700)) return Falha(e);
  if (!existe(pasta + "/config.json"))
    if (Erro e = estacao::gravarAtomico(pasta + "/config.json", ConfigPadraoJSON(), 0644)) return Falha(e);
  std::unique_ptr<Estado> est(new Estado(pasta));
  if (auto c = est->Config(); !c) return Falha(c.error());
  auto lista = P().ListarPasta(pasta + "/estacoes");
  if (!lista) return Falha(lista.error());
  for (const auto& ent : *lista) {
    // Subfolders and files not ending in .json are skipped.
    if (ent.pasta || !ent.nome.ends_with(".json")) continue;
    auto e = lerEstacao(pasta + "/estacoes/" + ent.nome);
    if (!e) return Falha(e.error());
    est->estacoes_[e->Codigo] = *e;
  }
  return est;
}

// Not cached, so edits to config.json apply on the next request without a restart. Absent fields
// keep the ConfigLocal defaults.
Resultado<ConfigLocal> Estado::Config() const {
  std::string caminho = pasta_ + "/config.json";
  auto texto = P().LerArquivo(caminho, kMaiorJSON);
  if (!texto) return Falha(texto.error());
  auto j = estacao::LerJSON(*texto);
  if (!j) return Falha(estacao::Envolver(caminho, j.error()));
  auto l = estacao::LeitorObjeto::De(*j, "ConfigLocal");
  if (!l) return Falha(estacao::Envolver(caminho, l.error()));
  ConfigLocal c;
  Erro err = estacao::Juntar(
      {l->Texto("tenant_id", c.TenantID), l->Texto("unidade_codigo", c.UnidadeCodigo),
       l->Texto("formato_item", c.FormatoItem), l->ListaTextos("itens", c.Itens),
       l->MapaTextos("itens_recusados", c.ItensRecusados), l->Inteiro("limite_multipart_bytes", c.LimiteMultipart),
       l->Inteiro("validade_upload_s", c.ValidadeUploadS), l->Texto("versao_recomendada", c.VersaoRecomendada)});
  // The nested object is tried only when the flat fields parsed; if it is absent or null,
  // c.Estacao stays an empty message.
  if (!err)
    if (const Json* e = l->Valor("estacao"); e && !e->is_null()) {
      google::protobuf::util::JsonParseOptions op;
      op.ignore_unknown_fields = false;
      if (auto st = google::protobuf::util::JsonStringToMessage(e->dump(), &c.Estacao, op); !st.ok())
        err = NovoErro("estacao: " + std::string(st.message()));
    }
  if (err) return Falha(estacao::Envolver(caminho, err));
  return c;
}

// A given code is trimmed and uppercased. An empty one draws 8 random bytes and maps each to the
// 32-symbol alphabet by b % 32, producing XXXX-XXXX. For example, byte 200 gives 200 % 32 = 8,
// which is 'J'.
Resultado<std::string> Estado::NovoCodigo(const std::string& dado) {
  // Como a estação manda: sem brancos nas pontas e em maiúsculas.
  std::string codigo = estacao::MaiusculasASCII(estacao::Aparar(dado));
  if (codigo.empty()) {
    static constexpr char kLetras[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    unsigned char b[8];
    if (Erro e = P().BytesAleatorios(b, sizeof b)) return Falha(e);
    for (int i = 0; i < 8; ++i) {
      if (i == 4) codigo += '-';
      codigo += kLetras[b[i] % 32];
    }
  }
  // A drawn code is always 9 valid characters, so only a caller-supplied code can fail here.
  if (!CodigoValido(codigo))
    return Falha(NovoErro(fmt::format("código de ativação inválido: {} (use letras maiúsculas, dígitos e -)", codigo)));
  // A spent code cannot be issued again. Issuing an unspent code again only rewrites its
  // timestamp.
  if (existe(pasta_ + "/codigos/usados/" + codigo))
    return Falha(NovoErro(fmt::format("o código de ativação {} já foi usado", codigo)));
  // The file's presence makes the code spendable; its content is the creation time.
  if (Erro e = estacao::gravarAtomico(pasta_ + "/codigos/" + codigo, AgoraTexto() + "\n", 0600)) return Falha(e);
  return codigo;
}

Resposta<std::monostate> Estado::GastarCodigo(const std::string& codigo) {
  // O código vem da estação: só vira caminho depois de conferido.
  const auto recusado = [&] {
    return Recusar(CodigoConnect::PermissionDenied, "QLV-LOCAL-ATIV",
                   "código de ativação inválido ou já usado: gere outro código");
  };
  // Validation comes before the code is used to build a path.
  if (!CodigoValido(codigo)) return recusado();
  // The rename is the only step that consumes a code. A missing source, whether the code is
  // unknown or already spent, makes Renomear fail, and both cases get the same PermissionDenied
  // answer.
  if (P().Renomear(pasta_ + "/codigos/" + codigo, pasta_ + "/codigos/usados/" + codigo)) return recusado();
  return std::monostate{};
}

Resultado<Estacao> Estado::NovaEstacao(Estacao e,
                                       const std::function<Resultado<std::string>(const std::string&)>& certificar) {
  std::lock_guard trava(mu_);
  // Numbered from the map size under mu_: with three stations loaded, the next one is EST-0004.
  e.Codigo = fmt::format("EST-{:04}", estacoes_.size() + 1);
  // certificar receives the new code and returns the fingerprint; if it fails, nothing is written
  // and the map is unchanged.
  auto impressao = certificar(e.Codigo);
  if (!impressao) return Falha(impressao.error());
  e.Impressao = *impressao;
  e.AtivadaEm = AgoraTexto();
  // Writing before updating the map means a failed write leaves memory matching the disk.
  if (Erro err = gravar(e)) return Falha(err);
  estacoes_[e.Codigo] = e;
  return e;
}

std::optional<Estacao> Estado::PorImpressao(const std::string& impressao) const {
  std::lock_guard trava(mu_);
  // Linear scan in code order; the first station with this fingerprint is returned.
  for (const auto& [_, e] : estacoes_)
    if (e.Impressao == impressao) return e;
  return std::nullopt;
}

bool Estado::Revogada(const std::string& codigo) const {
  // Read from disk on every call, so a revogadas/ file created by another process takes effect at
  // once. An invalid code is never reported as revoked.
  return CodigoValido(codigo) && existe(pasta_ + "/revogadas/" + codigo);
}

Erro Estado::Revogar(const std::string& codigo) {
  // Existence is checked by the station file, not by the map. Revoking again rewrites the
  // timestamp.
  if (!CodigoValido(codigo) || !existe(pasta_ + "/estacoes/" + codigo + ".json"))
    return NovoErro(fmt::format("estação desconhecida: {}", codigo));
  return estacao::gravarAtomico(pasta_ + "/revogadas/" + codigo, AgoraTexto() + "\n", 0600);
}

Erro Estado::RegistrarHeartbeat(const std::string& codigo, const pb::HeartbeatEstacaoRequest& hb,
                                const std::string& quando) {
  std::lock_guard trava(mu_);
  auto it = estacoes_.find(codigo);
  if (it == estacoes_.end()) return NovoErro(fmt::format("estação desconhecida: {}", codigo));
  // Works on a copy, so the map entry changes only after gravar succeeds.
  Estacao e = it->second;
  e.UltimoContatoEm = quando;
  e.VersaoAgente = hb.versao_agente();
  e.FilaPendente = hb.fila_pendente();
  e.SoftwareCaptura = hb.software_captura();
  e.PastaObservada = hb.pasta_observada();
  e.UltimoErro = hb.ultimo_erro();
  if (Erro err = gravar(e)) return err;
  it->second = e;
  return {};
}

std::vector<Estacao> Estado::Estacoes() const {
  // Returns copies made under the lock, ordered by code.
  std::lock_guard trava(mu_);
  std::vector<Estacao> v;
  for (const auto& [_, e] : estacoes_) v.push_back(e);
  return v;
}

Erro Estado::gravar(const Estacao& e) const {
  // The whole station record is rewritten atomically with mode 0600.
  return estacao::gravarAtomico(pasta_ + "/estacoes/" + e.Codigo + ".json",
                                estacao::EscreverJSONIndentado(EstacaoJSON(e)) + "\n", 0600);
}

}  // namespace apilocal
