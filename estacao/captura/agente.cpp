#include "estacao/captura/agente.h"
#include "estacao/api/config_remota.h"

#include <iostream>
#include <random>

#include "plataforma/plataforma.h"
#ifdef ESTACAO_LEITOR_QR
#include "estacao/qr/leitor_qr.h"
#endif

namespace estacao {

const Erro ErrRevogada =
    NovoErro("a estação foi revogada no portal: credencial apagada; ative de novo com um código novo");

namespace {

// Uniforme em [0, 1): 53 bits de um gerador semeado pela fonte segura da plataforma.
std::function<double()> JitterPadrao() {
  uint64_t semente = 0;
  if (plataforma::Atual().BytesAleatorios(&semente, sizeof semente)) semente = std::random_device{}();
  auto gerador = std::make_shared<std::mt19937_64>(semente);
  return [gerador] { return static_cast<double>((*gerador)() >> 11) * 0x1.0p-53; };
}

// O leitor da folha de separação. A etiqueta é decidida pelo extrator em vigor no momento da
// leitura, que a aplicação das configurações da API pode trocar.
std::shared_ptr<LeitorQR> leitorQR(const Agente* a) {
#ifdef ESTACAO_LEITOR_QR
  return std::make_shared<qr::LeitorQRFolha>(
      [a](std::string_view texto) { return a->ext && a->ext->interpretar(texto).has_value(); });
#else
  (void)a;  // compilado sem o leitor: fica o que sempre responde indisponível
  return std::make_shared<LeitorQRPendente>();
#endif
}

}  // namespace

Agente::Agente(Config cfg)
    : Cfg(std::move(cfg)),
      LeitorQR(leitorQR(this)),
      Agora(AgoraLocal),
      Jitter(JitterPadrao()),
      Pausar([](const Contexto& ctx, Duracao d) { return ctx.Esperar(d); }),
      fila(Cfg.dirFila()),
      rastreador(NovoRastreador()) {}

Resultado<std::unique_ptr<Agente>> NovoAgente(std::shared_ptr<API> api, std::shared_ptr<Logger> logger,
                                              const Config& cfg) {
  auto a = std::make_unique<Agente>(cfg);
  a->API = std::move(api);
  a->Log = logger ? std::move(logger) : LoggerTexto(std::cerr);
  // Até a API responder, valem as configurações locais e as embutidas.
  if (Erro e = a->AplicarConfigRemota(ConfigRemota{})) return Falha(e);
  return a;
}

Erro Agente::AplicarConfigRemota(const ConfigRemota& nova) {
  auto extrator = NovoExtrator(Cfg, nova);
  if (!extrator) return extrator.error();
  ef = efetiva(nova, Cfg);
  ext = std::move(*extrator);
  remota = nova;
  return {};
}

Erro Agente::AtualizarConfig(const Contexto& ctx) {
  auto resp = API->ObterConfig(ctx);
  if (!resp) return resp.error();
  // Só para avisar: o extrator deixa de fora, sem erro, um padrão da API que não serve.
  if (const std::string& padrao = resp->padrao_nome_arquivo(); !padrao.empty()) {
    if (auto compilado = compilarPadrao("re:" + padrao, kFormatoCodigoPadrao); !compilado)
      Log->Warn("padrão de nome da API inválido; uso só os locais", {{"padrao", padrao}, {"erro", compilado.error()}});
  }
  return AplicarConfigRemota(remotaDe(&*resp));
}

}  // namespace estacao
