// Quanto custa uma varredura por arquivo: uma pasta com 10.000 arquivos ainda não
// estáveis (só listagem e metadados) e uma com 10.000 arquivos estáveis de um só item
// (abertura, assinatura, extração e a entrada na fila). O relógio é falso, então não há
// espera de verdade; a pasta temporária é apagada no fim.
#include <chrono>
#include <cstdio>
#include <string>

#include "testes/captura/apoio.h"

namespace {

using namespace std::chrono_literals;
using estacao::teste::AgenteTeste;

constexpr int kArquivos = 10000;

void Preencher(const AgenteTeste& t) {
  char nome[64];
  for (int i = 1; i <= kArquivos; ++i) {
    std::snprintf(nome, sizeof nome, "ABC-123_%05d.pdf", i);
    estacao::teste::Gravar(t.Entrada(nome), estacao::teste::kPDF);
  }
}

double MicrossegundosPorArquivo(AgenteTeste& t, estacao::Duracao desdeInicio) {
  auto inicio = std::chrono::steady_clock::now();
  estacao::Erro e = t.VarrerEm(desdeInicio);
  auto fim = std::chrono::steady_clock::now();
  if (e) std::fprintf(stderr, "varredura falhou: %s\n", e.Texto().c_str());
  return std::chrono::duration<double, std::micro>(fim - inicio).count() / kArquivos;
}

}  // namespace

int main() {
  {
    AgenteTeste t;
    Preencher(t);
    double us = MicrossegundosPorArquivo(t, 0s);
    std::printf("%d arquivos ainda não estáveis: %.2f µs por arquivo\n", kArquivos, us);
  }
  {
    AgenteTeste t;
    Preencher(t);
    (void)t.VarrerEm(0s);  // só aquece o rastreador; a medida é a varredura seguinte
    double us = MicrossegundosPorArquivo(t, 20s);
    auto envios = t.Envios();
    std::printf("%d arquivos estáveis de um item: %.2f µs por arquivo (%zu envio com %zu arquivos)\n", kArquivos, us,
                envios.size(), envios.empty() ? size_t{0} : envios[0].Arquivos.size());
  }
  return 0;
}
