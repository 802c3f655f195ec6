// PNG com a libpng, linha a linha e reduzido em blocos: a página inteira nunca fica na memória.
// A libpng avisa erros com longjmp; por isso, entre o setjmp e as chamadas a ela, só vivem
// objetos sem destrutor, e o que é C++ fica em funções que já terminaram quando ela salta.
#include <png.h>

#include <cstdio>
#include <optional>

#include "estacao/qr/pagina.h"
#include "plataforma/plataforma.h"

namespace estacao::qr {

namespace {

struct EstadoPNG {
  plataforma::Arquivo* arquivo = nullptr;
  Erro erro;                // de leitura do arquivo ou de dimensões
  char mensagem[256] = {};  // da libpng
};

bool lerBytes(EstadoPNG* e, png_bytep dados, size_t n) {
  size_t lidos = 0;
  while (lidos < n) {
    auto r = e->arquivo->Ler(dados + lidos, n - lidos);
    if (!r) {
      e->erro = r.error();
      return false;
    }
    if (*r == 0) return false;
    lidos += *r;
  }
  return true;
}

void lerPNG(png_structp png, png_bytep dados, size_t n) {
  if (!lerBytes(static_cast<EstadoPNG*>(png_get_io_ptr(png)), dados, n)) png_error(png, "arquivo truncado");
}

void erroPNG(png_structp png, png_const_charp msg) {
  auto* e = static_cast<EstadoPNG*>(png_get_error_ptr(png));
  std::snprintf(e->mensagem, sizeof e->mensagem, "%s", msg);
  png_longjmp(png, 1);
}

void avisoPNG(png_structp, png_const_charp) {}

// Uma linha de 1 a 4 canais de 8 bits em cinza; a transparência vira fundo branco.
void paraCinza(const uint8_t* p, int canais, int largura, int passo, uint8_t* cinza) {
  for (int x = 0; x < largura; ++x, p += canais * passo) {
    const unsigned v = canais >= 3 ? Luminancia(p[0], p[1], p[2]) : p[0];
    cinza[x] = canais == 2 || canais == 4 ? SobreBranco(v, p[canais - 1]) : static_cast<uint8_t>(v);
  }
}

// Decodifica para o redutor; falso com o motivo em `e`.
bool decodificar(EstadoPNG& e, std::optional<Redutor>& redutor, std::vector<uint8_t>& linha) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, erroPNG, avisoPNG);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &e, lerPNG);
  png_set_user_limits(png, kLadoMaximoArquivo, kLadoMaximoArquivo);
  png_read_info(png, info);

  const int largura = static_cast<int>(png_get_image_width(png, info));
  const int altura = static_cast<int>(png_get_image_height(png, info));
  e.erro = ConferirDimensoes(largura, altura);
  if (e.erro) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_uint_32 rx = 0, ry = 0;
  int unidade = 0;
  double dpi = 0;
  if (png_get_pHYs(png, info, &rx, &ry, &unidade) && unidade == PNG_RESOLUTION_METER) dpi = rx * 0.0254;

  png_set_expand(png);
  png_set_strip_16(png);
  png_read_update_info(png, info);
  const int canais = png_get_channels(png, info);
  linha.resize(png_get_rowbytes(png, info));
  redutor.emplace(largura, altura, FatorReducao(largura, altura, dpi));

  if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
    for (int y = 0; y < altura; ++y) {
      png_read_row(png, linha.data(), nullptr);
      paraCinza(linha.data(), canais, largura, 1, redutor->Linha());
      redutor->Acrescentar();
    }
  } else {
    // Entrelaçado: a última passada traz as linhas ímpares inteiras; cada uma vale por duas.
    // As outras passadas são lidas e descartadas, sem montar a imagem toda.
    for (int passada = 0; passada < 7; ++passada) {
      if (PNG_PASS_COLS(largura, passada) == 0) continue;
      const int linhas = static_cast<int>(PNG_PASS_ROWS(altura, passada));
      for (int y = 0; y < linhas; ++y) {
        png_read_row(png, linha.data(), nullptr);
        if (passada != 6) continue;
        paraCinza(linha.data(), canais, largura, 1, redutor->Linha());
        redutor->Acrescentar();
        redutor->Acrescentar();
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Resultado<Pagina> LerPNG(const std::string& caminho) {
  auto arquivo = plataforma::Atual().Abrir(caminho);
  if (!arquivo) return Falha(arquivo.error());
  EstadoPNG estado;
  estado.arquivo = arquivo->get();
  std::optional<Redutor> redutor;
  std::vector<uint8_t> linha;
  if (!decodificar(estado, redutor, linha)) {
    if (estado.erro) return Falha(estado.erro);
    return Falha(NovoErro(std::string("PNG inválido: ") + estado.mensagem));
  }
  return redutor->Terminar();
}

}  // namespace estacao::qr
