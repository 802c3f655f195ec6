// ErroEnvio: o veredito de uma falha na entrega, em três sinais. Definitivo: o envio é
// recusado de vez e não se tenta de novo. Grande: o lote não cabe num multipart.
// URLVencida: o endereço de upload direto foi recusado e é preciso pedir outros. Sem
// sinal (ou qualquer erro que não seja um ErroEnvio): tenta-se de novo mais tarde.
//
// A falha é classificada uma vez, onde nasce; as camadas de cima só leem os sinais,
// achando o ErroEnvio pela cadeia (erro.Como<ErroEnvio>()).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "estacao/api/cabecalhos.h"
#include "estacao/comum/erro.h"

namespace estacao {

class ErroEnvio final : public NoErro {
 public:
  int Status = 0;      // status HTTP da resposta; 0 sem resposta ou em erro de RPC
  std::string Codigo;  // código de suporte da API ("QLV-..."), ou vazio
  std::string Mensagem;
  bool Definitivo = false;
  bool Grande = false;
  bool URLVencida = false;
  Erro Err;  // a causa, alcançável por Eh e Como

  // "[Codigo] " quando há código, a mensagem, e ": causa" quando há causa.
  std::string Texto() const override;
  std::vector<Erro> Causas() const override;
};

// Embrulha um ErroEnvio num Erro.
Erro NovoErroEnvio(ErroEnvio e);

// O erro de uma chamada RPC, classificado pelo código Connect. Um erro que não é (nem
// contém) um ErroConnect vira "falha ao falar com a API", sem sinal.
Erro erroConnect(const Erro& e);

// A resposta do POST multipart com status diferente de 200, pelo status, pelo código de
// suporte (do corpo JSON ou do cabeçalho "X-Quelvo-Error-Code") e pela mensagem do corpo.
Erro erroREST(int status, const Cabecalhos& cabecalhos, std::string_view corpo);

}  // namespace estacao
