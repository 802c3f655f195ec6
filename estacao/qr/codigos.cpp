/*
 * Finds QR codes on a grayscale page with ZXing by running decode settings from cheapest to
 * costliest. Texts from every pass accumulate without duplicates, and scanning stops once any text
 * so far is accepted as a label.
 */
#include "estacao/qr/codigos.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace estacao::qr {

namespace {

std::vector<ZXing::DecodeHints> passos() {
  using ZXing::Binarizer;
  // Every pass is limited to QR and allows downscaling; passes differ only in effort, rotation and
  // binarizer.
  auto base = [] { return ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode).setTryDownscale(true); };
  return {
      base().setTryHarder(false).setTryRotate(false),
      base().setTryHarder(true).setTryRotate(true),
      base().setTryHarder(true).setTryRotate(true).setBinarizer(Binarizer::FixedThreshold),
      base().setTryHarder(true).setTryRotate(true).setBinarizer(Binarizer::GlobalHistogram),
  };
}

}  // namespace

std::vector<std::string> CodigosQR(const Pagina& pagina, const std::function<bool(std::string_view)>& ehEtiqueta) {
  std::vector<std::string> textos;
  // An empty page returns no texts without calling ZXing.
  if (pagina.largura <= 0 || pagina.altura <= 0) return textos;
  const ZXing::ImageView imagem(pagina.cinza.data(), pagina.largura, pagina.altura, ZXing::ImageFormat::Lum);
  // Built once on first call; function-local static initialisation is thread-safe, so concurrent
  // callers share it.
  static const std::vector<ZXing::DecodeHints> kPassos = passos();
  for (const ZXing::DecodeHints& dicas : kPassos) {
    for (const ZXing::Result& r : ZXing::ReadBarcodes(imagem, dicas)) {
      if (!r.isValid()) continue;
      std::string texto = r.text();
      if (std::find(textos.begin(), textos.end(), texto) == textos.end()) textos.push_back(std::move(texto));
    }
    // Checked after a whole pass, so every code of that pass is kept; if no text is ever a label,
    // all four passes run.
    if (std::any_of(textos.begin(), textos.end(), [&](const std::string& t) { return ehEtiqueta(t); })) break;
  }
  return textos;
}

}  // namespace estacao::qr
