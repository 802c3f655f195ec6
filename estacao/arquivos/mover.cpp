// Mover e copiar: renomear quando dá; senão (outro volume, por exemplo) copiar e apagar.
#include <vector>

#include "estacao/arquivos/arquivos.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

constexpr size_t kTamanhoBloco = 64 * 1024;

// Como copiar, mas conta se o destino chegou a ser criado: só então há cópia parcial
// a desfazer (um arquivo que já estava lá nunca é apagado).
Erro copiarArquivo(const std::string& origem, const std::string& destino, bool& criouDestino) {
  auto& p = plataforma::Atual();
  criouDestino = false;
  auto entrada = p.Abrir(origem);
  if (!entrada) return entrada.error();
  auto& in = **entrada;
  auto info = in.Info();
  if (!info) return info.error();

  auto saida = p.Criar(destino, {.modo = 0644, .exclusivo = true, .anexar = false, .truncar = false});
  if (!saida) return saida.error();
  criouDestino = true;
  auto& out = **saida;

  Erro erro;
  std::vector<char> bloco(kTamanhoBloco);
  for (;;) {
    auto n = in.Ler(bloco.data(), bloco.size());
    if (!n) {
      erro = n.error();
      break;
    }
    if (*n == 0) break;
    if ((erro = out.Escrever(bloco.data(), *n))) break;
  }
  if (!erro) erro = out.Sincronizar();
  Erro erroFechar = out.Fechar();
  if (!erro) erro = erroFechar;
  // A cópia conserva a data de modificação; se não der, a cópia ainda vale.
  if (!erro) p.MudarTempos(destino, info->mtime, info->mtime);
  in.Fechar();  // só leitura: nada a perder se fechar falhar
  return erro;
}

}  // namespace

Erro copiar(const std::string& origem, const std::string& destino) {
  bool criou = false;
  return copiarArquivo(origem, destino, criou);
}

Erro mover(const std::string& origem, const std::string& destino) {
  auto& p = plataforma::Atual();
  if (Erro e = p.CriarPastas(plataforma::Dir(destino), 0755)) return e;
  if (!p.Renomear(origem, destino)) return {};

  // Qualquer falha do rename cai na cópia; o erro relevante passa a ser o dela
  // (origem ausente dá o "não existe" de abri-la).
  bool criou = false;
  if (Erro e = copiarArquivo(origem, destino, criou)) {
    if (criou) p.Remover(destino);
    return e;
  }
  return p.Remover(origem);
}

std::pair<std::string, Erro> moverPara(const std::string& origem, const std::string& pasta) {
  auto& p = plataforma::Atual();
  if (Erro e = p.CriarPastas(pasta, 0755)) return {"", e};
  auto destino = escolherNomeLivre(pasta, plataforma::Base(origem));
  if (!destino) return {"", destino.error()};
  return {*destino, mover(origem, *destino)};
}

}  // namespace estacao
