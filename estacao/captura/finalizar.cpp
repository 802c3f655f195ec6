// O fim de um envio: os arquivos saem da fila para a pasta do dia em enviados, ou para a
// pasta de erros com um arquivo de motivo ao lado de cada um. O que não puder sair fica no
// registro, que encolhe, e a próxima rodada tenta de novo.
#include "estacao/arquivos/arquivos.h"
#include "estacao/captura/agente.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

bool ausente(const std::string& caminho) {
  auto info = plataforma::Atual().Lstat(caminho);
  return !info && info.error().Eh(plataforma::ErrNaoExiste);
}

}  // namespace

void Agente::finalizar(Envio& e) {
  // A data do momento em que os arquivos saem da fila, na hora local: AAAA-MM-DD.
  const std::string dia = FormatarRFC3339(Agora()).substr(0, 10);
  if (moverTudo(e, plataforma::Juntar(Cfg.enviados(), dia), ""))
    (void)fila.Remover(e.ID);  // se falhar, a próxima rodada acha tudo já movido e remove
}

void Agente::recusar(Envio& e, const std::string& motivo) {
  e.Situacao = kRecusado;
  e.UltimoErro = motivo;
  (void)fila.Salvar(e);  // se falhar, o registro segue no estado anterior e é recusado de novo
  if (moverTudo(e, Cfg.erros(), motivo)) (void)fila.Remover(e.ID);  // idem
}

bool Agente::moverTudo(Envio& e, const std::string& destino, const std::string& motivo) {
  auto moverLista = [&](std::vector<ArquivoEnvio>& lista, bool principais) {
    std::vector<ArquivoEnvio> sobras;
    for (ArquivoEnvio& a : lista) {
      if (ausente(a.Caminho)) continue;  // já saiu numa rodada anterior
      auto [novo, err] = moverPara(a.Caminho, destino);
      if (err) {
        if (principais)
          Log->Error("não consegui mover o arquivo", {{"arquivo", a.Caminho}, {"destino", destino}, {"erro", err}});
        sobras.push_back(std::move(a));
        continue;
      }
      // O motivo é um aviso ao operador; se não puder ser escrito, o arquivo já saiu assim mesmo.
      if (principais && !motivo.empty()) (void)gravarMotivo(novo, e.ItemCodigo, motivo, Agora());
    }
    lista = std::move(sobras);
  };
  moverLista(e.Arquivos, true);
  moverLista(e.Anexos, false);
  if (e.Arquivos.empty() && e.Anexos.empty()) return true;
  (void)fila.Salvar(e);  // se falhar, a próxima rodada tenta todos e acha os movidos ausentes
  return false;
}

}  // namespace estacao
