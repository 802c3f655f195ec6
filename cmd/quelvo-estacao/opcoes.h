// O analisador de opções de cada subcomando, no estilo do pacote flag do Go: "-x" ou "--x",
// valor em "-x=v" ou no argumento seguinte; opções sim/não não pedem valor. A análise para
// no primeiro argumento que não é opção, ou depois de um "--" sozinho.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "estacao/comum/erro.h"

namespace estacao::cmd {

// Pedido de ajuda (-h, -help): a lista de opções já foi impressa.
extern const Erro ErrAjuda;

class ConjuntoOpcoes {
 public:
  // `erros` recebe as mensagens do analisador e a lista de opções.
  ConjuntoOpcoes(std::string nome, std::ostream& erros);

  // Registram uma opção; o valor fica no ponteiro devolvido, que vive com o conjunto.
  const std::string* Texto(const std::string& nome, const std::string& padrao, const std::string& ajuda);
  const bool* Booleano(const std::string& nome, bool padrao, const std::string& ajuda);

  // Interpreta os argumentos. Em erro (ou ajuda), a mensagem e a lista de opções já foram
  // escritas em `erros`.
  Erro Analisar(const std::vector<std::string>& args);
  // O que sobrou depois das opções.
  const std::vector<std::string>& Restantes() const { return restantes_; }

  // "Usage of <nome>:" e cada opção, em ordem de nome, com sua ajuda e o padrão não vazio.
  void ImprimirUso() const;

 private:
  struct Opcao {
    bool booleano = false;
    std::string padrao;
    std::string ajuda;
    std::unique_ptr<std::string> texto;
    std::unique_ptr<bool> sim;
  };

  Erro falhar(const std::string& msg) const;
  // Uma opção do início de `args`; false quando não há mais opções.
  bool analisarUma(std::vector<std::string>& args, Erro& erro);

  std::string nome_;
  std::ostream& erros_;
  std::map<std::string, Opcao> opcoes_;  // em ordem de nome, como a lista impressa
  std::vector<std::string> restantes_;
};

}  // namespace estacao::cmd
