// O arquivo de log com limite de tamanho e um único backup (<caminho>.1).
#include <memory>
#include <mutex>

#include "estacao/host/log.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {
const Erro errArgumentoInvalido = NovoErro("invalid argument");
const Erro errFechado = NovoErro("file already closed");
}  // namespace

struct logGiratorio::Estado {
  std::mutex mu;
  std::string caminho;
  int64_t limite = 0;
  std::unique_ptr<plataforma::Arquivo> f;
  int64_t tamanho = 0;
  bool fechado = false;
};

logGiratorio::logGiratorio(std::string caminho, int64_t limite) : e_(std::make_unique<Estado>()) {
  e_->caminho = std::move(caminho);
  e_->limite = limite;
}

logGiratorio::~logGiratorio() {
  if (e_->f) (void)e_->f->Fechar();
}

// Abre (ou cria) o arquivo para acrescentar e lê o tamanho que ele já tem.
Erro logGiratorio::abrirTravado() {
  Estado& e = *e_;
  plataforma::OpcoesCriar op;
  op.modo = 0644;
  op.anexar = true;
  auto f = plataforma::Atual().Criar(e.caminho, op);
  if (!f) return f.error();
  auto info = (*f)->Info();
  if (!info) {
    (void)(*f)->Fechar();
    return info.error();
  }
  e.f = std::move(*f);
  e.tamanho = info->tamanho;
  return {};
}

Erro logGiratorio::abrir() {
  std::lock_guard<std::mutex> g(e_->mu);
  return abrirTravado();
}

Resultado<size_t> logGiratorio::Write(std::string_view dados) {
  std::lock_guard<std::mutex> g(e_->mu);
  Estado& e = *e_;
  if (e.fechado) return Falha(errFechado);
  auto& p = plataforma::Atual();
  if (!e.f) {
    // A reabertura depois do último giro falhou: só falta abrir de novo. Repetir o giro
    // agora apagaria o backup, que é o único que guarda o log anterior.
    if (Erro err = abrirTravado()) return Falha(err);
  } else if (e.tamanho + static_cast<int64_t>(dados.size()) > e.limite) {
    (void)e.f->Fechar();
    e.f.reset();
    std::string backup = e.caminho + ".1";
    (void)p.Remover(backup);
    (void)p.Renomear(e.caminho, backup);
    if (Erro err = abrirTravado()) return Falha(err);
  }
  if (Erro err = e.f->Escrever(dados.data(), dados.size())) return Falha(err);
  e.tamanho += static_cast<int64_t>(dados.size());
  return dados.size();
}

Erro logGiratorio::Escrever(std::string_view registro) {
  auto n = Write(registro);
  return n ? Erro() : n.error();
}

Erro logGiratorio::Close() {
  std::lock_guard<std::mutex> g(e_->mu);
  // Mesmo sem arquivo aberto (reabertura falhou num giro), depois de fechado nenhuma
  // escrita pode reabrir o log.
  e_->fechado = true;
  if (!e_->f) return errArgumentoInvalido;
  Erro err = e_->f->Fechar();
  e_->f.reset();
  return err;
}

Resultado<std::shared_ptr<logGiratorio>> abrirLogGiratorio(const std::string& caminho, int64_t limite) {
  if (Erro e = plataforma::Atual().CriarPastas(plataforma::Dir(caminho), 0755)) return Falha(e);
  auto l = std::make_shared<logGiratorio>(caminho, limite);
  if (Erro e = l->abrir()) return Falha(e);
  return l;
}

}  // namespace estacao
