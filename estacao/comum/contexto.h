// Contexto de cancelamento, passado a cada operação que pode demorar.
//
// Um Contexto é um valor barato de copiar que aponta para um estado compartilhado.
// Cancelar o pai cancela os filhos; um prazo cancela sozinho quando passa.
// Err() é ausente enquanto vale, ErrCancelado ou ErrPrazoExcedido depois.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "estacao/comum/erro.h"

namespace estacao {

extern const Erro ErrCancelado;      // "context canceled"
extern const Erro ErrPrazoExcedido;  // "context deadline exceeded"

class Contexto {
 public:
  using Relogio = std::chrono::steady_clock;

  // Um contexto que nunca termina.
  static Contexto Fundo();

  Erro Err() const;
  bool Terminado() const { return static_cast<bool>(Err()); }
  // Espera até a duração passar ou o contexto terminar; devolve Err() no fim.
  Erro Esperar(std::chrono::nanoseconds duracao) const;

  struct Estado;
  explicit Contexto(std::shared_ptr<Estado> e) : e_(std::move(e)) {}
  const std::shared_ptr<Estado>& estado() const { return e_; }

 private:
  std::shared_ptr<Estado> e_;
};

using Cancelar = std::function<void()>;

// Filho cancelável; chamar o Cancelar devolvido o cancela (idempotente).
std::pair<Contexto, Cancelar> ComCancelamento(const Contexto& pai);
// Filho que termina sozinho no prazo (ou antes, se cancelado ou se o pai terminar).
std::pair<Contexto, Cancelar> ComPrazo(const Contexto& pai, Contexto::Relogio::time_point prazo);
std::pair<Contexto, Cancelar> ComTempoLimite(const Contexto& pai, std::chrono::nanoseconds limite);

}  // namespace estacao
