// Entrada na fila, em duas fases: o registro é gravado "movendo" antes de qualquer
// movimentação e só passa a "pendente" quando todos os arquivos estão na pasta do envio.
// Uma queda no meio deixa o registro "movendo", que concluirMovimento retoma.
#include <fmt/format.h>

#include <algorithm>

#include "estacao/arquivos/arquivos.h"
#include "estacao/captura/agente.h"
#include "estacao/captura/nomes.h"
#include "estacao/captura/uuid.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

Erro Agente::enfileirar(std::vector<candidato> grupo, const Tempo& agora) {
  std::stable_sort(grupo.begin(), grupo.end(),
                   [](const candidato& a, const candidato& b) { return menorNatural(a.nome, b.nome); });

  auto id = novoUUID();
  if (!id) return id.error();

  Envio e;
  e.ID = *id;
  e.ItemCodigo = grupo.front().leitura.Codigo;
  e.CodigoLidoDe = grupo.front().leitura.LidoDe;
  e.Operador = Cfg.Operador;
  e.SoftwareCaptura = Cfg.SoftwareCaptura;
  const std::string pasta = fila.DirArquivos(e.ID);
  for (size_t i = 0; i < grupo.size(); ++i) {
    const candidato& c = grupo[i];
    if (!c.leitura.Operador.empty()) e.Operador = c.leitura.Operador;
    if (!c.leitura.Software.empty()) e.SoftwareCaptura = c.leitura.Software;
    ArquivoEnvio a;
    a.Nome = c.nome;
    a.Origem = c.caminho;
    a.Caminho = plataforma::Juntar(pasta, c.nome);
    a.Formato = c.formato;
    a.Ordem = static_cast<int32_t>(i + 1);
    e.Arquivos.push_back(std::move(a));
  }
  for (const candidato& c : grupo) {
    if (c.leitura.Sidecar.empty()) continue;
    ArquivoEnvio anexo;
    anexo.Nome = plataforma::Base(c.leitura.Sidecar);
    anexo.Origem = c.leitura.Sidecar;
    anexo.Caminho = plataforma::Juntar(pasta, anexo.Nome);
    e.Anexos.push_back(std::move(anexo));
  }
  e.Situacao = kMovendo;
  e.CriadoEm = agora;
  e.ProximaEm = agora;

  if (Erro err = fila.Salvar(e)) return err;
  if (Erro err = concluirMovimento(e)) return err;

  Log->Info("captura na fila", {{"envio", e.ID},
                                {"item", e.ItemCodigo},
                                {"lido_de", e.CodigoLidoDe},
                                {"arquivos", e.Arquivos.size()}});
  return {};
}

namespace {

bool Existe(const std::string& caminho) { return static_cast<bool>(plataforma::Atual().Lstat(caminho)); }

// Livre só quando o teste diz "não existe"; qualquer outra falha conta como ocupado.
bool Livre(const std::string& caminho) {
  auto info = plataforma::Atual().Lstat(caminho);
  return !info && info.error().Eh(plataforma::ErrNaoExiste);
}

// "Não existe" do mover só conta como sumiço se a origem de fato não está mais lá: assim
// um destino que falhou por outro motivo nunca faz o arquivo sair do registro.
bool Sumiu(const Erro& erroMover, const std::string& origem) {
  return erroMover.Eh(plataforma::ErrNaoExiste) && Livre(origem);
}

// A origem ainda na pasta observada é a sobra de uma cópia entre volumes cuja origem não
// pôde ser apagada: mesmo tamanho e mesma data de modificação da cópia (o copiar dá à cópia
// a data da origem). Sem essa prova a origem fica, pois pode ser uma digitalização nova com
// o mesmo nome; deixada ali, a varredura a tomaria de novo depois do envio: duplicata.
bool SobraDaCopia(const ArquivoEnvio& a) {
  auto& p = plataforma::Atual();
  auto origem = p.Lstat(a.Origem);
  if (!origem || !origem->regular) return false;
  auto copia = p.Lstat(a.Caminho);
  return copia && copia->regular && copia->tamanho == origem->tamanho && copia->mtime == origem->mtime;
}

// Na fila e sem sobra na origem.
bool Concluido(const ArquivoEnvio& a) {
  return static_cast<bool>(plataforma::Atual().Stat(a.Caminho)) && !SobraDaCopia(a);
}

}  // namespace

