// Construção do extrator e a ordem de precedência: sidecar, nome, QR.
#include "estacao/extracao/extrator.h"

#include <fmt/format.h>

#include "estacao/comum/texto.h"
#include "estacao/comum/caixa.h"
#include "estacao/extracao/regex.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

// Fixed error values that callers compare against. Extrair matches errQRIndisponivel to treat the
// pending reader as if no reader were given.
const Erro errCodigoNaoEncontrado = NovoErro(
    "não encontrei o código do item: o nome do arquivo não segue os padrões configurados e não há sidecar");
const Erro errQRIndisponivel = NovoErro("leitura de QR da folha de separação não disponível nesta versão do agente");

// Ignores the path and always fails with errQRIndisponivel. Extrair then falls through to
// errCodigoNaoEncontrado.
Resultado<std::string> LeitorQRPendente::LerQR(const std::string&) { return Falha(errQRIndisponivel); }

namespace {

// Default name templates, each with one {codigo} marker followed by a separator or the extension
// dot. compilarPadrao turns each into an anchored, case-insensitive expression.
const std::vector<std::string> kPadroesNomePadrao = {"{codigo}_*", "{codigo} *", "{codigo}-*", "{codigo}.*"};
const std::vector<std::string> kSidecarExtensoesPadrao = {".json", ".txt"};

}  // namespace

// Compiles everything up front, in this order: the bare format, the anchored format used to check
// every extracted code, the sidecar extensions, the local patterns, and finally the optional API
// pattern. Any failure in the local parts aborts construction.
Resultado<std::shared_ptr<const Extrator>> NovoExtrator(const OpcoesExtrator& op) {
  auto ext = std::make_shared<Extrator>();

  const std::string formato = op.FormatoCodigo.empty() ? kFormatoCodigoPadrao : op.FormatoCodigo;
  if (auto r = extracao::Compilar(formato); !r) return Falha(Envolver("formato_codigo inválido", r.error()));
  // Compilar sozinho não basta: um "\Q" no formato engoliria o fecho da âncora.
  auto ancorado = extracao::Compilar("(?i)^(?:" + formato + ")$");
  if (!ancorado) return Falha(Envolver("formato_codigo inválido", ancorado.error()));
  ext->formato_ = *ancorado;

  ext->sidecars_ = op.SidecarExtensoes.empty() ? kSidecarExtensoesPadrao : op.SidecarExtensoes;

  // An invalid local pattern returns its own error unwrapped. Patterns keep the configured order,
  // which is the order DoNome tries them in.
  for (const std::string& p : op.PadroesNome.empty() ? kPadroesNomePadrao : op.PadroesNome) {
    auto re = compilarPadrao(p, formato);
    if (!re) return Falha(re.error());
    ext->padroes_.push_back(*re);
  }

  // O padrão da API é conveniência: se não serve, fica de fora sem alarde.
  if (!op.PadraoAPI.empty()) {
    auto re = extracao::Compilar(op.PadraoAPI);
    // The API pattern is kept only if it compiles and has a codigo group. Otherwise it is dropped
    // and construction still succeeds.
    if (re && extracao::GrupoCodigo(**re) >= 0) ext->padroes_.push_back(*re);
  }
  // Converting to a pointer-to-const makes the Extrator read-only for every holder once built.
  return std::shared_ptr<const Extrator>(std::move(ext));
}

std::optional<std::string> Extrator::DoNome(std::string_view nome) const {
  // O Go lê cada byte inválido como U+FFFD; fazer o mesmo aqui mantém "." e "*" casando.
  const std::string texto = UTF8Valido(nome);
  // Patterns are tried in order. A match whose captured code fails the anchored format does not
  // end the search, so a later pattern can still yield a valid code.
  for (const auto& re : padroes_) {
    int grupo = extracao::GrupoCodigo(*re);
    // One slot per group up to the codigo index: slot 0 is the whole match and partes[grupo] is
    // the code. UNANCHORED matching is used; translated templates carry their own ^ and $.
    std::vector<re2::StringPiece> partes(grupo + 1);
    if (!re->Match(texto, 0, texto.size(), re2::RE2::UNANCHORED, partes.data(), grupo + 1)) continue;
    std::string codigo = Maiusculas(Aparar(partes[grupo]));
    if (re2::RE2::FullMatch(codigo, *formato_)) return codigo;
  }
  return std::nullopt;
}

