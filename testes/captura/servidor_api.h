// Uma API de teste de verdade para a entrega: um servidor HTTPS em 127.0.0.1 que exige o
// certificado de cliente da estação e fala Connect (binário) e o POST multipart, e um
// armazenamento HTTP simples para os PUTs dos endereços pré-assinados. O agente fala com
// eles pelo ClienteAPI real. Por omissão tudo é aceito; o teste troca as respostas.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "estacao/api/cliente_api.h"
#include "estacao/comum/tempo.h"
#include "testes/api/servidor.h"

namespace estacao::teste {

// Uma resposta de erro: status HTTP e corpo (JSON de erro Connect ou REST).
struct RespostaErro {
  int status = 0;
  std::string corpo;
};

class APITeste {
 public:
  APITeste();
  ~APITeste();

  // O cliente como `executar` o monta: TLS mútuo com o certificado da estação; o S3 fala
  // com o armazenamento local.
  std::shared_ptr<ClienteAPI> Cliente() const;

  // Comportamento (trocado pelo teste antes das chamadas).
  struct Comportamento {
    bool aceita = true;
    std::string motivo;
    std::optional<RespostaErro> erroConsultar, erroMultipart, erroIniciar, erroConcluir;
    std::string capturaMultipart = "cap-1";
    // IniciarCaptura: a captura devolvida (vazio: sem captura), a validade e os nomes que
    // ganham endereço (nullopt: todos os anunciados).
    std::string capturaDireta = "cap-d";
    std::optional<Tempo> expiraEm;
    std::optional<std::vector<std::string>> comURL;
    bool concluirComCaptura = true;
    // Status de cada PUT, pelo nome do arquivo; ausente: 200.
    std::map<std::string, int> statusPUT;
    // Chamado no começo de cada pedido, fora da trava (para segurar uma resposta).
    std::function<void(const std::string& chamada)> antes;
  };
  Comportamento& C() { return c_; }

  // O que chegou, na ordem: "ConsultarItemCaptura ABC-123", "POST multipart",
  // "IniciarCaptura", "PUT cap-d/a.pdf", "ConcluirCaptura cap-d", "HeartbeatEstacao"...
  std::vector<std::string> Chamadas() const;
  // Só as chamadas de entrega (sem heartbeat e configuração).
  std::vector<std::string> ChamadasDeEntrega() const;
  // Chaves de idempotência vistas (multipart e IniciarCaptura), na ordem.
  std::vector<std::string> Chaves() const;
  // Conteúdo recebido por nome de arquivo (multipart ou PUT aceitos), o último vence.
  std::map<std::string, std::string> Recebidos() const;
  // Os anúncios recebidos (multipart: a meta; IniciarCaptura e ConcluirCaptura: o pedido).
  std::vector<pb::IniciarCapturaRequest> Anuncios() const;
  std::vector<pb::ConcluirCapturaRequest> Conclusoes() const;
  // Quantas conexões TCP (e portanto apertos de mão TLS) a API recebeu.
  size_t Conexoes() const;
  std::string URLArmazenamento() const { return armazenamento_->URL(); }

  Identidade ca, clienteEstacao;

 private:
  void Registrar(std::string chamada);
  Identidade servidor_;
  std::unique_ptr<Servidor> api_, armazenamento_;
  mutable std::mutex mu_;
  Comportamento c_;
  std::vector<std::string> chamadas_, chaves_;
  std::map<std::string, std::string> recebidos_;
  std::vector<pb::IniciarCapturaRequest> anuncios_;
  std::vector<pb::ConcluirCapturaRequest> conclusoes_;
  std::set<int> portas_;
};

}  // namespace estacao::teste
