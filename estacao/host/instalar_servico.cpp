/*
 * Installs the agent as a service. When no host is given, the build target picks it. An empty
 * program path becomes the running executable. Program and config paths are made absolute where
 * possible, and the Windows or systemd installer is then called. Errors can carry advice text
 * appended to them.
 */
#include "estacao/host/servico.h"
#include "estacao/host/servico_interno.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

class ErroComConselho final : public NoErro {
 public:
  ErroComConselho(Erro causa, std::string conselho) : causa_(std::move(causa)), conselho_(std::move(conselho)) {}
  // The message is the cause's text, then a space, then the advice; the cause stays reachable
  // through Causas.
  std::string Texto() const override { return causa_.Texto() + " " + conselho_; }
  std::vector<Erro> Causas() const override { return {causa_}; }

 private:
  Erro causa_;
  std::string conselho_;
};

// Um caminho que não dá para tornar absoluto segue como veio.
std::string absoluto(const std::string& caminho) {
  auto a = plataforma::Atual().Absoluto(caminho);
  return a ? *a : caminho;
}

}  // namespace

Erro comConselho(Erro causa, std::string conselho) {
  return Erro(std::make_shared<ErroComConselho>(std::move(causa), std::move(conselho)));
}

Anfitriao AnfitriaoAtual() {
#ifdef _WIN32
  return Anfitriao::Windows;
#else
  return Anfitriao::Linux;
#endif
}

Resultado<std::string> InstalarServico(const std::string& programa, const std::string& config,
                                       const std::string& usuario, bool semIniciar, const std::string& dirDados) {
  return InstalarServico(AnfitriaoAtual(), programa, config, usuario, semIniciar, dirDados);
}

Resultado<std::string> InstalarServico(Anfitriao anfitriao, const std::string& programa, const std::string& config,
                                       const std::string& usuario, bool semIniciar, const std::string& dirDados) {
  CaminhosServico c{programa, config};
  // An empty program path means installing the running executable itself; failing to find it
  // aborts the install.
  if (c.programa.empty()) {
    auto proprio = plataforma::Atual().CaminhoPrograma();
    if (!proprio) return Falha(proprio.error());
    c.programa = *proprio;
  }
  c.programa = absoluto(c.programa);
  c.config = absoluto(c.config);
  // Any host other than Windows goes to the systemd installer.
  if (anfitriao == Anfitriao::Windows) return instalarTarefaWindows(c, usuario, semIniciar, dirDados);
  return instalarServicoSystemd(c, usuario, semIniciar, dirDados);
}

}  // namespace estacao
