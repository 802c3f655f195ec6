#include <chrono>
#include <string>

#include "estacao/captura/agente.h"
#include "estacao/identidade/credencial.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {
constexpr std::chrono::seconds kIntervaloConfig{300};
}

Erro Agente::Executar(const Contexto& ctx) {
  if (Erro e = plataforma::Atual().CriarPastas(Cfg.PastaEntrada, 0755)) return e;
  // Quem executa detém a pasta de dados: um temporário na fila é resto de uma queda.
  if (Erro e = fila.LimparTemporarios()) Log->Warn("não consegui apagar temporários da fila", {{"erro", e}});

  if (Erro e = AtualizarConfig(ctx); e && !ctx.Err())
    Log->Warn("sem a configuração da API; seguindo com a local", {{"erro", e}});

  Log->Info("estação observando a pasta", {{"pasta", Cfg.PastaEntrada},
                                           {"api", Cfg.APIURL},
                                           {"versao", Versao},
                                           {"espera_estavel", FormatarDuracao(ef.EsperaEstavel)},
                                           {"limite_multipart", ef.LimiteMultipart}});

  // O tempo zero vem antes de qualquer leitura do relógio: as duas vencem na primeira passada.
  Tempo proximoHeartbeat, proximaConfig;
  bool configAgendada = false;
  for (;;) {
    if (Erro e = Varrer(ctx); e && !ctx.Err()) {
      ultimoErro = e.Texto();
      Log->Error("varredura", {{"erro", e}});
    }

    if (auto [enviados, e] = EnviarPendentes(ctx); e && !ctx.Err()) {
      Log->Debug("rodada de envio parou", {{"erro", e}});
    }

    Tempo agora = Agora();
    if (!agora.Antes(proximoHeartbeat)) {
      Erro e = Heartbeat(ctx);
      if (e.Eh(ErrRevogada)) return e;
      if (e && !ctx.Err()) Log->Warn("heartbeat falhou", {{"erro", e}});
      proximoHeartbeat = agora.Mais(ef.IntervaloHeartbeat);
    }

    if (!agora.Antes(proximaConfig)) {
      // A primeira passada não busca de novo: a busca do início acabou de acontecer.
      if (configAgendada) {
        if (Erro e = AtualizarConfig(ctx); e && !ctx.Err())
          Log->Debug("configuração da API não atualizada", {{"erro", e}});
      }
      proximaConfig = agora.Mais(kIntervaloConfig);
      configAgendada = true;
    }

    if (Pausar(ctx, ef.IntervaloVarredura)) return {};
  }
}

Erro Agente::Heartbeat(const Contexto& ctx) {
  // Só conta os registros legíveis; o erro dos ilegíveis não interessa aqui.
  auto lista = fila.Listar();
  pb::HeartbeatEstacaoRequest req;
  req.set_versao_agente(Versao);
  req.set_fila_pendente(static_cast<int32_t>(lista.envios.size()));
  req.set_software_captura(Cfg.SoftwareCaptura);
  req.set_pasta_observada(Cfg.PastaEntrada);
  req.set_ultimo_erro(ultimoErro);

  auto resp = API->Heartbeat(ctx, req);
  if (!resp) return resp.error();

  if (resp->revogada()) {
    if (Erro e = ApagarCredencial(Cfg)) Log->Error("não consegui apagar a credencial", {{"erro", e}});
    return ErrRevogada;
  }

  const std::string& recomendada = resp->versao_agente_recomendada();
  if (!recomendada.empty() && recomendada != Versao) {
    Log->Warn(std::string("há versão nova do agente em ") + ESTACAO_SITE_DOWNLOAD,
              {{"atual", Versao}, {"recomendada", recomendada}});
  }
  return {};
}

}  // namespace estacao