bool Extrator::EhSidecar(std::string_view nome) const {
  // Compares extensions case-insensitively, so "SCAN.JSON" counts as a sidecar when ".json" is
  // configured.
  const std::string ext = Minusculas(Extensao(nome));
  for (const std::string& s : sidecars_)
    if (Minusculas(s) == ext) return true;
  return false;
}

std::string Extrator::SidecarDe(const std::string& caminho) const {
  // For "/in/A-123.pdf" with the defaults, the candidates are "/in/A-123.json",
  // "/in/A-123.pdf.json", "/in/A-123.txt", then "/in/A-123.pdf.txt". Extension order takes
  // precedence over naming form.
  const std::string resto = caminho.substr(0, caminho.size() - Extensao(caminho).size());
  for (const std::string& ext : sidecars_) {
    for (const std::string& candidato : {resto + ext, caminho + ext}) {
      // Um documento nunca é o próprio sidecar (extensão configurada vazia).
      if (candidato == caminho) continue;
      // Stat segue links: um link para um arquivo comum vale como o arquivo.
      auto info = plataforma::Atual().Stat(candidato);
      if (info && info->regular) return candidato;
    }
  }
  return "";
}

std::optional<std::string> Extrator::interpretar(std::string_view texto) const {
  texto = Aparar(texto);
  std::vector<std::string_view> campos;
  // Splits on every '|' and keeps empty fields, so "a||b" gives three fields and text without '|'
  // gives one.
  for (size_t inicio = 0;;) {
    size_t p = texto.find('|', inicio);
    campos.push_back(texto.substr(inicio, p == std::string_view::npos ? std::string_view::npos : p - inicio));
    if (p == std::string_view::npos) break;
    inicio = p + 1;
  }
  std::string_view candidato;
  // Three fields are accepted only with the fixed first tag and a second field other than END, and
  // the third field is taken as the code. Any other field count with a '|' is rejected, e.g.
  // "X|Y".
  if (campos.size() == 3 && campos[0] == "QUELVO" && campos[1] != "END") {
    candidato = campos[2];
  } else if (campos.size() == 1) {
    candidato = texto;
  } else {
    return std::nullopt;
  }
  // Trims and uppercases before the anchored check, so " abc-123 " becomes "ABC-123".
  std::string codigo = Maiusculas(Aparar(candidato));
  if (!re2::RE2::FullMatch(codigo, *formato_)) return std::nullopt;
  return codigo;
}

// A sidecar that exists decides the outcome. If it cannot be read or holds no valid code, that
// error is returned and neither the name nor the QR is tried.
Resultado<Leitura> Extrator::Extrair(const std::string& caminho, LeitorQR* leitor, bool folhaSeparacao) const {
  if (std::string sidecar = SidecarDe(caminho); !sidecar.empty()) {
    auto l = lerSidecar(sidecar);
    if (!l) return Falha(l.error());
    l->Sidecar = sidecar;
    return l;
  }
  if (auto codigo = DoNome(plataforma::Base(caminho))) return Leitura{.Codigo = *codigo, .LidoDe = "nome_arquivo"};
  // The QR step runs only when separator sheets are on and a reader is given. QR text that is not
  // a valid label is an error, not a fall-through to errCodigoNaoEncontrado.
  if (folhaSeparacao && leitor != nullptr) {
    auto texto = leitor->LerQR(caminho);
    if (texto) {
      if (auto codigo = interpretar(*texto)) return Leitura{.Codigo = *codigo, .LidoDe = "qr_separacao"};
      return Falha(NovoErro(
          fmt::format("o QR da folha de separação ({}) não é uma etiqueta de item Quelvo", Aspas(*texto))));
    }
    // errQRIndisponivel is treated as having no reader and falls through. Any other reader error
    // is wrapped and returned.
    if (!texto.error().Eh(errQRIndisponivel))
      return Falha(Envolver("não consegui ler o QR da folha de separação", texto.error()));
  }
  return Falha(errCodigoNaoEncontrado);
}

}  // namespace estacao
