#include "plataforma/plataforma.h"

#include "plataforma/caminho.h"

#include <atomic>

namespace plataforma {

const Erro ErrNaoExiste = estacao::NovoErro("file does not exist");
const Erro ErrJaExiste = estacao::NovoErro("file already exists");
const Erro ErrTravado = estacao::NovoErro("arquivo travado por outro processo");

ErroSistema::ErroSistema(std::string op, std::string caminho, int codigo, TipoErro tipo, std::string descricao)
    : op_(std::move(op)), caminho_(std::move(caminho)), codigo_(codigo), tipo_(tipo), descricao_(std::move(descricao)) {}

std::string ErroSistema::Texto() const {
  std::string t = op_;
  if (!caminho_.empty()) t += " " + caminho_;
  return t + ": " + descricao_;
}

bool ErroSistema::EhTambem(const estacao::NoErro& alvo) const {
  return (tipo_ == TipoErro::NaoExiste && &alvo == ErrNaoExiste.No()) ||
         (tipo_ == TipoErro::JaExiste && &alvo == ErrJaExiste.No());
}

std::string CaminhoSegredoMaquina() {
  std::string base = Atual().Ambiente("ProgramData");
  if (base.empty()) base = "/var/lib";
  return Juntar({base, "Quelvo", "segredo-da-maquina"});
}

namespace {
std::atomic<Plataforma*> atual{nullptr};
}

Plataforma& Atual() {
  Plataforma* p = atual.load();
  return p ? *p : DoSistema();
}

Substituicao::Substituicao(Plataforma& nova) : anterior_(atual.exchange(&nova)) {}
Substituicao::~Substituicao() { atual.store(anterior_); }

}  // namespace plataforma
