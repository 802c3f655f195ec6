// TIFF com a libtiff, só o primeiro diretório (página). Os casos comuns de digitalização
// (1 bit CCITT, cinza, RGB, paleta, CMYK, JPEG em faixas) são lidos linha a linha e
// convertidos direto em cinza; o resto passa pela interface RGBA da libtiff, faixa a faixa ou
// ladrilho a ladrilho. A página inteira nunca fica na memória.
//
// O arquivo é aberto pelo caminho: a libtiff precisa de acesso aleatório, que os arquivos da
// plataforma não oferecem. Sem mapear em memória ("m"), para o pico de memória não contar o
// arquivo inteiro.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "estacao/qr/pagina.h"

namespace estacao::qr {

namespace {

// Nenhuma alocação isolada da libtiff (faixa, ladrilho) passa disto.
constexpr tmsize_t kAlocacaoMaxima = 64 << 20;

int erroTIFF(TIFF*, void* dados, const char*, const char* formato, va_list args) {
  auto* mensagem = static_cast<std::string*>(dados);
  if (mensagem->empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, formato, args);
    *mensagem = buf;
  }
  return 1;  // tratado: nada vai para a saída de erro
}

int avisoTIFF(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct FecharTIFF {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TIFFPtr = std::unique_ptr<TIFF, FecharTIFF>;

// Como a linha crua do arquivo vira cinza.
struct FormatoLinha {
  int bits = 8;
  int amostras = 1;
  uint16_t fotometria = PHOTOMETRIC_MINISBLACK;
  uint16_t* mapa[3] = {};  // paleta (16 bits por cor)

  unsigned cru(const uint8_t* linha, size_t i) const {
    if (bits == 8) return linha[i];
    if (bits == 16) {
      uint16_t v;
      std::memcpy(&v, linha + 2 * i, 2);  // a libtiff já pôs na ordem da máquina
      return v;
    }
    const size_t bit = i * bits;
    return (linha[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
  }
  unsigned oitoBits(const uint8_t* linha, size_t i) const {
    unsigned v = cru(linha, i);
    if (bits == 8) return v;
    if (bits == 16) return v >> 8;
    return v * 255 / ((1u << bits) - 1);
  }

  void paraCinza(const uint8_t* linha, int largura, uint8_t* cinza) const {
    for (int x = 0; x < largura; ++x) {
      const size_t i = static_cast<size_t>(x) * amostras;
      switch (fotometria) {
        case PHOTOMETRIC_MINISBLACK: cinza[x] = static_cast<uint8_t>(oitoBits(linha, i)); break;
        case PHOTOMETRIC_MINISWHITE: cinza[x] = static_cast<uint8_t>(255 - oitoBits(linha, i)); break;
        case PHOTOMETRIC_RGB:
          cinza[x] = Luminancia(oitoBits(linha, i), oitoBits(linha, i + 1), oitoBits(linha, i + 2));
          break;
        case PHOTOMETRIC_PALETTE: {
          unsigned k = cru(linha, i);
          cinza[x] = Luminancia(mapa[0][k] >> 8, mapa[1][k] >> 8, mapa[2][k] >> 8);
          break;
        }
        case PHOTOMETRIC_SEPARATED: {
          unsigned c = oitoBits(linha, i), m = oitoBits(linha, i + 1), y = oitoBits(linha, i + 2);
          unsigned k = 255 - oitoBits(linha, i + 3);
          cinza[x] = Luminancia((255 - c) * k / 255, (255 - m) * k / 255, (255 - y) * k / 255);
          break;
        }
      }
    }
  }
};

// O formato da linha quando a leitura direta serve; vazio quando é caso para a interface RGBA.
std::optional<FormatoLinha> formatoDireto(TIFF* t) {
  uint16_t bits = 1, amostras = 1, planar = PLANARCONFIG_CONTIG, tipo = SAMPLEFORMAT_UINT, fotometria = 0;
  uint16_t compressao = COMPRESSION_NONE, tintas = INKSET_CMYK;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &amostras);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &tipo);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compressao);
  TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &tintas);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &fotometria)) return std::nullopt;
  if (TIFFIsTiled(t) || (planar != PLANARCONFIG_CONTIG && amostras > 1) || tipo != SAMPLEFORMAT_UINT)
    return std::nullopt;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return std::nullopt;

  FormatoLinha f;
  f.bits = bits;
  f.amostras = amostras;
  f.fotometria = fotometria;
  switch (fotometria) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: return f;
    case PHOTOMETRIC_RGB: return amostras >= 3 ? std::optional(f) : std::nullopt;
    case PHOTOMETRIC_PALETTE:
      if (bits == 16 || !TIFFGetField(t, TIFFTAG_COLORMAP, &f.mapa[0], &f.mapa[1], &f.mapa[2])) return std::nullopt;
      return f;
    case PHOTOMETRIC_SEPARATED: return amostras >= 4 && tintas == INKSET_CMYK ? std::optional(f) : std::nullopt;
    case PHOTOMETRIC_YCBCR:
      // JPEG dentro do TIFF: a libtiff entrega RGB se pedido.
      if (compressao != COMPRESSION_JPEG || bits != 8) return std::nullopt;
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      f.fotometria = PHOTOMETRIC_RGB;
      return f;
  }
  return std::nullopt;
}

Erro erroLibtiff(const std::string& mensagem, const char* padrao) {
  return NovoErro("TIFF inválido: " + (mensagem.empty() ? std::string(padrao) : mensagem));
}

