// O cliente HTTP do agente, sobre a libcurl: TLS 1.2 no mínimo com verificação do nome
// do servidor, raízes do sistema (SSL_CERT_FILE/SSL_CERT_DIR valem) mais CAs extras,
// certificado de cliente opcional, proxy pelas variáveis de ambiente (proxy.h), limite
// de tempo por requisição e corpos enviados em fluxo, sem tamanho conhecido (chunked)
// ou com tamanho declarado.
//
// Cada requisição termina quando o Contexto termina. Um ClienteHTTP pode ser usado por
// várias threads ao mesmo tempo. As conexões abertas ficam guardadas no cliente (até 90 s
// ociosas) e são reaproveitadas pelas requisições seguintes ao mesmo servidor, de
// qualquer thread: uma sequência de chamadas à API paga um só aperto de mão TLS.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "estacao/api/cabecalhos.h"
#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"

namespace estacao {

struct OpcoesHTTP {
  // Limite total de uma requisição: conexão, envio do corpo e leitura da resposta.
  // Zero: sem limite.
  std::chrono::nanoseconds TempoLimite{0};
  // Certificado do cliente (o primeiro do PEM; os seguintes vão como cadeia) e sua
  // chave privada, em PEM. Vazios: nenhum certificado é apresentado.
  std::string CertificadoPEM;
  std::string ChavePEM;
  // Certificados confiados além das raízes do sistema, em PEM. Blocos que não são
  // certificados válidos são ignorados.
  std::string CAsPEM;
};

// O corpo de uma requisição, produzido enquanto é enviado.
class FonteCorpo {
 public:
  virtual ~FonteCorpo() = default;
  // Escreve até n bytes em destino; 0 quer dizer fim. Um erro aborta a requisição e
  // vira a causa da falha.
  virtual Resultado<size_t> Ler(char* destino, size_t n) = 0;
  // Volta ao começo, para reenviar o corpo numa conexão nova.
  virtual Erro Reiniciar() = 0;
};

struct RequisicaoHTTP {
  std::string Metodo = "GET";
  std::string URL;
  // Enviados na ordem dada. Valor vazio vai como cabeçalho vazio. Host, Content-Length,
  // Transfer-Encoding e Trailer são da camada e não se trocam por aqui.
  Cabecalhos Cab;
  // O corpo: Fonte quando há, senão Corpo (vazio = sem corpo).
  std::string Corpo;
  FonteCorpo* Fonte = nullptr;
  // Com Fonte: o tamanho declarado, que a fonte tem de cumprir exatamente; ausente, o
  // corpo vai em pedaços (chunked).
  std::optional<int64_t> Tamanho;
  // O máximo do corpo da resposta que se guarda; o resto é descartado.
  size_t LimiteResposta = 1 << 20;
};

struct RespostaHTTP {
  int Status = 0;
  std::string TextoStatus;  // "404 Not Found", como na linha de status
  Cabecalhos Cab;
  std::string Corpo;  // até LimiteResposta bytes
  // Falha ao ler o corpo depois de os cabeçalhos chegarem; Corpo tem o que chegou.
  Erro ErroLeitura;
};

class ClienteHTTP {
 public:
  ~ClienteHTTP();
  ClienteHTTP(const ClienteHTTP&) = delete;
  ClienteHTTP& operator=(const ClienteHTTP&) = delete;

  // Faz a requisição. Falha (erro com o texto "Metodo "url": causa") quando não chega
  // resposta: conexão, TLS, tempo esgotado, contexto terminado ou a fonte do corpo com
  // erro. Uma resposta com qualquer status é sucesso.
  Resultado<RespostaHTTP> Fazer(const Contexto& ctx, const RequisicaoHTTP& req) const;

  struct Estado;

 private:
  friend Resultado<std::shared_ptr<ClienteHTTP>> NovoClienteHTTP(const OpcoesHTTP& op);
  explicit ClienteHTTP(std::unique_ptr<Estado> e);
  std::unique_ptr<Estado> e_;
};

// Confere a forma de um endereço antes de montar uma requisição com ele.
Erro ValidarURL(const std::string& url);

// Falha só quando o certificado ou a chave não se leem, ou não formam um par.
Resultado<std::shared_ptr<ClienteHTTP>> NovoClienteHTTP(const OpcoesHTTP& op);

}  // namespace estacao
