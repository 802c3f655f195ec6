/*
 * Builds the usage text shown for a missing or unknown command, with one line per subcommand and
 * an example invocation.
 */
#include "cmd/quelvo-estacao/comandos.h"

namespace estacao::cmd {

std::string TextoUso() {
  // Wrapping the first literal in std::string makes each + join text instead of doing pointer
  // arithmetic; ESTACAO_API_PADRAO is spliced in as the example --api value.
  return std::string(
             "uso: quelvo-estacao <comando> [opções]\n"
             "\n"
             "  ativar            troca o código de ativação do portal por um certificado desta estação\n"
             "  executar          observa a pasta e envia as capturas (é o que o serviço roda)\n"
             "  status            mostra credencial, fila e pastas, sem falar com a API\n"
             "  instalar-servico  registra o agente para iniciar com o sistema (systemd ou Agendador de Tarefas)\n"
             "  versao            mostra a versão\n"
             "\n"
             "Exemplo:\n"
             "  quelvo-estacao ativar --codigo R3W8-T5HB --api ") +
         ESTACAO_API_PADRAO +
         " --pasta D:\\Digitalizacao\\Saida\n"
         "  quelvo-estacao instalar-servico\n";
}

}  // namespace estacao::cmd
