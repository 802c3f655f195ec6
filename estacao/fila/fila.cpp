// A fila em disco. Sem índice nem cache: cada chamada lê a pasta de novo.
#include "estacao/fila/fila.h"

#include <algorithm>
#include <fmt/format.h>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {
namespace {

constexpr std::string_view kExtensao = ".json";

// O id vira nome de arquivo e de pasta: tem de ser um nome simples, nunca um caminho.
Erro validarID(const std::string& id) {
  bool simples = !id.empty() && id != "." && id != ".." &&
                 std::none_of(id.begin(), id.end(), [](char c) { return plataforma::EhSeparador(c) || c == '\0'; });
  if (simples) return {};
  return NovoErro(fmt::format("fila: id inválido: {}", Aspas(id)));
}

}  // namespace

std::string Fila::DirArquivos(const std::string& id) const { return plataforma::Juntar(Dir, id); }

std::string Fila::caminho(const std::string& id) const { return plataforma::Juntar(Dir, id + std::string(kExtensao)); }

Erro Fila::Salvar(const Envio& e) const {
  if (Erro erro = validarID(e.ID)) return erro;
  if (Erro erro = criarPastas(Dir, 0700)) return erro;
  return gravarAtomico(caminho(e.ID), CodificarEnvio(e), 0600);
}

// Um registro com milhares de arquivos ainda cabe com folga.
constexpr size_t kLimiteRegistro = 16 << 20;

Resultado<Envio> Fila::Carregar(const std::string& id) const {
  auto dados = plataforma::Atual().LerArquivo(caminho(id), kLimiteRegistro);
  if (!dados) return Falha(dados.error());
  auto envio = DecodificarEnvio(*dados);
  if (!envio) return Falha(Envolver(fmt::format("fila: {} ilegível", id), envio.error()));
  return envio;
}

Fila::Listagem Fila::Listar() const {
  auto entradas = plataforma::Atual().ListarPasta(Dir);
  if (!entradas) {
    if (entradas.error().Eh(plataforma::ErrNaoExiste)) return {};
    return {{}, entradas.error()};
  }
  Listagem r;
  std::vector<Erro> ilegiveis;
  // Pastas são as de arquivos dos envios; nomes com ponto no início são temporários
  // de uma gravação em curso.
  for (const auto& entrada : *entradas) {
    const std::string& nome = entrada.nome;
    if (entrada.pasta || nome.starts_with('.') || !nome.ends_with(kExtensao)) continue;
    auto envio = Carregar(nome.substr(0, nome.size() - kExtensao.size()));
    if (envio) r.envios.push_back(std::move(*envio));
    else ilegiveis.push_back(envio.error());
  }
  std::stable_sort(r.envios.begin(), r.envios.end(), [](const Envio& a, const Envio& b) {
    if (a.CriadoEm.Antes(b.CriadoEm)) return true;
    if (b.CriadoEm.Antes(a.CriadoEm)) return false;
    return a.ID < b.ID;
  });
  r.erro = Juntar(ilegiveis);
  return r;
}

Erro Fila::Remover(const std::string& id) const {
  if (Erro erro = validarID(id)) return erro;
  auto& p = plataforma::Atual();
  // Só uma pasta vazia sai; com arquivos dentro, a remoção falha e ela fica.
  std::string pasta = DirArquivos(id);
  if (auto info = p.Lstat(pasta); info && info->pasta) (void)p.Remover(pasta);
  Erro erro = remover(caminho(id));
  if (erro && !erro.Eh(plataforma::ErrNaoExiste)) return erro;
  return {};
}

Erro Fila::LimparTemporarios() const {
  auto& p = plataforma::Atual();
  auto entradas = p.ListarPasta(Dir);
  if (!entradas) return entradas.error().Eh(plataforma::ErrNaoExiste) ? Erro{} : entradas.error();
  Erro primeira;
  for (const auto& entrada : *entradas) {
    const std::string& nome = entrada.nome;
    if (entrada.pasta || !nome.starts_with('.') || !nome.ends_with(".tmp")) continue;
    if (Erro e = p.Remover(plataforma::Juntar(Dir, nome)); e && !primeira) primeira = e;
  }
  return primeira;
}

std::set<std::string> Fila::Origens() const {
  std::set<std::string> origens;
  for (const auto& envio : Listar().envios) {
    for (const auto& a : envio.Arquivos) origens.insert(a.Origem);
    for (const auto& a : envio.Anexos) origens.insert(a.Origem);
  }
  return origens;
}

}  // namespace estacao
