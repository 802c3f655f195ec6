// Extração do código do item de um documento, por ordem de precedência: o sidecar ao
// lado dele, o nome do arquivo casado com os padrões, a etiqueta da folha de separação.
// Um Extrator é imutável; todas as expressões são compiladas uma vez, ao construí-lo.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/comum/erro.h"

namespace estacao {

extern const Erro errCodigoNaoEncontrado;
extern const Erro errQRIndisponivel;

// Resultado de uma leitura de código.
struct Leitura {
  std::string Codigo;    // em maiúsculas, satisfaz o formato
  std::string LidoDe;    // "nome_arquivo", "informado" ou "qr_separacao"
  std::string Operador;  // do sidecar
  std::string Software;  // do sidecar
  std::string Sidecar;   // caminho do sidecar de onde veio o código

  bool operator==(const Leitura&) const = default;
};

class LeitorQR {
 public:
  virtual ~LeitorQR() = default;
  // O texto do QR da folha de separação do documento, ou erro.
  virtual Resultado<std::string> LerQR(const std::string& caminho) = 0;
};

// O leitor instalado pelo agente: sempre falha com errQRIndisponivel.
class LeitorQRPendente final : public LeitorQR {
 public:
  Resultado<std::string> LerQR(const std::string& caminho) override;
};

// O que o extrator usa, tirado da configuração local e da da API por quem o constrói.
struct OpcoesExtrator {
  std::string FormatoCodigo;                  // vazio = kFormatoCodigoPadrao
  std::vector<std::string> PadroesNome;       // vazio = os modelos embutidos
  std::vector<std::string> SidecarExtensoes;  // vazio = ".json" e ".txt"
  std::string PadraoAPI;                      // regex da API, tentada depois das locais; vazio = nenhuma
};

class Extrator {
 public:
  // O código lido do nome (último elemento do caminho, com extensão), se algum padrão der um válido.
  // Bytes fora do UTF-8 no nome valem como U+FFFD, como no Go.
  std::optional<std::string> DoNome(std::string_view nome) const;
  // Se o nome tem uma das extensões de sidecar.
  bool EhSidecar(std::string_view nome) const;
  // O sidecar do documento (primeiro candidato que existe e é arquivo comum, seguindo links), ou "".
  // Nunca devolve o próprio documento.
  std::string SidecarDe(const std::string& caminho) const;
  // Sidecar, nome, QR; errCodigoNaoEncontrado quando nenhum dá o código. `leitor` pode ser nulo.
  Resultado<Leitura> Extrair(const std::string& caminho, LeitorQR* leitor, bool folhaSeparacao) const;
  // Código normalizado de um texto de sidecar ou etiqueta "QUELVO|X|ABC-123", se válido.
  std::optional<std::string> interpretar(std::string_view texto) const;
  Resultado<Leitura> lerSidecar(const std::string& caminho) const;
  // O mesmo sobre o conteúdo já lido; o nome (com extensão) decide entre JSON e texto.
  Resultado<Leitura> interpretarSidecar(const std::string& nome, std::string_view dados) const;

 private:
  friend Resultado<std::shared_ptr<const Extrator>> NovoExtrator(const OpcoesExtrator&);
  std::vector<std::shared_ptr<const re2::RE2>> padroes_;
  std::shared_ptr<const re2::RE2> formato_;
  std::vector<std::string> sidecars_;
};

Resultado<std::shared_ptr<const Extrator>> NovoExtrator(const OpcoesExtrator& op);
// Compila um padrão ("re:..." ou modelo com {codigo}) com o texto do formato do código.
Resultado<std::shared_ptr<const re2::RE2>> compilarPadrao(const std::string& padrao, const std::string& formato);

inline constexpr const char* kFormatoCodigoPadrao = "[A-Z]{1,4}-\\d{3,}";

}  // namespace estacao
