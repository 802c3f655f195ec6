#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "estacao/captura/agente.h"
#include "estacao/captura/formatos.h"
#include "estacao/captura/nomes.h"
#include "estacao/comum/caixa.h"
#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

bool Agente::ignorado(const std::string& nome) const {
  if (ignorarFonte_ != ef.Ignorar) {
    ignorarFonte_ = ef.Ignorar;
    ignorarCompilado_.clear();
    for (const std::string& padrao : ef.Ignorar) ignorarCompilado_.push_back(PadraoShell::Compilar(Minusculas(padrao)));
  }
  std::string n = Minusculas(nome);
  for (const auto& padrao : ignorarCompilado_)
    if (padrao && padrao->Casa(n)) return true;  // malformado nunca casa
  return false;
}

Erro Agente::Varrer(const Contexto& ctx) {
  auto& so = plataforma::Atual();
  const Tempo agora = Agora();

  auto entradas = so.ListarPasta(Cfg.PastaEntrada);
  if (!entradas)
    return Envolver(fmt::format("não consegui ler a pasta observada {}", Cfg.PastaEntrada), entradas.error());

  // Arquivos que já pertencem a um envio (mesmo um que ainda está "movendo") não são tocados.
  const std::set<std::string> origens = fila.Origens();

  std::set<std::string> presentes;
  std::set<std::string> retidos;  // códigos, lidos do nome, de arquivos ainda não prontos
  std::map<std::string, std::vector<candidato>> grupos;
  std::vector<std::string> chaves;

  for (const plataforma::EntradaPasta& entrada : *entradas) {
    if (Erro e = ctx.Err()) return e;
    const std::string& nome = entrada.nome;
    if (entrada.pasta || ignorado(nome) || ext->EhSidecar(nome)) continue;

    std::string caminho = plataforma::Juntar(Cfg.PastaEntrada, nome);
    if (origens.contains(caminho)) continue;

    auto info = so.Lstat(caminho);
    if (!info || !info->regular) continue;  // sumiu, link ou arquivo especial

    presentes.insert(caminho);
    rastreador.Observar(caminho, info->tamanho, info->mtime, agora);
    std::optional<std::string> codigoDoNome = ext->DoNome(nome);

    bool pronto = rastreador.Estavel(caminho, agora, ef.EsperaEstavel) && legivel(caminho);
    if (!pronto) {
      // Segura o grupo do mesmo código até este arquivo ficar pronto.
      if (codigoDoNome) retidos.insert(*codigoDoNome);
      continue;
    }

    // Um nome fora do UTF-8 não cabe no registro da fila sem perda: o registro apontaria
    // para um arquivo que não existe. O operador renomeia e devolve o arquivo.
    if (UTF8Valido(nome) != nome) {
      recusarNaEntrada(caminho, "", "",
                       "o nome do arquivo não é um texto UTF-8 válido; renomeie o arquivo");
      continue;
    }

    std::string formato = formatoPorExtensao(nome);
    auto aceito = ef.Formatos.find(formato);
    if (formato.empty() || aceito == ef.Formatos.end() || !aceito->second) {
      recusarNaEntrada(caminho, "", "",
                       fmt::format("formato não aceito; a estação envia {}", listaFormatos(ef.Formatos)));
      continue;
    }

    if (Erro e = conferirAssinatura(caminho, formato)) {
      recusarNaEntrada(caminho, codigoDoNome.value_or(""), "", e.Texto());
      continue;
    }

    auto leitura = ext->Extrair(caminho, LeitorQR.get(), ef.FolhaSeparacao);
    if (!leitura) {
      // Sem código ainda: o sidecar pode estar para ser escrito; espera mais um lote.
      if (leitura.error().Eh(errCodigoNaoEncontrado) &&
          rastreador.ParadoHa(caminho, agora) < ef.EsperaEstavel + ef.EsperaLote)
        continue;
      recusarNaEntrada(caminho, "", ext->SidecarDe(caminho), leitura.error().Texto());
      continue;
    }

    std::string chave = ef.AgruparPorCodigo ? leitura->Codigo : caminho;
    auto [it, nova] = grupos.try_emplace(chave);
    if (nova) chaves.push_back(chave);
    it->second.push_back(candidato{caminho, nome, formato, std::move(*leitura)});
  }

  rastreador.Podar(presentes);

  std::sort(chaves.begin(), chaves.end());
  for (const std::string& chave : chaves) {
    std::vector<candidato>& grupo = grupos[chave];
    if (ef.AgruparPorCodigo) {
      if (retidos.contains(grupo.front().leitura.Codigo)) continue;
      bool recente = std::any_of(grupo.begin(), grupo.end(), [&](const candidato& c) {
        return rastreador.ParadoHa(c.caminho, agora) < ef.EsperaLote;
      });
      if (recente) continue;
    }
    std::string item = grupo.front().leitura.Codigo;
    if (Erro e = enfileirar(std::move(grupo), agora))
      Log->Error("não consegui pôr na fila", {{"item", item}, {"erro", e}});
  }
  return {};
}

}  // namespace estacao
