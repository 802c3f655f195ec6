// Ativação: a estação gera seu par de chaves (ECDSA P-256), manda o pedido de certificado
// (PKCS #10) com o código de ativação do portal a AtivarEstacao, confere que o certificado
// devolvido é da chave gerada, grava a credencial e salva na configuração quem ela é.
// A chave privada nunca sai da máquina. Roda na thread de quem chama.
#pragma once

#include <memory>
#include <string>

#include "estacao/api/http.h"
#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"
#include "estacao/configuracao/config.h"

namespace estacao {

struct OpcoesAtivacao {
  std::string APIURL;         // endereço dado nesta ativação; vazio: o api_url de Config
  std::string Codigo;         // como o operador digitou
  std::string CaminhoConfig;  // onde salvar o resultado; vazio: não salva
  Config Cfg;                 // ponto de partida (já com as opções da linha de comando)
  std::string Versao;         // versão do agente, informada à API
  // Cliente da chamada; ausente: um próprio, sem certificado de cliente, só com as raízes
  // do sistema e 30 segundos por requisição.
  std::shared_ptr<const ClienteHTTP> HTTP;
};

// A configuração depois da ativação (já salva em CaminhoConfig, quando dado). O contexto
// limita a chamada à API. Em qualquer erro, nada da configuração foi salvo.
Resultado<Config> Ativar(const Contexto& ctx, const OpcoesAtivacao& op);

}  // namespace estacao
