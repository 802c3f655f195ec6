// Apoio dos testes do cliente da API: pasta temporária, variável de ambiente trocada
// enquanto dura, e uma espera que o teste libera no fim.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "estacao/fila/envio.h"

namespace estacao::teste {

class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "estacao-api-XXXXXX").string();
    caminho_ = mkdtemp(modelo.data());
  }
  ~PastaTemporaria() { std::filesystem::remove_all(caminho_); }
  const std::string& Caminho() const { return caminho_; }
  // Cria o arquivo com o conteúdo e devolve o caminho.
  std::string Escrever(const std::string& nome, const std::string& conteudo) const {
    std::string c = caminho_ + "/" + nome;
    std::ofstream(c, std::ios::binary) << conteudo;
    return c;
  }

 private:
  std::string caminho_;
};

// Define (ou apaga, com nullopt) uma variável de ambiente e restaura no fim.
class AmbienteTrocado {
 public:
  AmbienteTrocado(std::string nome, std::optional<std::string> valor) : nome_(std::move(nome)) {
    if (const char* v = std::getenv(nome_.c_str())) antes_ = v;
    if (valor)
      setenv(nome_.c_str(), valor->c_str(), 1);
    else
      unsetenv(nome_.c_str());
  }
  ~AmbienteTrocado() {
    if (antes_)
      setenv(nome_.c_str(), antes_->c_str(), 1);
    else
      unsetenv(nome_.c_str());
  }

 private:
  std::string nome_;
  std::optional<std::string> antes_;
};

// Um manipulador do servidor que precisa segurar a resposta espera aqui, no máximo
// alguns segundos; o teste libera no fim para o servidor poder parar.
class Trava {
 public:
  void Esperar() {
    for (int i = 0; i < 500 && !livre_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Liberar() { livre_ = true; }
  ~Trava() { Liberar(); }

 private:
  std::atomic<bool> livre_{false};
};

// Um arquivo de envio com os campos que as transferências usam.
inline ArquivoEnvio Arquivo(std::string nome, std::string caminho, std::string formato, int64_t tamanho) {
  ArquivoEnvio a;
  a.Nome = std::move(nome);
  a.Caminho = std::move(caminho);
  a.Formato = std::move(formato);
  a.Tamanho = tamanho;
  return a;
}

inline URLUpload Endereco(std::string url, std::map<std::string, std::string> cabecalhos = {}) {
  URLUpload u;
  u.URL = std::move(url);
  u.Cabecalhos = std::move(cabecalhos);
  return u;
}

}  // namespace estacao::teste
