// JPEG com a libjpeg-turbo: a escala da DCT (scale_num/8) já decodifica reduzido, só a
// luminância e linha a linha. Erros da biblioteca chegam por longjmp; como no PNG, entre o
// setjmp e as chamadas à biblioteca só vivem objetos sem destrutor.
#include <stdio.h>  // a jpeglib.h precisa de FILE e size_t antes dela

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <optional>

#include "estacao/qr/pagina.h"
#include "plataforma/plataforma.h"

namespace estacao::qr {

namespace {

// Um JPEG progressivo guarda os coeficientes da imagem toda: acima disto, erro em vez de
// estourar a memória.
constexpr long kMemoriaJPEG = 40L << 20;

struct ErroJPEG {
  jpeg_error_mgr pub;
  std::jmp_buf salto;
  char mensagem[JMSG_LENGTH_MAX];
};

struct FonteJPEG {
  jpeg_source_mgr pub;
  plataforma::Arquivo* arquivo;
  Erro* erro;  // ponteiro: a estrutura fica só com tipos de C, como a libjpeg a trata
  JOCTET buf[64 * 1024];
};

void sairJPEG(j_common_ptr c) {
  auto* e = reinterpret_cast<ErroJPEG*>(c->err);
  (*c->err->format_message)(c, e->mensagem);
  std::longjmp(e->salto, 1);
}

void mensagemJPEG(j_common_ptr) {}

// Quantos bytes vieram; 0 no fim do arquivo, -1 em erro (guardado na fonte).
long lerBloco(FonteJPEG* f) {
  auto n = f->arquivo->Ler(f->buf, sizeof f->buf);
  if (!n) {
    *f->erro = n.error();
    return -1;
  }
  return static_cast<long>(*n);
}

void iniciarFonte(j_decompress_ptr) {}

boolean encherFonte(j_decompress_ptr c) {
  auto* f = reinterpret_cast<FonteJPEG*>(c->src);
  long n = lerBloco(f);
  if (n < 0) ERREXIT(c, JERR_FILE_READ);
  if (n == 0) {
    // Arquivo truncado: o resto da imagem sai cinza, como em qualquer visualizador.
    WARNMS(c, JWRN_JPEG_EOF);
    f->buf[0] = 0xFF;
    f->buf[1] = JPEG_EOI;
    n = 2;
  }
  f->pub.next_input_byte = f->buf;
  f->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void pularFonte(j_decompress_ptr c, long n) {
  auto* f = reinterpret_cast<FonteJPEG*>(c->src);
  while (n > static_cast<long>(f->pub.bytes_in_buffer)) {
    n -= static_cast<long>(f->pub.bytes_in_buffer);
    encherFonte(c);
  }
  f->pub.next_input_byte += n;
  f->pub.bytes_in_buffer -= static_cast<size_t>(n);
}

void terminarFonte(j_decompress_ptr) {}

// CMYK em cinza; o Adobe grava as tintas invertidas (255 = sem tinta).
void cmykParaCinza(const JSAMPLE* p, int largura, bool invertido, uint8_t* cinza) {
  for (int x = 0; x < largura; ++x, p += 4) {
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!invertido) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    cinza[x] = Luminancia(c * k / 255, m * k / 255, y * k / 255);
  }
}

bool decodificar(jpeg_decompress_struct& c, ErroJPEG& erro, FonteJPEG& fonte, Erro& dimensoes,
                 std::optional<Redutor>& redutor, std::vector<JSAMPLE>& linha) {
  c.err = jpeg_std_error(&erro.pub);
  erro.pub.error_exit = sairJPEG;
  erro.pub.output_message = mensagemJPEG;
  if (setjmp(erro.salto)) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  jpeg_create_decompress(&c);
  c.mem->max_memory_to_use = kMemoriaJPEG;
  fonte.pub.init_source = iniciarFonte;
  fonte.pub.fill_input_buffer = encherFonte;
  fonte.pub.skip_input_data = pularFonte;
  fonte.pub.resync_to_restart = jpeg_resync_to_restart;
  fonte.pub.term_source = terminarFonte;
  fonte.pub.bytes_in_buffer = 0;
  fonte.pub.next_input_byte = nullptr;
  c.src = &fonte.pub;
  jpeg_read_header(&c, TRUE);

  dimensoes = ConferirDimensoes(c.image_width, c.image_height);
  if (dimensoes) {
    jpeg_destroy_decompress(&c);
    return false;
  }
  double dpi = 0;
  if (c.density_unit == 1) dpi = c.X_density;
  if (c.density_unit == 2) dpi = c.X_density * 2.54;
  const int fator = FatorReducao(static_cast<int>(c.image_width), static_cast<int>(c.image_height), dpi);
  c.scale_num = static_cast<unsigned>(std::clamp((8 + fator - 1) / fator, 1, 8));
  c.scale_denom = 8;
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  c.dct_method = JDCT_IFAST;
  c.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&c);

  // A escala da DCT vai de oitavo em oitavo; o que faltar para o fator o redutor completa.
  const int largura = static_cast<int>(c.output_width), altura = static_cast<int>(c.output_height);
  redutor.emplace(largura, altura, FatorReducao(largura, altura, dpi * c.scale_num / 8));
  linha.resize(static_cast<size_t>(largura) * c.output_components);
  while (c.output_scanline < c.output_height) {
    JSAMPROW linhas[1] = {linha.data()};
    jpeg_read_scanlines(&c, linhas, 1);
    if (cmyk)
      cmykParaCinza(linha.data(), largura, c.saw_Adobe_marker, redutor->Linha());
    else
      std::copy_n(linha.data(), largura, redutor->Linha());
    redutor->Acrescentar();
  }
  // O que vem depois da última linha não interessa: abandona sem ler o resto.
  jpeg_destroy_decompress(&c);
  return true;
}

}  // namespace

Resultado<Pagina> LerJPEG(const std::string& caminho) {
  auto arquivo = plataforma::Atual().Abrir(caminho);
  if (!arquivo) return Falha(arquivo.error());
  jpeg_decompress_struct c{};
  ErroJPEG erro{};
  auto fonte = std::make_unique<FonteJPEG>();
  Erro leitura, dimensoes;
  fonte->arquivo = arquivo->get();
  fonte->erro = &leitura;
  std::optional<Redutor> redutor;
  std::vector<JSAMPLE> linha;
  if (!decodificar(c, erro, *fonte, dimensoes, redutor, linha)) {
    if (dimensoes) return Falha(dimensoes);
    if (leitura) return Falha(leitura);
    if (erro.pub.msg_code == JERR_NO_BACKING_STORE)
      return Falha(NovoErro("JPEG progressivo grande demais para ler com a memória limitada do leitor"));
    return Falha(NovoErro(std::string("JPEG inválido: ") + erro.mensagem));
  }
  return redutor->Terminar();
}

}  // namespace estacao::qr
