// O agente: o laço que varre a pasta observada, envia o que está na fila, manda o
// heartbeat e atualiza as configurações da API, até o contexto ser cancelado ou a
// estação ser revogada. Tudo roda numa só linha de execução, sem travas.
//
// Os campos em minúsculas são internos ao agente; ficam públicos para os testes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "estacao/api/api.h"
#include "estacao/captura/nomes.h"
#include "estacao/captura/rastreador.h"
#include "estacao/comum/contexto.h"
#include "estacao/comum/erro.h"
#include "estacao/comum/tempo.h"
#include "estacao/configuracao/config.h"
#include "estacao/configuracao/remota.h"
#include "estacao/extracao/extrator.h"
#include "estacao/fila/fila.h"
#include "estacao/host/log.h"

namespace estacao {

// "a estação foi revogada no portal: ...": devolvido tal qual pelo heartbeat e pelo laço.
extern const Erro ErrRevogada;

// Um arquivo pronto numa varredura (não é guardado).
struct candidato {
  std::string caminho;  // pasta observada + nome
  std::string nome;
  std::string formato;  // "pdf", "png", "jpeg" ou "tiff"
  Leitura leitura;
};

class Agente {
 public:
  Config Cfg;
  std::shared_ptr<::estacao::API> API;
  std::shared_ptr<Logger> Log;
  std::shared_ptr<::estacao::LeitorQR> LeitorQR;
  std::string Versao;
  // O relógio de todo o agente (hora local) e a fonte uniforme em [0, 1) do recuo.
  std::function<Tempo()> Agora;
  std::function<double()> Jitter;
  // A pausa entre passadas; devolve o erro do contexto se ele terminou antes.
  std::function<Erro(const Contexto&, Duracao)> Pausar;

  Fila fila;
  Rastreador rastreador;
  std::shared_ptr<const Extrator> ext;
  Efetiva ef;
  ConfigRemota remota;
  std::string ultimoErro;  // último erro de varredura ou de envio a repetir; nunca limpo

  explicit Agente(Config cfg);

  // O laço. Ausente quando o contexto foi cancelado; ErrRevogada na revogação; ou o erro
  // que impediu o início (a pasta observada não pôde ser criada).
  Erro Executar(const Contexto& ctx);
  Erro Heartbeat(const Contexto& ctx);
  // Busca as configurações da API e as aplica.
  Erro AtualizarConfig(const Contexto& ctx);
  // Troca extrator, remota e efetivas juntos; se o extrator não compila, nada muda.
  Erro AplicarConfigRemota(const ConfigRemota& remota);
  // Uma varredura da pasta observada.
  Erro Varrer(const Contexto& ctx);
  // A rodada de envio: quantos envios foram aceitos e o erro que a parou, se algum.
  std::pair<int, Erro> EnviarPendentes(const Contexto& ctx);

  // Se algum padrão de Ignorar casa com o nome (sem distinguir maiúsculas).
  bool ignorado(const std::string& nome) const;
  // Entrada na fila: grava o registro "movendo", move os arquivos e passa a "pendente".
  Erro enfileirar(std::vector<candidato> grupo, const Tempo& agora);
  // Completa (ou retoma) a movimentação de um registro "movendo"; pode ser repetida.
  Erro concluirMovimento(Envio& e);
  // Manda o arquivo (e o sidecar, se dado) para a pasta de erros com o arquivo de motivo.
  void recusarNaEntrada(const std::string& caminho, const std::string& codigo, const std::string& sidecar,
                        const std::string& motivo);

  // Entrega um envio devido (nem "enviado" nem "recusado"): hashes, conferência do item,
  // anúncio e uma das duas estratégias. Sucesso: a API aceitou e CapturaID está posto.
  // Falha: um ErroEnvio cujos sinais dizem se recusar ou repetir; qualquer outro erro se
  // repete. Cada passo de progresso já foi salvo no registro.
  Erro enviar(const Contexto& ctx, Envio& e);
  // O upload direto: abre (ou renova) a captura, sobe os arquivos ainda não marcados e conclui.
  Erro enviarDireto(const Contexto& ctx, Envio& e, const pb::IniciarCapturaRequest& req);
  // Envio aceito: os arquivos vão para enviados/<AAAA-MM-DD> e o registro sai da fila.
  void finalizar(Envio& e);
  // Envio recusado: o registro passa a "recusado" e os arquivos vão para a pasta de erros,
  // cada um com o seu arquivo de motivo.
  void recusar(Envio& e, const std::string& motivo);
  // Move arquivos e anexos para a pasta; verdadeiro quando nada ficou. O que não saiu fica
  // no registro (salvo) para a próxima rodada.
  bool moverTudo(Envio& e, const std::string& destino, const std::string& motivo);

 private:
  // Os padrões de Ignorar em minúsculas e compilados, refeitos quando a lista em vigor muda:
  // a varredura casa cada nome com todos eles.
  mutable std::vector<std::string> ignorarFonte_;
  mutable std::vector<std::optional<PadraoShell>> ignorarCompilado_;
};

// O recuo antes da próxima tentativa: 5 s dobrando a cada tentativa até 15 min, vezes
// 0,8 + 0,4 × jitter (jitter preso a [0, 0,999999]).
Duracao Backoff(int tentativas, double jitter);

// O agente com as configurações locais e os valores embutidos (ainda sem as da API).
// Sem logger, registra em texto no fluxo de erro. Falha se o extrator não compila.
Resultado<std::unique_ptr<Agente>> NovoAgente(std::shared_ptr<API> api, std::shared_ptr<Logger> logger,
                                              const Config& cfg);

}  // namespace estacao
