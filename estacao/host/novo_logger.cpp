// Montagem dos loggers: o de `executar` (console e arquivo) e o de texto simples.
#include <ostream>

#include "estacao/host/log.h"

namespace estacao {

namespace {

const Erro errEscritaConsole = NovoErro("falha ao escrever no console");

// Um fluxo como destino. Cada registro é descarregado na hora: quem acompanha o console
// (ou o serviço que o recolhe) vê o registro quando ele acontece.
class SaidaFluxo final : public SaidaLog {
 public:
  explicit SaidaFluxo(std::ostream& f) : f_(f) {}
  Erro Escrever(std::string_view registro) override {
    // Sem estado de erro herdado: cada registro tenta de novo, como uma escrita no descritor.
    f_.clear();
    f_.write(registro.data(), static_cast<std::streamsize>(registro.size()));
    f_.flush();
    if (!f_) return errEscritaConsole;
    return {};
  }

 private:
  std::ostream& f_;
};

// Passa cada registro a cada destino, em ordem; para no primeiro que falha.
class SaidaTee final : public SaidaLog {
 public:
  explicit SaidaTee(std::vector<std::shared_ptr<SaidaLog>> destinos) : destinos_(std::move(destinos)) {}
  Erro Escrever(std::string_view registro) override {
    for (auto& d : destinos_)
      if (Erro e = d->Escrever(registro)) return e;
    return {};
  }

 private:
  std::vector<std::shared_ptr<SaidaLog>> destinos_;
};

}  // namespace

Resultado<LoggerAberto> NovoLogger(std::ostream* console, const Config& cfg) {
  int nivel = NivelDeTexto(cfg.LogNivel);
  auto arquivo = abrirLogGiratorio(cfg.LogArquivoEfetivo(), kLimiteLog);
  if (!arquivo) return Falha(arquivo.error());
  std::shared_ptr<SaidaLog> saida = *arquivo;
  if (console) saida = std::make_shared<SaidaTee>(std::vector<std::shared_ptr<SaidaLog>>{
                   std::make_shared<SaidaFluxo>(*console), *arquivo});
  return LoggerAberto{std::make_shared<Logger>(saida, nivel), *arquivo};
}

std::shared_ptr<Logger> LoggerTexto(std::ostream& fluxo) {
  return std::make_shared<Logger>(std::make_shared<SaidaFluxo>(fluxo), static_cast<int>(Nivel::Info),
                                  Logger::Formato::Texto);
}

}  // namespace estacao
