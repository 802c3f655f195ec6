// O formato vem do conteúdo, não da extensão: um arquivo renomeado ainda é lido pelo que é.
#include "estacao/qr/pagina.h"

#include <string_view>

#include "plataforma/plataforma.h"

namespace estacao::qr {

Resultado<Pagina> LerPagina(const std::string& caminho) {
  auto arquivo = plataforma::Atual().Abrir(caminho);
  if (!arquivo) return Falha(arquivo.error());
  char buf[8] = {};
  size_t lidos = 0;
  while (lidos < sizeof buf) {
    auto n = (*arquivo)->Ler(buf + lidos, sizeof buf - lidos);
    if (!n) return Falha(n.error());
    if (*n == 0) break;
    lidos += *n;
  }
  (void)(*arquivo)->Fechar();  // só leitura: fechar não perde nada
  const std::string_view inicio(buf, lidos);

  if (inicio.starts_with("%PDF-")) return LerPDF(caminho);
  if (inicio.starts_with("\x89PNG\r\n\x1a\n")) return LerPNG(caminho);
  if (inicio.starts_with("\xFF\xD8\xFF")) return LerJPEG(caminho);
  using namespace std::string_view_literals;
  for (std::string_view tiff : {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv})
    if (inicio.starts_with(tiff)) return LerTIFF(caminho);
  return Falha(NovoErro("o arquivo não é PDF, PNG, JPEG nem TIFF"));
}

}  // namespace estacao::qr
