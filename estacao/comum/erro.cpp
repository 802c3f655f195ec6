/*
 * Implements the error chain declared alongside. Three private node kinds carry a fixed message, a
 * message wrapping one cause, or a list of joined errors, and Erro holds a shared pointer to one
 * of them. NovoErro, Envolver and Juntar build these nodes. Texto and Eh walk them, and Eh
 * descends depth-first through Causas, so a sentinel that has been wrapped or joined is still
 * found by pointer identity or EhTambem.
 */
#include "estacao/comum/erro.h"

namespace estacao {

std::vector<Erro> NoErro::Causas() const { return {}; }
bool NoErro::EhTambem(const NoErro&) const { return false; }

namespace {

class ErroSimples final : public NoErro {
 public:
  explicit ErroSimples(std::string m) : m_(std::move(m)) {}
  std::string Texto() const override { return m_; }

 private:
  std::string m_;
};

class ErroEnvolvido final : public NoErro {
 public:
  ErroEnvolvido(std::string m, Erro c) : m_(std::move(m)), c_(std::move(c)) {}
  std::string Texto() const override { return m_ + ": " + c_.Texto(); }
  std::vector<Erro> Causas() const override { return {c_}; }

 private:
  std::string m_;
  Erro c_;
};

class ErroJunto final : public NoErro {
 public:
  explicit ErroJunto(std::vector<Erro> es) : es_(std::move(es)) {}
  std::string Texto() const override {
    std::string t;
    for (size_t i = 0; i < es_.size(); ++i) {
      if (i) t += '\n';
      t += es_[i].Texto();
    }
    return t;
  }
  std::vector<Erro> Causas() const override { return es_; }

 private:
  std::vector<Erro> es_;
};

}  // namespace

std::string Erro::Texto() const { return no_ ? no_->Texto() : std::string(); }

bool Erro::Eh(const Erro& alvo) const {
  // Two absent errors match each other, but an absent error never matches a present one.
  if (!no_ || !alvo.no_) return !no_ && !alvo.no_;
  if (no_ == alvo.no_ || no_->EhTambem(*alvo.no_)) return true;
  for (const Erro& c : no_->Causas())
    if (c.Eh(alvo)) return true;
  return false;
}

Erro NovoErro(std::string mensagem) { return Erro(std::make_shared<ErroSimples>(std::move(mensagem))); }

Erro Envolver(std::string mensagem, Erro causa) {
  // Wrapping an absent cause gives a plain error with only the message, so the text never ends in
  // ": ".
  if (!causa) return NovoErro(std::move(mensagem));
  return Erro(std::make_shared<ErroEnvolvido>(std::move(mensagem), std::move(causa)));
}

Erro Juntar(const std::vector<Erro>& erros) {
  std::vector<Erro> presentes;
  for (const Erro& e : erros)
    if (e) presentes.push_back(e);
  if (presentes.empty()) return Erro();
  return Erro(std::make_shared<ErroJunto>(std::move(presentes)));
}

}  // namespace estacao
