// Comparação de nomes de arquivo: minúsculas, padrões no estilo do shell e ordem natural.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace estacao {

// Padrão no estilo do shell, casado com o nome inteiro: "*" é qualquer sequência, "?" um
// caractere, "[...]" uma classe com faixas e negação por "^" inicial. A barra invertida
// não escapa nada. Diferencia maiúsculas: quem chama as iguala.
class PadraoShell {
 public:
  // Nada se o padrão é malformado (classe sem fim, vazia ou com faixa incompleta).
  static std::optional<PadraoShell> Compilar(std::string_view padrao);
  bool Casa(std::string_view nome) const;

 private:
  struct Peca {
    enum Tipo { Literal, Qualquer, Estrela, Classe };
    explicit Peca(Tipo t, char32_t r = 0) : tipo(t), runa(r) {}
    bool Aceita(char32_t c) const;

    Tipo tipo;
    char32_t runa;
    bool negada = false;
    std::vector<std::pair<char32_t, char32_t>> faixas;
  };
  std::vector<Peca> pecas_;
};

// Compila e casa de uma vez; um padrão malformado nunca casa.
bool casaPadrao(std::string_view padrao, std::string_view nome);

// Ordem natural: sem distinguir maiúsculas, e sequências de dígitos comparadas pelo
// valor (pag2 antes de pag10; 007 igual a 7).
bool menorNatural(std::string_view a, std::string_view b);

}  // namespace estacao
