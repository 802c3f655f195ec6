/*
 * Dispatches the command line: the first argument picks the subcommand, the remaining arguments
 * and the default configuration path are passed on, and the returned value is the process exit
 * code.
 */
#include "cmd/quelvo-estacao/rodar.h"

#include "cmd/quelvo-estacao/comandos.h"

namespace estacao::cmd {

int Rodar(const std::vector<std::string>& args, std::ostream& saida, std::ostream& erros) {
  if (args.empty()) {
    erros << TextoUso();
    // Exit code 2 marks a usage error, both here and for an unknown command.
    return 2;
  }
  const std::string& comando = args[0];
  std::vector<std::string> resto(args.begin() + 1, args.end());
  std::string padraoConfig = CaminhoConfigPadrao();

  if (comando == "-v" || comando == "--version" || comando == "versao") {
    saida << kNomePrograma << " " << kVersao << "\n";
    return 0;
  }
  if (comando == "ativar") return ativar(resto, padraoConfig, saida, erros);
  // These three subcommands share one entry point, which gets the command name to tell them apart.
  if (comando == "status" || comando == "executar" || comando == "instalar-servico")
    return comum(comando, resto, padraoConfig, saida, erros);
  erros << "comando desconhecido: " << comando << "\n\n" << TextoUso();
  return 2;
}

}  // namespace estacao::cmd
