/*
 * Defines the shared error sentinels and the error type for failed system calls, default bodies
 * for the platform methods a system may leave alone, and the process-wide choice of the platform
 * in use. Atual reads an atomic pointer and falls back to DoSistema while it is null. A
 * Substituicao puts its platform in that pointer for its lifetime and puts the previous value back
 * when destroyed, so substitutions must end in the reverse order they began.
 */
#include "plataforma/plataforma.h"

#include "plataforma/caminho.h"

#include <atomic>
#include <filesystem>
#include <system_error>

namespace plataforma {

const Erro ErrNaoExiste = estacao::NovoErro("file does not exist");
const Erro ErrJaExiste = estacao::NovoErro("file already exists");
const Erro ErrTravado = estacao::NovoErro("arquivo travado por outro processo");

ErroSistema::ErroSistema(std::string op, std::string caminho, int codigo, TipoErro tipo, std::string descricao)
    : op_(std::move(op)), caminho_(std::move(caminho)), codigo_(codigo), tipo_(tipo), descricao_(std::move(descricao)) {}

// With op "open", path "/x" and description "permission denied" this gives "open /x: permission
// denied"; an empty path drops the space and path, as in "getrandom: ...".
std::string ErroSistema::Texto() const {
  std::string t = op_;
  if (!caminho_.empty()) t += " " + caminho_;
  return t + ": " + descricao_;
}

// Matching compares the target's address with the sentinel's node, so only the ErrNaoExiste and
// ErrJaExiste objects themselves match, never another error with the same text.
bool ErroSistema::EhTambem(const estacao::NoErro& alvo) const {
  return (tipo_ == TipoErro::NaoExiste && &alvo == ErrNaoExiste.No()) ||
         (tipo_ == TipoErro::JaExiste && &alvo == ErrJaExiste.No());
}

std::string CaminhoSegredoMaquina() {
  std::string base = Atual().Ambiente("ProgramData");
  // An unset or empty ProgramData falls back to /var/lib.
  if (base.empty()) base = "/var/lib";
  return Juntar({base, "Quelvo", "segredo-da-maquina"});
}

Resultado<std::string> Plataforma::Absoluto(const std::string& caminho) {
  // Os textos do programa são UTF-8; u8string evita a página de código do Windows.
  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing; the failure becomes an
  // ErroSistema of type Outro.
  auto abs = std::filesystem::absolute(std::filesystem::path(std::u8string(caminho.begin(), caminho.end())), ec);
  if (ec) return estacao::Falha(Erro(std::make_shared<ErroSistema>("abs", caminho, ec.value(), TipoErro::Outro,
                                                                   ec.message())));
  std::u8string u = abs.u8string();
  // The UTF-8 bytes go back into a plain std::string before Limpar tidies the path.
  return Limpar(std::string(u.begin(), u.end()));
}

std::string Plataforma::PastaUnidadesSystemd() { return "/etc/systemd/system"; }

Resultado<bool> Plataforma::UsuarioExiste(const std::string& nome) {
  // This default body always fails, whatever the name.
  return estacao::Falha(estacao::NovoErro("usuário " + nome + ": contas do sistema não disponíveis nesta plataforma"));
}

Erro Plataforma::EntregarAoUsuario(const std::string& caminho, const std::string& usuario) {
  return estacao::NovoErro("chown " + caminho + " para " + usuario + ": não disponível nesta plataforma");
}

namespace {
// Stays null until a Substituicao stores a platform, so Atual uses DoSistema.
std::atomic<Plataforma*> atual{nullptr};
}

Plataforma& Atual() {
  Plataforma* p = atual.load();
  return p ? *p : DoSistema();
}

// exchange installs the new platform and returns the old one in a single atomic step.
Substituicao::Substituicao(Plataforma& nova) : anterior_(atual.exchange(&nova)) {}
Substituicao::~Substituicao() { atual.store(anterior_); }

}  // namespace plataforma
