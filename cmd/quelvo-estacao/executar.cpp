// `executar`: abre o log, carrega a credencial e roda o agente até o pedido de parada.
#include "cmd/quelvo-estacao/executar.h"

#include "cmd/quelvo-estacao/comandos.h"
#include "cmd/quelvo-estacao/rodar.h"
#include "cmd/quelvo-estacao/trava.h"
#include "estacao/captura/agente.h"
#include "estacao/comum/contexto.h"
#include "estacao/host/log.h"
#include "estacao/identidade/credencial.h"
#include "plataforma/plataforma.h"

namespace estacao::cmd {

int rodarAgente(std::shared_ptr<API> api, std::shared_ptr<Logger> log, const Config& cfg) {
  auto agente = NovoAgente(std::move(api), log, cfg);
  if (!agente) {
    log->Error("configuração", {{"erro", agente.error()}});
    return 1;
  }
  (*agente)->Versao = kVersao;

  // O pedido de parada cancela o contexto do laço; a inscrição vale até o fim desta função,
  // depois do registro de encerramento.
  auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
  auto inscricao = plataforma::Atual().InscreverParada(cancelar);
  if (!inscricao) {
    log->Error("agente parou", {{"erro", inscricao.error()}});
    return 1;
  }
  Erro e = (*agente)->Executar(ctx);
  if (!e) {
    log->Info("agente encerrado");
    return 0;
  }
  log->Error("agente parou", {{"erro", e}});
  return e.Eh(ErrRevogada) ? 3 : 1;
}

namespace {

const Erro errAgenteIndisponivel = NovoErro("agente ainda não disponível nesta versão");

// Depois do log aberto, tudo vira registro de log.
int executarComLog(Logger& log, const Config& cfg) {
  // Antes de tudo que toca a fila; a trava vale até esta função voltar, no fim do processo.
  auto trava = travarPastaDados(cfg, log);
  if (!trava) return 1;
  auto credencial = CarregarCredencial(cfg);
  if (!credencial) {
    log.Error("credencial", {{"erro", credencial.error()}});
    return 1;
  }
  // Aqui entram, na ordem: o aviso de validade do certificado, o cliente HTTP, o cliente
  // da API e o agente, a versão, a inscrição nos sinais de parada e o laço do agente.
  log.Error("configuração", {{"erro", errAgenteIndisponivel}});
  return 1;
}

}  // namespace

int executar(const Config& cfg, std::ostream& saida, std::ostream& erros) {
  auto aberto = NovoLogger(&saida, cfg);
  if (!aberto) {
    erros << "Não consegui abrir o log: " << aberto.error().Texto() << "\n";
    return 1;
  }
  int codigo = executarComLog(*aberto->logger, cfg);
  (void)aberto->fechador->Close();
  return codigo;
}

}  // namespace estacao::cmd
