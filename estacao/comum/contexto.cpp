/*
 * Implements the cancellation context as a tree of shared Estado nodes. Each child holds its
 * parent strongly and sits weakly in the parent's filhos list. Terminar records the first error,
 * wakes waiters and passes that error down to live children. Err walks up the chain on every call,
 * so descendants see an ancestor's deadline even though reaching a deadline does not call Terminar
 * here. Esperar sleeps on the node's condition variable until the earliest deadline in the chain,
 * or until the node terminates.
 */
#include "estacao/comum/contexto.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace estacao {

const Erro ErrCancelado = NovoErro("context canceled");
const Erro ErrPrazoExcedido = NovoErro("context deadline exceeded");

struct Contexto::Estado {
  std::mutex mu;
  std::condition_variable cv;
  Erro err;
  std::optional<Relogio::time_point> prazo;
  std::shared_ptr<Estado> pai;
  std::vector<std::weak_ptr<Estado>> filhos;

  // Erro efetivo: o próprio, o do prazo ou o de um ancestral.
  Erro Atual() {
    {
      // The node's own lock is released before asking the parent, so only one mutex is held at a
      // time.
      std::lock_guard<std::mutex> g(mu);
      if (err) return err;
      if (prazo && Relogio::now() >= *prazo) return ErrPrazoExcedido;
    }
    return pai ? pai->Atual() : Erro();
  }

  void Terminar(const Erro& motivo) {
    std::vector<std::weak_ptr<Estado>> fs;
    {
      std::lock_guard<std::mutex> g(mu);
      // Only the first reason is kept, and later Terminar or Cancelar calls do nothing; this makes
      // cancelling idempotent.
      if (err) return;
      err = motivo;
      // Swapping the list out lets the children be terminated without holding this lock.
      fs.swap(filhos);
    }
    cv.notify_all();
    for (auto& w : fs)
      if (auto f = w.lock()) f->Terminar(motivo);
  }

  // Prazo mais cedo desta cadeia.
  std::optional<Relogio::time_point> PrazoEfetivo() {
    std::optional<Relogio::time_point> p;
    {
      std::lock_guard<std::mutex> g(mu);
      p = prazo;
    }
    if (pai) {
      auto pp = pai->PrazoEfetivo();
      if (pp && (!p || *pp < *p)) p = pp;
    }
    return p;
  }
};

Contexto Contexto::Fundo() { return Contexto(std::make_shared<Estado>()); }

Erro Contexto::Err() const { return e_->Atual(); }

Erro Contexto::Esperar(std::chrono::nanoseconds duracao) const {
  auto fim = Relogio::now() + duracao;
  // The wait is capped at the earliest deadline in the chain, because a passing deadline sets no
  // err and would not wake the condition variable.
  if (auto p = e_->PrazoEfetivo(); p && *p < fim) fim = *p;
  {
    std::unique_lock<std::mutex> g(e_->mu);
    // O cancelamento de um ancestral chega a este estado pela lista de filhos.
    e_->cv.wait_until(g, fim, [&] { return static_cast<bool>(e_->err); });
  }
  // Err is read again here because the wait may end on a deadline while err is still empty.
  return Err();
}

namespace {

std::pair<Contexto, Cancelar> Filho(const Contexto& pai, std::optional<Contexto::Relogio::time_point> prazo) {
  auto e = std::make_shared<Contexto::Estado>();
  e->pai = pai.estado();
  e->prazo = prazo;
  {
    std::lock_guard<std::mutex> g(pai.estado()->mu);
    auto& fs = pai.estado()->filhos;
    // Expired entries are pruned here, so filhos does not grow with every short-lived child.
    std::erase_if(fs, [](const std::weak_ptr<Contexto::Estado>& w) { return w.expired(); });
    // A parent that already ended does not register the child; the Terminar call below covers that
    // case.
    if (!pai.estado()->err) fs.push_back(e);
  }
  // Also catches a parent whose own deadline, or an ancestor's, has already passed.
  if (Erro ja = pai.Err()) e->Terminar(ja);
  std::weak_ptr<Contexto::Estado> w = e;
  // The Cancelar function holds only a weak pointer, so it does not keep the state alive, and it
  // does nothing once the state is gone.
  return {Contexto(e), [w] {
            if (auto s = w.lock()) s->Terminar(ErrCancelado);
          }};
}

}  // namespace

std::pair<Contexto, Cancelar> ComCancelamento(const Contexto& pai) { return Filho(pai, std::nullopt); }

std::pair<Contexto, Cancelar> ComPrazo(const Contexto& pai, Contexto::Relogio::time_point prazo) {
  return Filho(pai, prazo);
}

std::pair<Contexto, Cancelar> ComTempoLimite(const Contexto& pai, std::chrono::nanoseconds limite) {
  // The deadline is fixed on the steady clock at the moment of the call.
  return Filho(pai, Contexto::Relogio::now() + limite);
}

}  // namespace estacao
