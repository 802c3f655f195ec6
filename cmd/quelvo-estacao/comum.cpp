// Passos comuns de `status`, `executar` e `instalar-servico`.
#include "cmd/quelvo-estacao/comandos.h"
#include "cmd/quelvo-estacao/opcoes.h"

namespace estacao::cmd {

int comum(const std::string& comando, const std::vector<std::string>& args, const std::string& padraoConfig,
          std::ostream& saida, std::ostream& erros) {
  ConjuntoOpcoes op(comando, erros);
  const std::string* caminho = op.Texto("config", padraoConfig, "arquivo de configuração");
  // These stay null except for instalar-servico, the only branch that dereferences them.
  const std::string* usuario = nullptr;
  const bool* semIniciar = nullptr;
  if (comando == "instalar-servico") {
    usuario = op.Texto("usuario", "", "Linux: usuário do serviço (padrão: root)");
    semIniciar = op.Booleano("sem-iniciar", false, "só registra, sem iniciar agora");
  }
  if (op.Analisar(args)) return 2;

  auto cfg = CarregarConfig(*caminho);
  if (!cfg) {
    erros << "Não encontrei a configuração da estação (rode `quelvo-estacao ativar` antes): " << cfg.error().Texto()
          << "\n";
    return 1;
  }
  // status returns before Validar so it can still report on an incomplete configuration.
  if (comando == "status") return status(*caminho, saida, *cfg);

  if (Erro e = cfg->Validar()) {
    erros << "Configuração incompleta em " << *caminho << ": " << e.Texto() << "\n";
    return 1;
  }
  if (comando == "instalar-servico") return instalarServico(*caminho, *cfg, *usuario, *semIniciar, saida, erros);
  // Any command name other than status and instalar-servico runs the agent.
  return executar(*cfg, saida, erros);
}

}  // namespace estacao::cmd
