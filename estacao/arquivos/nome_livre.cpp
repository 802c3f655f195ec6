// Nome livre numa pasta: o próprio nome, ou "base (2)ext", "base (3)ext", ...
#include <fmt/format.h>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

// Testes que falham por outro motivo que não a ausência (acesso negado, erro de E/S)
// contam como ocupados; depois de tantos, desiste em vez de girar para sempre.
constexpr int kMaxIncertos = 1000;

}  // namespace

Resultado<std::string> escolherNomeLivre(const std::string& pasta, const std::string& nome) {
  auto& p = plataforma::Atual();
  int incertos = 0;
  Erro ultimo;
  // Livre só quando o sistema diz "não existe"; qualquer outra resposta conta como ocupado.
  auto livre = [&](const std::string& caminho) {
    auto info = p.Lstat(caminho);
    if (info) return false;
    if (info.error().Eh(plataforma::ErrNaoExiste)) return true;
    ++incertos;
    ultimo = info.error();
    return false;
  };

  std::string caminho = plataforma::Juntar(pasta, nome);
  if (livre(caminho)) return caminho;
  const std::string ext(Extensao(nome));
  const std::string base = nome.substr(0, nome.size() - ext.size());
  for (int64_t n = 2; incertos < kMaxIncertos; ++n) {
    caminho = plataforma::Juntar(pasta, fmt::format("{} ({}){}", base, n, ext));
    if (livre(caminho)) return caminho;
  }
  return Falha(Envolver(fmt::format("nenhum nome livre para {} em {}", nome, pasta), ultimo));
}

std::string nomeLivre(const std::string& pasta, const std::string& nome) {
  auto caminho = escolherNomeLivre(pasta, nome);
  return caminho ? *caminho : std::string();
}

}  // namespace estacao
