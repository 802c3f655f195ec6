/*
 * Keeps headers as an ordered list of name/value pairs compared without ASCII case, and checks and
 * canonicalizes header names. Adicionar keeps duplicates, Definir replaces every same-named entry,
 * and Valor returns the first match.
 */
#include "estacao/api/cabecalhos.h"

#include <algorithm>
#include <cstring>

#include "estacao/comum/texto.h"

namespace estacao {

namespace {

// Token characters are digits, ASCII letters and the listed symbols; c | 0x20 folds upper case
// onto lower, so one range check covers both.
bool CaractereDeToken(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // The c != 0 test is needed because strchr would also find the string's terminating NUL.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

}  // namespace

void Cabecalhos::Adicionar(std::string nome, std::string valor) {
  pares_.emplace_back(std::move(nome), std::move(valor));
}

void Cabecalhos::Definir(std::string nome, std::string valor) {
  // Removing first and appending afterwards moves a redefined header to the end of the list.
  std::erase_if(pares_, [&](const Par& p) { return IgualSemCaixaASCII(p.first, nome); });
  pares_.emplace_back(std::move(nome), std::move(valor));
}

std::string Cabecalhos::Valor(std::string_view nome) const {
  for (const auto& [n, v] : pares_)
    if (IgualSemCaixaASCII(n, nome)) return v;
  return {};
}

bool Cabecalhos::Tem(std::string_view nome) const {
  return std::any_of(pares_.begin(), pares_.end(), [&](const Par& p) { return IgualSemCaixaASCII(p.first, nome); });
}

bool NomeCabecalhoValido(std::string_view nome) {
  return !nome.empty() && std::all_of(nome.begin(), nome.end(), [](char c) { return CaractereDeToken(c); });
}

std::string FormaCanonica(std::string_view nome) {
  if (!NomeCabecalhoValido(nome)) return std::string(nome);
  std::string s(nome);
  bool maiuscula = true;
  for (char& c : s) {
    if (maiuscula && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!maiuscula && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    // Only the character right after a hyphen is upper-cased, so "content-TYPE" becomes
    // "Content-Type".
    maiuscula = c == '-';
  }
  return s;
}

}  // namespace estacao
