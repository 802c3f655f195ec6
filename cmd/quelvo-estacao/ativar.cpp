// `ativar`: troca o código de ativação do portal pelo certificado desta estação.
#include <chrono>

#include "cmd/quelvo-estacao/comandos.h"
#include "cmd/quelvo-estacao/opcoes.h"
#include "cmd/quelvo-estacao/rodar.h"
#include "estacao/comum/contexto.h"
#include "estacao/identidade/ativacao.h"
#include "plataforma/plataforma.h"

namespace estacao::cmd {

namespace {

// Libera o contexto em qualquer saída.
struct Liberar {
  // Cancel function paired with the timed context; the destructor calls it so the timer is
  // released on every return path.
  Cancelar cancelar;
  ~Liberar() { cancelar(); }
};

}  // namespace

// Returns 2 on a usage error or help request, 1 when the existing config can't be read or
// activation fails, and 0 on success.
int ativar(const std::vector<std::string>& args, const std::string& padraoConfig, std::ostream& saida,
           std::ostream& erros) {
  ConjuntoOpcoes op("ativar", erros);
  const std::string* caminho = op.Texto("config", padraoConfig, "arquivo de configuração");
  const std::string* codigo = op.Texto("codigo", "", "código de ativação mostrado no portal (ex.: R3W8-T5HB)");
  const std::string* api = op.Texto("api", ESTACAO_API_PADRAO, "endereço da API");
  const std::string* pasta = op.Texto("pasta", "", "pasta de saída do software de captura");
  const std::string* dados = op.Texto("dados", "", "pasta de dados do agente (credencial, fila, log)");
  const std::string* software = op.Texto("software", "", "nome do software de captura (ex.: Kodak Capture Pro 6)");
  const std::string* operador =
      op.Texto("operador", "", "nome de quem opera a estação, enviado em cada captura");
  // Analisar returns a non-empty Erro both for bad options and for -h; the message is already
  // printed.
  if (op.Analisar(args)) return 2;

  // Sem arquivo ainda é o caso normal da primeira ativação.
  Config cfg;
  if (auto lida = CarregarConfig(*caminho)) {
    cfg = std::move(*lida);
  } else if (!lida.error().Eh(plataforma::ErrNaoExiste)) {
    erros << lida.error().Texto() << "\n";
    return 1;
  }
  // Opção vazia nunca apaga o que o arquivo já tem.
  if (!pasta->empty()) cfg.PastaEntrada = *pasta;
  if (!dados->empty()) cfg.DirDados = *dados;
  if (!software->empty()) cfg.SoftwareCaptura = *software;
  if (!operador->empty()) cfg.Operador = *operador;

  // The whole activation exchange must finish within 60 seconds or the context is cancelled.
  auto [ctx, cancelar] = ComTempoLimite(Contexto::Fundo(), std::chrono::seconds(60));
  Liberar liberar{cancelar};
  // Goes with the configuration merged from the file and the non-empty options, plus this
  // program's version.
  auto ativada = Ativar(ctx, OpcoesAtivacao{*api, *codigo, *caminho, cfg, kVersao, nullptr});
  if (!ativada) {
    erros << "A ativação não terminou: " << ativada.error().Texto() << "\n";
    return 1;
  }
  saida << "Estação " << ativada->EstacaoCodigo << " ativada (unidade " << ativada->UnidadeCodigo
        << "). Configuração em " << *caminho << ".\n";
  // A missing watched folder is only a warning; activation still returns 0.
  if (ativada->PastaEntrada.empty())
    saida << "Falta a pasta observada: edite pasta_entrada na configuração ou rode ativar de novo com --pasta.\n";
  saida << "Próximo passo: quelvo-estacao instalar-servico\n";
  return 0;
}

}  // namespace estacao::cmd
