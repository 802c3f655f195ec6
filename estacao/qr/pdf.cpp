// PDF com a poppler-cpp: só a primeira página, desenhada direto em cinza na resolução de
// trabalho (menor para páginas grandes). As imagens dentro do PDF (JPEG, CCITT, JBIG2,
// Flate) são reduzidas pela própria poppler ao desenhar.
//
// O arquivo é aberto pelo caminho: a poppler precisa de acesso aleatório e lê só o que
// a página usa, sem carregar o arquivo inteiro.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "estacao/qr/pagina.h"

namespace estacao::qr {

namespace {

// A poppler escreve na saída de erro cada defeito que contorna; o resultado já diz o que importa.
void silenciar() {
  static std::once_flag feito;
  std::call_once(feito, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

Resultado<Pagina> LerPDF(const std::string& caminho) {
  silenciar();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(caminho));
  if (!doc) return Falha(NovoErro("PDF danificado: não consegui abrir o documento"));
  if (doc->is_locked()) return Falha(NovoErro("o PDF é protegido por senha"));
  if (doc->pages() < 1) return Falha(NovoErro("o PDF não tem páginas"));
  std::unique_ptr<poppler::page> pagina(doc->create_page(0));
  if (!pagina) return Falha(NovoErro("PDF danificado: não consegui abrir a primeira página"));

  const poppler::rectf caixa = pagina->page_rect(poppler::media_box);
  const double lado = std::max(caixa.width(), caixa.height());  // em pontos (1/72 pol.)
  double dpi = kDPITrabalho;
  if (lado > 0) dpi = std::min(dpi, kLadoMaximo * 72.0 / lado);

  poppler::page_renderer desenhista;
  desenhista.set_image_format(poppler::image::format_gray8);
  desenhista.set_render_hint(poppler::page_renderer::antialiasing, true);
  const poppler::image img = desenhista.render_page(pagina.get(), dpi, dpi);
  if (!img.is_valid() || img.width() <= 0 || img.height() <= 0)
    return Falha(NovoErro("PDF danificado: não consegui desenhar a primeira página"));

  Pagina p;
  p.largura = img.width();
  p.altura = img.height();
  p.cinza.resize(static_cast<size_t>(p.largura) * p.altura);
  for (int y = 0; y < p.altura; ++y)
    std::memcpy(p.cinza.data() + static_cast<size_t>(y) * p.largura,
                img.const_data() + static_cast<size_t>(y) * img.bytes_per_row(), p.largura);
  return p;
}

}  // namespace estacao::qr
