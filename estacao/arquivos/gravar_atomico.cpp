// Escrita atômica: temporário na pasta do alvo, sincronizado e renomeado por cima dele.
#include "estacao/arquivos/arquivos.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

Erro gravarAtomico(const std::string& alvo, std::string_view dados, uint32_t modo) {
  auto& p = plataforma::Atual();
  // O temporário fica na mesma pasta para que o rename final não cruze volumes.
  auto tmp = p.CriarTemporario(plataforma::Dir(alvo), "." + plataforma::Base(alvo) + ".*.tmp", 0600);
  if (!tmp) return tmp.error();
  auto& [arquivo, caminhoTmp] = *tmp;

  Erro erro = arquivo->Escrever(dados.data(), dados.size());
  if (!erro) erro = arquivo->Sincronizar();
  // Fecha sempre; o erro de escrita tem precedência sobre o de fechar.
  Erro erroFechar = arquivo->Fechar();
  if (!erro) erro = erroFechar;
  if (!erro) erro = p.MudarModo(caminhoTmp, modo);
  if (!erro) erro = p.Renomear(caminhoTmp, alvo);
  if (erro) {
    (void)p.Remover(caminhoTmp);  // melhor esforço: o erro que importa é o de cima
    return erro;
  }
  return p.SincronizarPasta(plataforma::Dir(alvo));
}

}  // namespace estacao
