// Erros como valores: cada operação que pode falhar devolve um Erro (vazio no sucesso)
// ou um std::expected<T, Erro>. Nada é lançado entre módulos.
//
// Um Erro é imutável e barato de copiar. Contexto se acrescenta envolvendo: o texto fica
// "mensagem: causa". Quem chama testa causas pela identidade ao longo da cadeia
// (Eh: um erro sentinela, "não existe", ErrRevogada...) ou pelo tipo (Como<ErroEnvio>).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace estacao {

class Erro;

// Nó de um erro. Tipos com dados próprios (ErroEnvio, erros do sistema) derivam daqui.
class NoErro {
 public:
  virtual ~NoErro() = default;
  virtual std::string Texto() const = 0;
  // Causas embrulhadas: uma (envolver) ou várias (juntar). Vazio quando não há.
  virtual std::vector<Erro> Causas() const;
  // Identidade própria além da igualdade de nós (um erro do sistema "é" ErrNaoExiste).
  virtual bool EhTambem(const NoErro& alvo) const;
};

// [[nodiscard]]: um Erro devolvido e ignorado é aviso do compilador; quem ignora de propósito
// escreve (void) e o motivo ao lado. (Resultado é um apelido de std::expected e não aceita o
// atributo; seus valores costumam ser usados de qualquer forma.)
class [[nodiscard]] Erro {
 public:
  Erro() = default;  // ausente: sucesso
  explicit Erro(std::shared_ptr<const NoErro> no) : no_(std::move(no)) {}

  explicit operator bool() const { return no_ != nullptr; }
  // Texto do erro; vazio quando ausente.
  std::string Texto() const;

  // Verdadeiro se este erro, ou algum da cadeia, é o alvo (mesmo nó ou EhTambem).
  bool Eh(const Erro& alvo) const;

  // O primeiro nó da cadeia que é do tipo T, ou nullptr.
  template <class T>
  const T* Como() const;

  const NoErro* No() const { return no_.get(); }
  const std::shared_ptr<const NoErro>& Ptr() const { return no_; }

 private:
  std::shared_ptr<const NoErro> no_;
};

// Erro com texto fixo (sentinela, quando guardado numa constante).
Erro NovoErro(std::string mensagem);
// "mensagem: causa", com a causa alcançável por Eh e Como.
Erro Envolver(std::string mensagem, Erro causa);
// Vários erros num só: os textos unidos por quebras de linha, na ordem dada.
// Os ausentes são ignorados; sem nenhum presente, devolve ausente.
Erro Juntar(const std::vector<Erro>& erros);

template <class T>
using Resultado = std::expected<T, Erro>;

// Atalho para devolver um erro num Resultado.
inline std::unexpected<Erro> Falha(Erro e) { return std::unexpected<Erro>(std::move(e)); }

namespace detalhe {
template <class T>
const T* Procurar(const Erro& e) {
  if (!e) return nullptr;
  if (auto p = dynamic_cast<const T*>(e.No())) return p;
  for (const Erro& c : e.No()->Causas())
    if (auto p = Procurar<T>(c)) return p;
  return nullptr;
}
}  // namespace detalhe

template <class T>
const T* Erro::Como() const {
  return detalhe::Procurar<T>(*this);
}

}  // namespace estacao
