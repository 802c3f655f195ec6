// Apoio aos testes de arquivos e da fila: o comum vem de testes/apoio/plataforma_teste.h;
// aqui só a listagem de pastas e o erro de sistema com código.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plataforma/plataforma.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao::teste {

// Nomes numa pasta, em ordem (inclusive os que começam com ponto).
inline std::vector<std::string> Nomes(const std::string& pasta) {
  std::vector<std::string> r;
  for (const auto& e : std::filesystem::directory_iterator(Caminho8(pasta))) {
    std::u8string nome = e.path().filename().u8string();
    r.emplace_back(nome.begin(), nome.end());
  }
  std::sort(r.begin(), r.end());
  return r;
}

inline estacao::Erro ErroSistemaDe(const std::string& op, const std::string& caminho, int codigo,
                                   const std::string& descricao) {
  return estacao::Erro(std::make_shared<plataforma::ErroSistema>(op, caminho, codigo, plataforma::TipoErro::Outro,
                                                                 descricao));
}

// Nome antigo da plataforma de teste, com os mesmos ganchos.
using PlataformaFalha = PlataformaTeste;

}  // namespace estacao::teste
