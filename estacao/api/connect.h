// Chamadas unárias no protocolo Connect com a codificação binária do protobuf: um POST
// com "Content-Type: application/proto" e "Connect-Protocol-Version: 1", respondido
// pela mensagem binária (status 200) ou pela forma de erro do protocolo (outro status,
// corpo JSON {"code", "message"} e os cabeçalhos da resposta como metadados).
#pragma once

#include <google/protobuf/message_lite.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "estacao/api/cabecalhos.h"
#include "estacao/api/http.h"
#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"

namespace estacao {

// Os códigos de erro do protocolo, com os números do gRPC.
enum class CodigoConnect : int {
  Canceled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

// O nome do código no protocolo ("not_found"); "code_N" fora da faixa.
std::string NomeCodigo(CodigoConnect c);
std::optional<CodigoConnect> CodigoDoNome(std::string_view nome);
// O código que o protocolo deduz do status HTTP quando o corpo do erro não serve.
CodigoConnect CodigoDoStatusHTTP(int status);

// Um erro de chamada Connect. Texto: "codigo: mensagem", ou só o nome do código quando
// a mensagem é vazia. Falhas de transporte também viram ErroConnect (unavailable, ou
// canceled / deadline_exceeded quando o contexto terminou), com a falha como causa.
class ErroConnect final : public NoErro {
 public:
  ErroConnect(CodigoConnect codigo, std::string mensagem, Cabecalhos metadados = {}, Erro causa = {});

  CodigoConnect Codigo() const { return codigo_; }
  const std::string& Mensagem() const { return mensagem_; }
  // Cabeçalhos da resposta que trouxe o erro (os "trailer-" entram sem o prefixo).
  const Cabecalhos& Metadados() const { return metadados_; }

  std::string Texto() const override;
  std::vector<Erro> Causas() const override;

 private:
  CodigoConnect codigo_;
  std::string mensagem_;
  Cabecalhos metadados_;
  Erro causa_;
};

// O ErroConnect de uma resposta com status diferente de 200: pelo corpo JSON de erro do
// protocolo quando ele serve, senão pelo status HTTP.
Erro ErroDaResposta(const RespostaHTTP& r);

// Faz uma chamada unária em url. Todo erro devolvido é (ou contém) um ErroConnect.
Erro ChamarUnario(const Contexto& ctx, const ClienteHTTP& http, const std::string& url,
                  const google::protobuf::MessageLite& pedido, google::protobuf::MessageLite& resposta);

// Um procedimento de um serviço, ligado a um cliente HTTP e ao seu endereço completo.
template <class Pedido, class Resposta>
class ChamadorUnario {
 public:
  ChamadorUnario(std::shared_ptr<const ClienteHTTP> http, std::string url)
      : http_(std::move(http)), url_(std::move(url)) {}

  Resultado<Resposta> Chamar(const Contexto& ctx, const Pedido& pedido) const {
    Resposta r;
    if (Erro e = ChamarUnario(ctx, *http_, url_, pedido, r)) return Falha(e);
    return r;
  }
  const std::string& URL() const { return url_; }

 private:
  std::shared_ptr<const ClienteHTTP> http_;
  std::string url_;
};

}  // namespace estacao
