// O estado da API local na sua pasta: a configuração (config.json, relida a cada uso,
// para poder ser editada com o programa no ar), os códigos de ativação (codigos/, um
// arquivo por código, gasto por um rename para codigos/usados/), as estações ativadas
// (estacoes/<código>.json) e as revogadas (revogadas/<código>, que outro processo pode
// criar com o programa no ar).
//
// Seguro entre threads: um mutex guarda as estações em memória.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "estacao/comum/erro.h"
#include "estacao/comum/json.h"
#include "quelvo/digitalizacao/v1/capturas.pb.h"
#include "recusa.h"

namespace apilocal {

namespace pb = ::quelvo::digitalizacao::v1;
using estacao::Erro;
using estacao::Json;
using estacao::Resultado;

struct ConfigLocal {
  std::string TenantID = "tenant-local";
  std::string UnidadeCodigo = "UN-LOCAL";
  // Itens aceitos: os que casam inteiros com o formato (RE2) ou estão na lista.
  std::string FormatoItem = "[A-Z]{1,4}-\\d{3,}";
  std::vector<std::string> Itens;
  // Itens recusados, com o motivo devolvido à estação; valem antes dos aceitos.
  std::map<std::string, std::string> ItensRecusados;
  // Maior corpo do POST multipart; acima dele a resposta é 413.
  int64_t LimiteMultipart = 64 << 20;
  // Validade dos endereços de upload, em segundos.
  int64_t ValidadeUploadS = 900;
  std::string VersaoRecomendada;
  // O que ObterConfigEstacao devolve, na forma JSON do protobuf.
  pb::ObterConfigEstacaoResponse Estacao;
};

// O texto de config.json com os valores padrão, escrito no primeiro início.
std::string ConfigPadraoJSON();

struct Estacao {
  std::string Codigo, NomeMaquina, Sistema, VersaoAgente, Impressao, AtivadaEm;
  // Do último heartbeat.
  std::string UltimoContatoEm, SoftwareCaptura, PastaObservada, UltimoErro;
  int32_t FilaPendente = 0;
};

class Estado {
 public:
  // Cria as pastas e lê as estações; config.json padrão quando falta.
  static Resultado<std::unique_ptr<Estado>> Abrir(const std::string& pasta);

  const std::string& Pasta() const { return pasta_; }
  Resultado<ConfigLocal> Config() const;

  // Acrescenta um código de ativação válido (ainda não gasto); vazio sorteia um.
  Resultado<std::string> NovoCodigo(const std::string& codigo = "");
  // Gasta o código: só uma chamada, neste ou em outro processo, consegue.
  Resposta<std::monostate> GastarCodigo(const std::string& codigo);

  // Registra uma estação nova com o próximo código (EST-0001, ...) e a devolve.
  Resultado<Estacao> NovaEstacao(Estacao e, const std::function<Resultado<std::string>(const std::string& codigo)>& certificar);

  // A estação dona do certificado (pela impressão), se há.
  std::optional<Estacao> PorImpressao(const std::string& impressao) const;
  bool Revogada(const std::string& codigo) const;
  Erro Revogar(const std::string& codigo);
  // Grava os dados do heartbeat na estação.
  Erro RegistrarHeartbeat(const std::string& codigo, const pb::HeartbeatEstacaoRequest& hb, const std::string& quando);

  std::vector<Estacao> Estacoes() const;

 private:
  explicit Estado(std::string pasta) : pasta_(std::move(pasta)) {}
  Erro gravar(const Estacao& e) const;

  std::string pasta_;
  mutable std::mutex mu_;
  std::map<std::string, Estacao> estacoes_;  // por código
};

// Código de ativação ou de estação que pode virar nome de arquivo: letras maiúsculas,
// dígitos e "-", de 1 a 40.
bool CodigoValido(const std::string& c);
// Agora, em RFC 3339 UTC com fração.
std::string AgoraTexto();
Json EstacaoJSON(const Estacao& e);

}  // namespace apilocal
