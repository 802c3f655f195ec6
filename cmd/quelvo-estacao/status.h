// O relatório de `status`: o que a estação sabe de si sem falar com a API.
#pragma once

#include <string>
#include <vector>

#include "estacao/comum/tempo.h"
#include "estacao/configuracao/config.h"
#include "estacao/fila/envio.h"

namespace estacao::cmd {

struct Status {
  bool Ativada = false;
  std::string ErroCredencial;  // ativada, mas a credencial não carrega
  std::string Sujeito;         // do certificado, quando carregado
  Tempo ValidaAte;             // fim da validade, quando carregado
  std::vector<Envio> Envios;   // registros legíveis, na ordem da fila
  std::string ErroFila;        // registros ilegíveis, um por linha
  int64_t Aguardando = 0;      // arquivos na pasta observada
  int64_t Recusados = 0;       // arquivos na pasta de erros
  std::string ErroPasta;       // a pasta observada não pôde ser lida
  std::string ErroErros;       // a pasta de erros não pôde ser lida
};

Status LerStatus(const Config& cfg);
// Arquivos contados direto na pasta: nem pastas, nem ocultos, nem arquivos de motivo.
// Pasta ausente conta 0; pasta que existe e não pôde ser lida é erro.
Resultado<int64_t> contarArquivos(const std::string& pasta);
// Uma ou duas linhas (sem "\n" no fim) que resumem o envio.
std::string Resumo(const Envio& e, const Tempo& agora);
// As linhas do relatório a partir do que LerStatus reuniu; `agora` vale para todos os resumos.
std::string TextoStatus(const std::string& caminhoConfig, const Config& cfg, const Status& s, const Tempo& agora);

}  // namespace estacao::cmd