inline uint8_t cinzaRGBA(uint32_t p) {
  return SobreBranco(Luminancia(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)), TIFFGetA(p));
}

Erro lerDireto(TIFF* t, const FormatoLinha& f, int largura, int altura, Redutor& r, const std::string& msg) {
  std::vector<uint8_t> linha(static_cast<size_t>(TIFFScanlineSize64(t)));
  for (int y = 0; y < altura; ++y) {
    if (TIFFReadScanline(t, linha.data(), static_cast<uint32_t>(y), 0) < 0)
      return erroLibtiff(msg, "não consegui ler uma linha");
    f.paraCinza(linha.data(), largura, r.Linha());
    r.Acrescentar();
  }
  return {};
}

// A interface RGBA entrega cada faixa ou ladrilho de baixo para cima.
Erro lerRGBA(TIFF* t, int largura, int altura, Redutor& r, const std::string& msg) {
  char motivo[1024] = {};
  if (!TIFFRGBAImageOK(t, motivo)) return NovoErro(std::string("TIFF em formato não suportado: ") + motivo);
  const Erro grandeDemais = NovoErro("TIFF com faixas ou ladrilhos grandes demais para ler com memória limitada");

  if (TIFFIsTiled(t)) {
    uint32_t lw = 0, lh = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &lw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &lh);
    if (lw == 0 || lh == 0 || uint64_t{lw} * lh * 4 > kAlocacaoMaxima || uint64_t{lh} * largura > kAlocacaoMaxima)
      return grandeDemais;
    std::vector<uint32_t> ladrilho(size_t{lw} * lh);
    std::vector<uint8_t> faixa(size_t{lh} * largura);
    for (uint32_t y0 = 0; y0 < static_cast<uint32_t>(altura); y0 += lh) {
      const uint32_t linhas = std::min<uint32_t>(lh, altura - y0);
      for (uint32_t x0 = 0; x0 < static_cast<uint32_t>(largura); x0 += lw) {
        if (!TIFFReadRGBATile(t, x0, y0, ladrilho.data())) return erroLibtiff(msg, "não consegui ler um ladrilho");
        const uint32_t colunas = std::min<uint32_t>(lw, largura - x0);
        for (uint32_t l = 0; l < linhas; ++l) {
          const uint32_t* origem = ladrilho.data() + size_t{lh - 1 - l} * lw;
          uint8_t* destino = faixa.data() + size_t{l} * largura + x0;
          for (uint32_t c = 0; c < colunas; ++c) destino[c] = cinzaRGBA(origem[c]);
        }
      }
      for (uint32_t l = 0; l < linhas; ++l) r.Acrescentar(faixa.data() + size_t{l} * largura);
    }
    return {};
  }

  uint32_t porFaixa = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &porFaixa);
  porFaixa = std::clamp<uint32_t>(porFaixa, 1, altura);
  if (uint64_t{porFaixa} * largura * 4 > kAlocacaoMaxima) return grandeDemais;
  std::vector<uint32_t> faixa(size_t{porFaixa} * largura);
  for (uint32_t y0 = 0; y0 < static_cast<uint32_t>(altura); y0 += porFaixa) {
    if (!TIFFReadRGBAStrip(t, y0, faixa.data())) return erroLibtiff(msg, "não consegui ler uma faixa");
    const uint32_t linhas = std::min<uint32_t>(porFaixa, altura - y0);
    for (uint32_t l = 0; l < linhas; ++l) {
      const uint32_t* origem = faixa.data() + size_t{linhas - 1 - l} * largura;
      for (int x = 0; x < largura; ++x) r.Linha()[x] = cinzaRGBA(origem[x]);
      r.Acrescentar();
    }
  }
  return {};
}

}  // namespace

Resultado<Pagina> LerTIFF(const std::string& caminho) {
  std::string mensagem;  // primeira mensagem de erro da libtiff
  TIFFOpenOptions* opcoes = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(opcoes, kAlocacaoMaxima);
  TIFFOpenOptionsSetErrorHandlerExtR(opcoes, erroTIFF, &mensagem);
  TIFFOpenOptionsSetWarningHandlerExtR(opcoes, avisoTIFF, nullptr);
  TIFFPtr t(TIFFOpenExt(caminho.c_str(), "rm", opcoes));
  TIFFOpenOptionsFree(opcoes);
  if (!t) return Falha(erroLibtiff(mensagem, "não abre"));

  uint32_t largura = 0, altura = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &largura);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &altura);
  if (Erro e = ConferirDimensoes(largura, altura)) return Falha(e);
  float resolucao = 0;
  uint16_t unidade = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t.get(), TIFFTAG_RESOLUTIONUNIT, &unidade);
  double dpi = 0;
  if (TIFFGetField(t.get(), TIFFTAG_XRESOLUTION, &resolucao) && resolucao > 0) {
    if (unidade == RESUNIT_INCH) dpi = resolucao;
    if (unidade == RESUNIT_CENTIMETER) dpi = resolucao * 2.54;
  }

  const int w = static_cast<int>(largura), h = static_cast<int>(altura);
  Redutor redutor(w, h, FatorReducao(w, h, dpi));
  const auto direto = formatoDireto(t.get());
  Erro e = direto ? lerDireto(t.get(), *direto, w, h, redutor, mensagem) : lerRGBA(t.get(), w, h, redutor, mensagem);
  if (e) return Falha(e);
  return redutor.Terminar();
}

}  // namespace estacao::qr
