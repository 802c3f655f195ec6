/*
 * Takes the single-agent lock file in the data folder, creating the folder first. On any failure
 * it logs the reason and returns null; when another process already holds the lock, it also tries
 * to name that process.
 */
#include "cmd/quelvo-estacao/trava.h"

#include <charconv>

#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"

namespace estacao::cmd {

std::unique_ptr<plataforma::Plataforma::Trava> travarPastaDados(const Config& cfg, Logger& log) {
  auto& so = plataforma::Atual();
  const std::string caminho = plataforma::Juntar(cfg.DirDados, kArquivoTrava);
  // The folder must exist before the lock file inside it can be opened.
  if (Erro e = so.CriarPastas(cfg.DirDados, 0700)) {
    log.Error("não consegui travar a pasta de dados", {{"pasta", cfg.DirDados}, {"erro", e}});
    return nullptr;
  }
  auto trava = so.Travar(caminho);
  if (trava) return std::move(*trava);
  // Only the already-locked error goes on to the PID lookup; any other error is logged as a plain
  // failure.
  if (!trava.error().Eh(plataforma::ErrTravado)) {
    log.Error("não consegui travar a pasta de dados", {{"pasta", cfg.DirDados}, {"erro", trava.error()}});
    return nullptr;
  }
  // Quem tem a trava grava nela o número do seu processo; pode ainda não ter gravado.
  std::vector<Atributo> attrs = {{"pasta", cfg.DirDados}};
  if (auto conteudo = so.LerArquivo(caminho, 64)) {
    std::string_view texto = Aparar(*conteudo);
    int64_t pid = 0;
    auto [fim, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), pid);
    // The PID is logged only when the text left by Aparar parses entirely as a positive number:
    // "4821" is logged, while "0", "48x" or a file not yet written are not.
    if (ec == std::errc() && fim == texto.data() + texto.size() && pid > 0) attrs.push_back({"pid", pid});
  }
  log.Error("outro agente já está rodando nesta pasta de dados", attrs);
  return nullptr;
}

}  // namespace estacao::cmd
