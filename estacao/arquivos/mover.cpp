// Mover e copiar: renomear quando dá; senão (outro volume, por exemplo) copiar e apagar.
#include <cerrno>
#include <memory>
#include <vector>

#include "estacao/arquivos/arquivos.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

constexpr size_t kTamanhoBloco = 64 * 1024;

// O mesmo erro que a criação exclusiva do destino daria: quem chama testa por ErrJaExiste.
Erro jaExiste(const std::string& destino) {
  return Erro(std::make_shared<plataforma::ErroSistema>("open", destino, EEXIST, plataforma::TipoErro::JaExiste,
                                                        "file exists"));
}

// Só "não existe" deixa o destino livre; qualquer outra falha do teste impede a cópia.
Erro destinoLivre(const std::string& destino) {
  auto info = plataforma::Atual().Lstat(destino);
  if (info) return jaExiste(destino);
  if (info.error().Eh(plataforma::ErrNaoExiste)) return {};
  return info.error();
}

Erro copiarConteudo(plataforma::Arquivo& in, plataforma::Arquivo& out) {
  std::vector<char> bloco(kTamanhoBloco);
  for (;;) {
    auto n = in.Ler(bloco.data(), bloco.size());
    if (!n) return n.error();
    if (*n == 0) return {};
    if (Erro e = out.Escrever(bloco.data(), *n)) return e;
  }
}

}  // namespace

Erro copiar(const std::string& origem, const std::string& destino) {
  auto& p = plataforma::Atual();
  auto entrada = p.Abrir(origem);
  if (!entrada) return entrada.error();
  auto& in = **entrada;
  auto info = in.Info();
  if (!info) return info.error();
  // Destino ocupado falha antes de copiar qualquer coisa; o que estava lá nunca é tocado.
  if (Erro e = destinoLivre(destino)) return e;

  // Copia para um temporário ao lado do destino e só o põe no lugar quando está inteiro:
  // se o processo cair no meio, sobra um ".tmp", nunca um arquivo truncado que a fila
  // tomaria por movido.
  auto tmp = p.CriarTemporario(plataforma::Dir(destino), "." + plataforma::Base(destino) + ".*.tmp", 0644);
  if (!tmp) return tmp.error();
  auto& [out, caminhoTmp] = *tmp;

  Erro erro = copiarConteudo(in, *out);
  if (!erro) erro = out->Sincronizar();
  Erro erroFechar = out->Fechar();
  if (!erro) erro = erroFechar;
  if (!erro) {
    // A cópia conserva a data de modificação; se não der, a cópia ainda vale.
    (void)p.MudarTempos(caminhoTmp, info->mtime, info->mtime);
    // O rename substituiria o que tivesse aparecido no destino durante a cópia. O agente
    // tem uma thread só, então testar logo antes basta.
    erro = destinoLivre(destino);
    if (!erro) erro = p.Renomear(caminhoTmp, destino);
    if (!erro) erro = p.SincronizarPasta(plataforma::Dir(destino));
    else (void)p.Remover(caminhoTmp);  // melhor esforço: o erro que importa é o de cima
  } else {
    (void)p.Remover(caminhoTmp);  // idem
  }
  (void)in.Fechar();  // só leitura: nada a perder se fechar falhar
  return erro;
}

Erro criarPastas(const std::string& pasta, uint32_t modo) {
  auto& p = plataforma::Atual();
  // As que faltam, da mais funda para cima; cada uma nova é uma entrada nova na sua mãe.
  std::vector<std::string> novas;
  for (std::string d = pasta; !d.empty() && d != "." && !p.Lstat(d); d = plataforma::Dir(d)) {
    novas.push_back(d);
    if (plataforma::Dir(d) == d) break;
  }
  if (Erro e = p.CriarPastas(pasta, modo)) return e;
  for (const std::string& d : novas)
    if (Erro e = p.SincronizarPasta(plataforma::Dir(d))) return e;
  return {};
}

Erro remover(const std::string& caminho) {
  auto& p = plataforma::Atual();
  if (Erro e = p.Remover(caminho)) return e;
  return p.SincronizarPasta(plataforma::Dir(caminho));
}

Erro mover(const std::string& origem, const std::string& destino) {
  auto& p = plataforma::Atual();
  if (Erro e = criarPastas(plataforma::Dir(destino), 0755)) return e;
  if (!p.Renomear(origem, destino)) {
    // As duas pastas mudaram: a entrada nova no destino e a que saiu da origem.
    if (Erro e = p.SincronizarPasta(plataforma::Dir(destino))) return e;
    if (plataforma::Dir(origem) == plataforma::Dir(destino)) return {};
    return p.SincronizarPasta(plataforma::Dir(origem));
  }

  // Qualquer falha do rename cai na cópia; o erro relevante passa a ser o dela
  // (origem ausente dá o "não existe" de abri-la). Cópia que falha não deixa nada no destino.
  if (Erro e = copiar(origem, destino)) return e;
  return remover(origem);
}

std::pair<std::string, Erro> moverPara(const std::string& origem, const std::string& pasta) {
  if (Erro e = criarPastas(pasta, 0755)) return {"", e};
  auto destino = escolherNomeLivre(pasta, plataforma::Base(origem));
  if (!destino) return {"", destino.error()};
  return {*destino, mover(origem, *destino)};
}

}  // namespace estacao
