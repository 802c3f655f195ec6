// Pasta temporária própria de cada teste, apagada no fim.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace estacao::teste {

class PastaTeste {
 public:
  PastaTeste() {
    std::string modelo = (std::filesystem::temp_directory_path() / "extracao-XXXXXX").string();
    caminho_ = ::mkdtemp(modelo.data());
  }
  ~PastaTeste() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
  }
  PastaTeste(const PastaTeste&) = delete;
  PastaTeste& operator=(const PastaTeste&) = delete;

  std::string Caminho(const std::string& nome) const { return caminho_ + "/" + nome; }
  // Grava o arquivo com os bytes dados e devolve o caminho.
  std::string Gravar(const std::string& nome, const std::string& dados) const {
    std::ofstream(Caminho(nome), std::ios::binary) << dados;
    return Caminho(nome);
  }

 private:
  std::string caminho_;
};

}  // namespace estacao::teste
