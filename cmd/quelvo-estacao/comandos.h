// Os subcomandos do programa, chamados por Rodar. Cada um devolve o código de saída:
// 0 feito, 1 falhou, 2 erro de uso, 3 estação revogada.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "estacao/configuracao/config.h"

namespace estacao::cmd {

// O texto de uso, impresso sem argumentos e com um comando desconhecido.
std::string TextoUso();

// `ativar`: os argumentos depois do nome do comando.
int ativar(const std::vector<std::string>& args, const std::string& padraoConfig, std::ostream& saida,
           std::ostream& erros);
// Passos comuns de `status`, `executar` e `instalar-servico`: opções, carga e validação.
int comum(const std::string& comando, const std::vector<std::string>& args, const std::string& padraoConfig,
          std::ostream& saida, std::ostream& erros);

// Cada comando depois de a configuração estar carregada (e validada, fora `status`).
int executar(const Config& cfg, std::ostream& saida, std::ostream& erros);
int instalarServico(const std::string& caminhoConfig, const Config& cfg, const std::string& usuario,
                    bool semIniciar, std::ostream& saida, std::ostream& erros);
int status(const std::string& caminhoConfig, std::ostream& saida, const Config& cfg);

}  // namespace estacao::cmd