Erro Agente::concluirMovimento(Envio& e) {
  auto mover_lista = [&](std::vector<ArquivoEnvio>& lista) {
    std::vector<ArquivoEnvio> mantidos;
    for (ArquivoEnvio& a : lista) {
      rastreador.Esquecer(a.Origem);
      if (Existe(a.Caminho)) {  // movido por uma chamada anterior
        // Falha ao apagar a sobra fica para a próxima chamada: o registro segue "movendo".
        if (SobraDaCopia(a)) (void)plataforma::Atual().Remover(a.Origem);
        mantidos.push_back(std::move(a));
        continue;
      }
      Erro err = mover(a.Origem, a.Caminho);
      if (err && Sumiu(err, a.Origem)) {
        Log->Warn("arquivo sumiu antes de entrar na fila", {{"envio", e.ID}, {"arquivo", a.Origem}});
        continue;
      }
      mantidos.push_back(std::move(a));  // movido, ou a tentar de novo na próxima chamada
    }
    lista = std::move(mantidos);
  };
  mover_lista(e.Arquivos);
  mover_lista(e.Anexos);

  if (e.Arquivos.empty()) {
    // Nenhum arquivo principal sobrou: os anexos que já entraram voltam para onde estavam
    // (se o lugar está livre), para não ficarem esquecidos numa pasta sem registro.
    for (const ArquivoEnvio& anexo : e.Anexos)
      if (Existe(anexo.Caminho) && Livre(anexo.Origem))
        if (Erro err = mover(anexo.Caminho, anexo.Origem))
          Log->Warn("não consegui devolver o anexo", {{"envio", e.ID}, {"arquivo", anexo.Caminho}, {"erro", err}});
    return fila.Remover(e.ID);
  }

  for (const auto* lista : {&e.Arquivos, &e.Anexos}) {
    for (const ArquivoEnvio& a : *lista) {
      if (!Concluido(a)) {
        (void)fila.Salvar(e);  // falha aqui só custa retrabalho: o registro antigo também é "movendo"
        return NovoErro(fmt::format("movimento para a fila incompleto ({}): vai tentar de novo", a.Nome));
      }
    }
  }

  for (size_t i = 0; i < e.Arquivos.size(); ++i) e.Arquivos[i].Ordem = static_cast<int32_t>(i + 1);
  e.Situacao = kPendente;
  return fila.Salvar(e);
}

void Agente::recusarNaEntrada(const std::string& caminho, const std::string& codigo, const std::string& sidecar,
                              const std::string& motivo) {
  rastreador.Esquecer(caminho);
  const std::string pastaErros = Cfg.erros();
  auto [destino, err] = moverPara(caminho, pastaErros);
  if (err) {
    Log->Error("não consegui mover para erros", {{"arquivo", caminho}, {"erro", err}});
    return;
  }
  // O arquivo já saiu; o sidecar e o motivo são melhor esforço, mas uma falha fica no log
  // (um nome no limite do sistema, por exemplo, não deixa criar o .motivo.txt).
  if (!sidecar.empty())
    if (Erro e = moverPara(sidecar, pastaErros).second)
      Log->Error("não consegui mover para erros", {{"arquivo", sidecar}, {"erro", e}});
  if (Erro e = gravarMotivo(destino, codigo, motivo, Agora()))
    Log->Error("não consegui gravar o arquivo de motivo", {{"arquivo", destino}, {"erro", e}});
  Log->Warn("arquivo recusado", {{"arquivo", plataforma::Base(caminho)}, {"destino", destino}, {"motivo", motivo}});
}

}  // namespace estacao
