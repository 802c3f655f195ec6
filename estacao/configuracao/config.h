// A configuração da estação: o arquivo estacao.json, seus caminhos derivados e a validação.
//
// Config é um valor (passado por cópia). Carregar não aplica padrões nem valida: o registro
// traz exatamente o que o arquivo diz; os padrões vêm dos caminhos derivados abaixo e das
// configurações efetivas (efetiva.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/comum/erro.h"

namespace estacao {

struct Config {
  std::string APIURL;                         // api_url
  std::string EstacaoCodigo;                  // estacao_codigo (omitido se vazio)
  std::string TenantID;                       // tenant_id (omitido se vazio)
  std::string UnidadeCodigo;                  // unidade_codigo (omitido se vazio)
  std::string DirDados;                       // dir_dados
  std::string PastaEntrada;                   // pasta_entrada
  std::string PastaEnviados;                  // pasta_enviados (omitido se vazio)
  std::string PastaErros;                     // pasta_erros (omitido se vazio)
  std::vector<std::string> PadroesNome;       // padroes_nome (omitido se vazio)
  std::string FormatoCodigo;                  // formato_codigo (omitido se vazio)
  std::optional<bool> UsarPadraoAPI;          // usar_padrao_da_api (omitido se ausente)
  std::vector<std::string> SidecarExtensoes;  // sidecar_extensoes (omitido se vazio)
  std::vector<std::string> Ignorar;           // ignorar (omitido se vazio)
  std::optional<bool> AgruparPorCodigo;       // agrupar_por_codigo (omitido se ausente)
  std::optional<bool> FolhaSeparacao;         // folha_separacao (omitido se ausente)
  int64_t EsperaEstavelS = 0;                 // espera_estavel_s (omitido se zero)
  int64_t EsperaLoteS = 0;                    // espera_lote_s (omitido se zero)
  int64_t IntervaloVarreduraS = 0;            // intervalo_varredura_s (omitido se zero)
  std::vector<std::string> Formatos;          // formatos (omitido se vazio)
  int64_t LimiteMultipart = 0;                // limite_multipart_bytes (omitido se zero)
  int64_t IntervaloHeartbeatS = 0;            // intervalo_heartbeat_s (omitido se zero)
  std::string Operador;                       // operador (omitido se vazio)
  std::string SoftwareCaptura;                // software_captura (omitido se vazio)
  std::string LogArquivo;                     // log_arquivo (omitido se vazio)
  std::string LogNivel;                       // log_nivel (omitido se vazio)

  bool operator==(const Config&) const = default;

  // Caminhos derivados, calculados a cada uso com a junção da plataforma.
  std::string dirFila() const;            // dir_dados/fila
  std::string enviados() const;           // pasta_enviados, ou pasta_entrada/enviados
  std::string erros() const;              // pasta_erros, ou pasta_entrada/erros
  std::string dirCredencial() const;      // dir_dados/credencial
  std::string LogArquivoEfetivo() const;  // log_arquivo, ou dir_dados/estacao.log

  // Nada, se a configuração serve; senão um erro que lista cada problema numa linha.
  Erro Validar() const;
};

// ProgramData (ou C:\ProgramData / /var lib) + Quelvo/Estacao.
std::string DirDadosPadrao();
// DirDadosPadrao()/estacao.json.
std::string CaminhoConfigPadrao();

// Lê o arquivo. Falha de leitura volta sem mudança (um arquivo ausente é "não existe");
// JSON inválido dá "estacao: configuração inválida em <caminho>: <erro>".
Resultado<Config> CarregarConfig(const std::string& caminho);
// Grava com a escrita atômica, modo 0600, criando a pasta (0700) se preciso.
Erro SalvarConfig(const std::string& caminho, const Config& cfg);

// O texto do arquivo: chaves na ordem da tabela, recuo de dois espaços, "\n" no fim.
std::string CodificarConfig(const Config& cfg);
// O inverso: chaves em qualquer ordem, desconhecidas ignoradas, tipo errado é erro.
Resultado<Config> DecodificarConfig(std::string_view dados);

}  // namespace estacao
