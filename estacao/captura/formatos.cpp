/*
 * Maps a file name's extension to a format name, checks the file's first bytes against that
 * format's known prefixes, tests whether a file opens, and renders the accepted formats as a
 * sorted list for messages. conferirAssinatura expects the format strings that formatoPorExtensao
 * returns. Any other string, including "", has no prefixes and so always fails the check. Every
 * file is opened through the platform layer and closed before the function returns.
 */
#include "estacao/captura/formatos.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

std::string formatoPorExtensao(std::string_view nome) {
  // The extension is lowercased first, so "SCAN.JPG" and "scan.jpg" both give "jpeg".
  std::string ext = MinusculasASCII(Extensao(nome));
  if (ext == ".pdf") return "pdf";
  if (ext == ".png") return "png";
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe") return "jpeg";
  if (ext == ".tif" || ext == ".tiff") return "tiff";
  return "";
}

namespace {

// A format may have several accepted prefixes, and matching any one is enough; TIFF has four. An
// unknown format gets an empty list.
std::vector<std::string_view> Assinaturas(const std::string& formato) {
  using namespace std::string_view_literals;
  if (formato == "pdf") return {"%PDF-"sv};
  if (formato == "png") return {"\x89PNG\r\n\x1a\n"sv};
  if (formato == "jpeg") return {"\xFF\xD8\xFF"sv};
  if (formato == "tiff") return {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv};
  return {};
}

}  // namespace

Erro conferirAssinatura(const std::string& caminho, const std::string& formato) {
  auto arquivo = plataforma::Atual().Abrir(caminho);
  if (!arquivo) return arquivo.error();
  // Eight bytes are enough for the longest prefix in Assinaturas.
  char buf[8];
  size_t lidos = 0;
  // Lê até 8 bytes; um erro de leitura conta como arquivo mais curto.
  while (lidos < sizeof buf) {
    auto n = (*arquivo)->Ler(buf + lidos, sizeof buf - lidos);
    if (!n || *n == 0) break;
    lidos += *n;
  }
  (void)(*arquivo)->Fechar();  // só leitura: os bytes já foram lidos
  // A file shorter than a prefix cannot start with it, so a 3-byte file never passes as PNG.
  std::string_view inicio(buf, lidos);
  for (std::string_view assinatura : Assinaturas(formato))
    if (inicio.starts_with(assinatura)) return {};
  return NovoErro(fmt::format("o conteúdo de {} não é um {} válido (arquivo corrompido ou extensão trocada)",
                              plataforma::Base(caminho), MaiusculasASCII(formato)));
}

bool legivel(const std::string& caminho) {
  auto arquivo = plataforma::Atual().Abrir(caminho);
  if (!arquivo) return false;
  (void)(*arquivo)->Fechar();  // só se queria saber se abre
  return true;
}

// Only entries mapped to true are listed. Sorting happens after uppercasing, so the order follows
// the uppercase bytes. An empty map, or one with nothing accepted, gives "".
std::string listaFormatos(const std::map<std::string, bool>& formatos) {
  std::vector<std::string> nomes;
  for (const auto& [nome, aceito] : formatos)
    if (aceito) nomes.push_back(MaiusculasASCII(nome));
  std::sort(nomes.begin(), nomes.end());
  return fmt::format("{}", fmt::join(nomes, ", "));
}

}  // namespace estacao
