// Leitura de um sidecar: um objeto JSON (extensão .json) ou texto de linhas.
#include <fmt/format.h>

#include "estacao/comum/json.h"
#include "estacao/comum/texto.h"
#include "estacao/comum/caixa.h"
#include "estacao/extracao/extrator.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

// Uma linha maior que isto (com o fim de linha) encerra a leitura do texto, sem erro.
constexpr size_t kMaxLinha = 64 * 1024;

// Raw values as found in a sidecar, before interpretar normalizes and validates the code.
struct Campos {
  std::string codigo, operador, software;
};

// Reads four text keys, and a wrong type on any of them aborts with that error. codigo wins over
// item_codigo unless it is empty, so {"codigo":"","item_codigo":"b-1"} yields "b-1".
Resultado<Campos> CamposJSON(std::string_view dados) {
  auto j = LerJSON(dados);
  if (!j) return Falha(j.error());
  auto obj = LeitorObjeto::De(*j, "extracao.sidecarJSON");
  if (!obj) return Falha(obj.error());
  std::string codigo, itemCodigo;
  Campos c;
  for (auto [chave, destino] : {std::pair{"codigo", &codigo}, {"item_codigo", &itemCodigo},
                                {"operador", &c.operador}, {"software_captura", &c.software}}) {
    if (Erro e = obj->Texto(chave, *destino)) return Falha(e);
  }
  c.codigo = codigo.empty() ? itemCodigo : codigo;
  return c;
}

Campos CamposTexto(std::string_view dados) {
  // Drops a leading UTF-8 byte order mark so it does not stick to the first key or code.
  if (dados.starts_with("\xEF\xBB\xBF")) dados.remove_prefix(3);
  Campos c;
  while (!dados.empty()) {
    size_t fim = dados.find('\n');
    size_t tamanho = fim == std::string_view::npos ? dados.size() : fim + 1;
    // tamanho includes the newline, so a line of 65535 bytes plus "\n" is kept. A longer line
    // stops reading and keeps whatever was gathered so far.
    if (tamanho > kMaxLinha) break;
    std::string_view linha = dados.substr(0, fim == std::string_view::npos ? dados.size() : fim);
    dados.remove_prefix(tamanho);
    // Only a line ended by "\n" has a trailing "\r" removed here.
    if (fim != std::string_view::npos && linha.ends_with('\r')) linha.remove_suffix(1);

    linha = Aparar(linha);
    if (linha.empty() || linha.starts_with('#')) continue;
    size_t igual = linha.find('=');
    // A line without '=' or with a '|' is taken as a bare code or label. Only the first such line
    // is kept, but a later key line such as "codigo=..." still overwrites it.
    if (igual == std::string_view::npos || linha.find('|') != std::string_view::npos) {
      if (c.codigo.empty()) c.codigo = linha;
      continue;
    }
    std::string chave = Minusculas(Aparar(linha.substr(0, igual)));
    std::string valor(Aparar(linha.substr(igual + 1)));
    // Keys are trimmed and lowercased, so "  Item = x " sets the code to "x". Unknown keys are
    // ignored, and the last matching line wins.
    if (chave == "item" || chave == "codigo" || chave == "item_codigo") {
      c.codigo = valor;
    } else if (chave == "operador") {
      c.operador = valor;
    } else if (chave == "software" || chave == "software_captura") {
      c.software = valor;
    }
  }
  return c;
}

}  // namespace

// Um sidecar traz meia dúzia de campos; o limite protege a varredura de um arquivo enorme.
constexpr size_t kLimiteSidecar = 16 << 20;

Resultado<Leitura> Extrator::lerSidecar(const std::string& caminho) const {
  auto dados = plataforma::Atual().LerArquivo(caminho, kLimiteSidecar);
  if (!dados) return Falha(dados.error());
  return interpretarSidecar(plataforma::Base(caminho), *dados);
}

// Only a .json extension, in any case, selects JSON; every other name, .txt included, is read as
// lines. The code then goes through interpretar, so a sidecar may hold a plain code or a tagged
// label.
Resultado<Leitura> Extrator::interpretarSidecar(const std::string& nome, std::string_view dados) const {
  Campos c;
  if (Minusculas(Extensao(nome)) == ".json") {
    auto r = CamposJSON(dados);
    if (!r) return Falha(Envolver(fmt::format("sidecar {} não é um JSON válido", nome), r.error()));
    c = std::move(*r);
  } else {
    c = CamposTexto(dados);
  }

  auto codigo = interpretar(c.codigo);
  if (!codigo)
    return Falha(NovoErro(fmt::format("o sidecar {} não traz um código de item válido ({})", nome, Aspas(c.codigo))));
  return Leitura{.Codigo = *codigo, .LidoDe = "informado", .Operador = c.operador, .Software = c.software};
}

}  // namespace estacao
