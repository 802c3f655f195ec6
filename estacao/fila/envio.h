// O registro de um envio na fila: os arquivos de um item entregues juntos numa captura.
// É a única memória do trabalho em andamento; cada passo de progresso é salvo nele.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "estacao/comum/tempo.h"

namespace estacao {

// Estados de um envio.
inline constexpr const char* kMovendo = "movendo";
inline constexpr const char* kPendente = "pendente";
inline constexpr const char* kEnviado = "enviado";
inline constexpr const char* kRecusado = "recusado";

struct ArquivoEnvio {
  std::string Nome;     // nome
  std::string Origem;   // origem
  std::string Caminho;  // caminho
  std::string Formato;  // formato (omitido se vazio)
  int64_t Tamanho = 0;  // tamanho (omitido se 0)
  std::string SHA256;   // sha256 (omitido se vazio)
  int32_t Ordem = 0;    // ordem (omitido se 0)

  bool operator==(const ArquivoEnvio&) const = default;
};

struct URLUpload {
  std::string URL;                                // url
  std::map<std::string, std::string> Cabecalhos;  // cabecalhos (omitido se vazio)

  bool operator==(const URLUpload&) const = default;
};

struct UploadDireto {
  std::string CapturaID;                  // captura_id
  Tempo ExpiraEm;                         // expira_em (zero = endereços vencidos)
  std::map<std::string, URLUpload> URLs;  // urls, por Nome
  std::map<std::string, bool> Enviados;   // enviados, por Nome

  bool operator==(const UploadDireto&) const = default;
};

struct Envio {
  std::string ID;                     // id
  std::string ItemCodigo;             // item_codigo
  std::string CodigoLidoDe;           // codigo_lido_de
  std::string Operador;               // operador (omitido se vazio)
  std::string SoftwareCaptura;        // software_captura (omitido se vazio)
  std::vector<ArquivoEnvio> Arquivos;  // arquivos (vazio é escrito como null)
  std::vector<ArquivoEnvio> Anexos;    // anexos (omitido se vazio)
  std::string Situacao;               // situacao
  int32_t Tentativas = 0;             // tentativas
  Tempo ProximaEm;                    // proxima_em
  std::string UltimoErro;             // ultimo_erro (omitido se vazio)
  Tempo CriadoEm;                     // criado_em
  bool Conferido = false;             // conferido (omitido se falso)
  std::optional<UploadDireto> Direto;  // direto (omitido se ausente)
  std::string CapturaID;              // captura_id (omitido se vazio)

  bool operator==(const Envio&) const = default;

  // Soma de Tamanho dos Arquivos (anexos não contam).
  int64_t TamanhoTotal() const;
};

}  // namespace estacao
