// Redução em blocos e os limites de tamanho, comuns a todos os formatos.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "estacao/qr/pagina.h"

namespace estacao::qr {

// Largest of 1, the truncated dpi / kDPITrabalho and the ceiling of the longer side over
// kLadoMaximo, capped by the shorter side so both output sides stay at least one pixel.
int FatorReducao(int largura, int altura, double dpi) {
  const int lado = std::max(largura, altura);
  int fator = 1;
  if (dpi > 0) fator = std::max(fator, static_cast<int>(dpi / kDPITrabalho));
  fator = std::max(fator, (lado + kLadoMaximo - 1) / kLadoMaximo);
  return std::max(1, std::min(fator, std::min(largura, altura)));
}

// Takes int64 so the area product cannot overflow; zero or negative sides are rejected too.
Erro ConferirDimensoes(int64_t largura, int64_t altura) {
  if (largura <= 0 || altura <= 0 || largura > kLadoMaximoArquivo || altura > kLadoMaximoArquivo ||
      largura * altura > kPixelsMaximos)
    return NovoErro(fmt::format("imagem grande demais ou vazia ({}x{} pixels)", largura, altura));
  return {};
}

// Output sides truncate, so edge rows and columns that do not fill a block are dropped: width 10
// with factor 3 gives 3 columns.
Redutor::Redutor(int largura, int altura, int fator)
    : largura_(largura), fator_(fator), linha_(largura), soma_(largura / fator) {
  saida_.largura = largura / fator;
  saida_.altura = altura / fator;
  saida_.cinza.resize(static_cast<size_t>(saida_.largura) * saida_.altura);
}

void Redutor::Acrescentar() { Acrescentar(linha_.data()); }

void Redutor::Acrescentar(const uint8_t* cinza) {
  if (linhasSaida_ >= saida_.altura) return;  // sobra da borda de baixo
  const int w = saida_.largura;
  for (int x = 0; x < w; ++x) {
    const uint8_t* p = cinza + static_cast<size_t>(x) * fator_;
    uint32_t s = 0;
    for (int i = 0; i < fator_; ++i) s += p[i];
    soma_[x] += s;
  }
  // Each output pixel is the rounded mean of its fator_ x fator_ block: with factor 2 and sum 7,
  // (7 + 2) / 4 gives 2.
  if (++linhasNoBloco_ < fator_) return;
  const uint32_t n = static_cast<uint32_t>(fator_) * fator_;
  uint8_t* destino = saida_.cinza.data() + static_cast<size_t>(linhasSaida_) * w;
  for (int x = 0; x < w; ++x) destino[x] = static_cast<uint8_t>((soma_[x] + n / 2) / n);
  std::fill(soma_.begin(), soma_.end(), 0);
  linhasNoBloco_ = 0;
  ++linhasSaida_;
}

Pagina Redutor::Terminar() {
  // Um arquivo truncado pode dar menos linhas que o cabeçalho promete: o resto fica branco.
  if (linhasSaida_ < saida_.altura)
    std::fill(saida_.cinza.begin() + static_cast<size_t>(linhasSaida_) * saida_.largura, saida_.cinza.end(), 255);
  // Moves the page out; the Redutor must not be used afterwards.
  return std::move(saida_);
}

}  // namespace estacao::qr
