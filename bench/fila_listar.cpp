// Mede Fila::Listar com 10.000 registros: cada volta lê e decodifica todos, como a
// varredura, a rodada de envio e o batimento fazem a cada passada.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "estacao/fila/fila.h"

namespace {

constexpr int kRegistros = 10'000;
constexpr int kVoltas = 5;

estacao::Envio Exemplo(int i, const std::string& dir) {
  estacao::Envio e;
  char id[40];
  std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
  e.ID = id;
  e.ItemCodigo = "ITEM-" + std::to_string(i);
  e.CodigoLidoDe = "nome";
  e.Situacao = estacao::kPendente;
  e.CriadoEm = e.ProximaEm = estacao::AgoraLocal();
  for (int k = 1; k <= 3; ++k) {
    std::string nome = e.ItemCodigo + "_00" + std::to_string(k) + ".pdf";
    e.Arquivos.push_back({nome, "/obs/" + nome, dir + "/" + e.ID + "/" + nome, "pdf", 123456, std::string(64, 'a'), k});
  }
  return e;
}

}  // namespace

int main() {
  std::string modelo = (std::filesystem::temp_directory_path() / "bench-fila-XXXXXX").string();
  if (!::mkdtemp(modelo.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  estacao::Fila fila(modelo);
  int status = 0;
  // Grava direto, sem a sincronia de Salvar: o que se mede é só a listagem.
  for (int i = 0; i < kRegistros && status == 0; ++i) {
    estacao::Envio e = Exemplo(i, modelo);
    std::ofstream f(fila.caminho(e.ID), std::ios::binary);
    f << estacao::CodificarEnvio(e);
    if (!f) {
      std::fprintf(stderr, "gravar %s falhou\n", fila.caminho(e.ID).c_str());
      status = 1;
    }
  }
  for (int v = 1; v <= kVoltas && status == 0; ++v) {
    auto inicio = std::chrono::steady_clock::now();
    auto l = fila.Listar();
    std::chrono::duration<double> dt = std::chrono::steady_clock::now() - inicio;
    if (l.erro || l.envios.size() != kRegistros) {
      std::fprintf(stderr, "listar: %zu registros, erro: %s\n", l.envios.size(), l.erro.Texto().c_str());
      status = 1;
      break;
    }
    std::printf("volta %d: %d registros em %.3f s (%.0f registros/s)\n", v, kRegistros, dt.count(),
                kRegistros / dt.count());
  }
  std::error_code ec;
  std::filesystem::remove_all(modelo, ec);
  return status;
}
