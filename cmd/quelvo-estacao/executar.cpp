// `executar`: abre o log, carrega a credencial e roda o agente até o pedido de parada.
#include "cmd/quelvo-estacao/executar.h"

#include "cmd/quelvo-estacao/comandos.h"
#include "cmd/quelvo-estacao/rodar.h"
#include "cmd/quelvo-estacao/trava.h"
#include "estacao/api/cliente_api.h"
#include "estacao/captura/agente.h"
#include "estacao/comum/contexto.h"
#include "estacao/host/log.h"
#include "estacao/identidade/credencial.h"
#include "estacao/identidade/sujeito.h"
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

// Com menos de 30 dias de validade (vencido incluído), o operador precisa ativar de novo.
constexpr Duracao kAvisoValidade = std::chrono::hours(24 * 30);
constexpr Duracao kTempoLimiteHTTP = std::chrono::seconds(600);

// Depois do log aberto, tudo vira registro de log.
int executarComLog(const std::shared_ptr<Logger>& log, const Config& cfg) {
  // Antes de tudo que toca a fila; a trava vale até esta função voltar, no fim do processo.
  auto trava = travarPastaDados(cfg, *log);
  if (!trava) return 1;
  auto credencial = CarregarCredencial(cfg);
  if (!credencial) {
    log->Error("credencial", {{"erro", credencial.error()}});
    return 1;
  }
  Tempo venceEm = FimValidade(credencial->Certificado.get());
  if (venceEm.Menos(AgoraLocal()) < kAvisoValidade)
    log->Warn("o certificado da estação vence em breve; gere um código novo no portal e ative de novo",
              {{"vence_em", venceEm}});
  auto http = credencial->ClienteHTTP(kTempoLimiteHTTP);
  if (!http) {
    log->Error("credencial", {{"erro", http.error()}});
    return 1;
  }
  return rodarAgente(NovoClienteAPI(cfg.APIURL, *http), log, cfg);
}

}  // namespace

int executar(const Config& cfg, std::ostream& saida, std::ostream& erros) {
  auto aberto = NovoLogger(&saida, cfg);
  if (!aberto) {
    erros << "Não consegui abrir o log: " << aberto.error().Texto() << "\n";
    return 1;
  }
  int codigo = executarComLog(aberto->logger, cfg);
  (void)aberto->fechador->Close();
  return codigo;
}

}  // namespace estacao::cmd
