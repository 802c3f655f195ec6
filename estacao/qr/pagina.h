// A primeira página de um documento em tons de cinza, na resolução que basta para achar
// uma etiqueta QR de 2,5 cm: PDF desenhado com resolução limitada, JPEG reduzido na própria
// decodificação (escala da DCT), PNG e TIFF lidos linha a linha e reduzidos em blocos.
// Nunca se guarda a página inteira na resolução do arquivo. Sem estado; pode ser usado de
// várias linhas de execução ao mesmo tempo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "estacao/comum/erro.h"

namespace estacao::qr {

struct Pagina {
  int largura = 0;
  int altura = 0;
  std::vector<uint8_t> cinza;  // largura × altura, linha após linha, 0 = preto
};

// Resolução de trabalho: acima dela a página é reduzida; e o maior lado nunca passa do limite.
inline constexpr double kDPITrabalho = 200;
inline constexpr int kLadoMaximo = 4000;
// Acima disto o arquivo é recusado: não é uma página digitalizada (A0 a 600 dpi cabe).
inline constexpr int64_t kPixelsMaximos = 600'000'000;
inline constexpr int kLadoMaximoArquivo = 100'000;

// Cinza de uma cor (pesos de luminância de 0,299, 0,587 e 0,114, em inteiros).
inline uint8_t Luminancia(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint8_t>((306u * r + 601u * g + 117u * b + 512u) >> 10);
}
// Um cinza com transparência `alfa` sobre papel branco.
inline uint8_t SobreBranco(unsigned cinza, unsigned alfa) {
  return static_cast<uint8_t>((cinza * alfa + 255u * (255u - alfa) + 127u) / 255u);
}

// Fator inteiro de redução para uma imagem de largura × altura pixels (dpi 0 = desconhecido).
int FatorReducao(int largura, int altura, double dpi);

// Erro "imagem grande demais" quando as dimensões passam dos limites acima.
Erro ConferirDimensoes(int64_t largura, int64_t altura);

// Soma blocos fator × fator das linhas que recebe, em ordem, e devolve a média: a página
// reduzida sem passar pela página inteira. Sobras de menos de um bloco na borda são descartadas.
class Redutor {
 public:
  Redutor(int largura, int altura, int fator);
  // Linha de `largura` pixels cinza para quem converte direto nela.
  uint8_t* Linha() { return linha_.data(); }
  // Acrescenta a linha de Linha() (ou a dada) como a próxima da imagem.
  void Acrescentar();
  void Acrescentar(const uint8_t* cinza);
  Pagina Terminar();

 private:
  int largura_, fator_;
  int linhasNoBloco_ = 0;
  int linhasSaida_ = 0;
  std::vector<uint8_t> linha_;
  std::vector<uint32_t> soma_;
  Pagina saida_;
};

// Cada formato; só a primeira página (ou diretório) é lida.
Resultado<Pagina> LerPDF(const std::string& caminho);
Resultado<Pagina> LerTIFF(const std::string& caminho);
Resultado<Pagina> LerPNG(const std::string& caminho);
Resultado<Pagina> LerJPEG(const std::string& caminho);

// Escolhe o formato pelos primeiros bytes do arquivo.
Resultado<Pagina> LerPagina(const std::string& caminho);

}  // namespace estacao::qr
