// A rodada de envio: percorre a fila, mais antigos primeiro, e leva cada registro adiante
// pelo seu estado. Para na primeira falha que vale repetir: com a API fora do ar, custa uma
// tentativa por passada, não uma por registro.
#include <cmath>

#include "estacao/api/erro_envio.h"
#include "estacao/captura/agente.h"

namespace estacao {

namespace {

using namespace std::chrono_literals;

constexpr Duracao kPrimeiroRecuo = 5s;
constexpr Duracao kRecuoMaximo = 15min;

bool definitivo(const Erro& e) {
  const ErroEnvio* ee = e.Como<ErroEnvio>();
  return ee && ee->Definitivo;
}

}  // namespace

Duracao Backoff(int tentativas, double jitter) {
  int k = tentativas < 1 ? 1 : tentativas;
  // Em ponto flutuante: com muitas tentativas a potência passa de qualquer inteiro, e aí
  // vale o teto.
  double base = static_cast<double>(kPrimeiroRecuo.count()) * std::pow(2.0, k - 1);
  Duracao recuo = kRecuoMaximo;
  if (base > 0 && base <= static_cast<double>(kRecuoMaximo.count())) recuo = Duracao(static_cast<int64_t>(base));
  if (!(jitter >= 0)) jitter = 0;  // também NaN
  if (jitter >= 1) jitter = 0.999999;
  return Duracao(static_cast<int64_t>((0.8 + 0.4 * jitter) * static_cast<double>(recuo.count())));
}

std::pair<int, Erro> Agente::EnviarPendentes(const Contexto& ctx) {
  auto lista = fila.Listar();
  if (lista.erro) Log->Error("há registros ilegíveis na fila", {{"erro", lista.erro}});

  int aceitos = 0;
  for (Envio& e : lista.envios) {
    if (Erro err = ctx.Err()) return {aceitos, err};

    if (e.Situacao == kEnviado) {
      finalizar(e);
      continue;
    }
    if (e.Situacao == kRecusado) {
      recusar(e, e.UltimoErro);
      continue;
    }
    if (e.Situacao == kMovendo) {
      if (Erro err = concluirMovimento(e)) {
        Log->Warn("recuperação da fila", {{"envio", e.ID}, {"erro", err}});
        continue;
      }
      // Nenhum arquivo digitalizado chegou à fila: o registro já foi apagado e não há o
      // que anunciar à API.
      if (e.Arquivos.empty()) continue;
    }

    if (e.ProximaEm.Depois(Agora())) continue;

    Erro err = enviar(ctx, e);
    if (!err) {
      e.Situacao = kEnviado;
      e.UltimoErro.clear();
      // Se este salvamento falhar e os arquivos não saírem da fila, a próxima rodada
      // entrega de novo com a mesma chave de idempotência, e a API não duplica.
      (void)fila.Salvar(e);
      Log->Info("captura enviada", {{"envio", e.ID},
                                    {"item", e.ItemCodigo},
                                    {"captura", e.CapturaID},
                                    {"arquivos", e.Arquivos.size()},
                                    {"tentativas", e.Tentativas + 1}});
      finalizar(e);
      ++aceitos;
      continue;
    }

    if (definitivo(err)) {
      Log->Warn("captura recusada pela API", {{"envio", e.ID}, {"item", e.ItemCodigo}, {"erro", err}});
      recusar(e, err.Texto());
      continue;
    }

    // Uma tentativa cortada pela parada do agente não conta.
    if (Erro fim = ctx.Err()) return {aceitos, fim};
    ++e.Tentativas;
    e.UltimoErro = err.Texto();
    e.ProximaEm = Agora().Mais(Backoff(e.Tentativas, Jitter()));
    (void)fila.Salvar(e);  // se falhar, a próxima rodada só tenta antes da hora
    ultimoErro = err.Texto();
    Log->Warn("envio falhou; vai repetir", {{"envio", e.ID},
                                            {"item", e.ItemCodigo},
                                            {"tentativa", e.Tentativas},
                                            {"proxima_em", e.ProximaEm},
                                            {"erro", err}});
    return {aceitos, err};
  }
  return {aceitos, Erro{}};
}

}  // namespace estacao
