#include "cmd/quelvo-estacao/status.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "cmd/quelvo-estacao/comandos.h"
#include "cmd/quelvo-estacao/rodar.h"
#include "estacao/comum/texto.h"
#include "estacao/fila/fila.h"
#include "estacao/identidade/credencial.h"
#include "estacao/identidade/sujeito.h"
#include "plataforma/plataforma.h"

namespace estacao::cmd {

namespace {

// Alinha à esquerda contando caracteres (não bytes), como o %-Ns.
std::string alinhar(std::string_view s, size_t largura) {
  size_t caracteres = 0;
  for (size_t i = 0; i < s.size(); i += LerRuna(s, i).second) ++caracteres;
  std::string r(s);
  if (caracteres < largura) r.append(largura - caracteres, ' ');
  return r;
}

// A duração arredondada ao segundo mais próximo (metade para longe do zero), saturando
// nos extremos como o Duration.Round do Go: uma próxima tentativa séculos à frente (registro
// editado à mão) não pode estourar a conta.
Duracao arredondarSegundo(Duracao d) {
  const Duracao m = std::chrono::seconds(1);
  Duracao r = d % m;
  if (d < Duracao::zero()) {
    r = -r;
    if (r + r < m) return d + r;
    return d >= Duracao::min() + (m - r) ? d - (m - r) : Duracao::min();
  }
  if (r + r < m) return d - r;
  return d <= Duracao::max() - (m - r) ? d + (m - r) : Duracao::max();
}

// dd/mm/aaaa no fuso da máquina. O fuso de datas fora do alcance de um Instante (como o
// 31/12/9999 dos certificados "sem vencimento") é o do extremo mais próximo.
std::string dataLocal(const Tempo& t) {
  using namespace std::chrono;
  constexpr int64_t alcance = std::numeric_limits<int64_t>::max() / 1000000000 - 1;
  Instante i = t.segundos > alcance    ? Instante(seconds(alcance))
               : t.segundos < -alcance ? Instante(seconds(-alcance))
                                       : t.ComoInstante();
  int64_t s = t.segundos + plataforma::Atual().DeslocamentoLocal(i);
  year_month_day ymd{sys_days{days{s >= 0 ? s / 86400 : -((-s + 86399) / 86400)}}};
  return fmt::format("{:02d}/{:02d}/{:04d}", static_cast<unsigned>(ymd.day()), static_cast<unsigned>(ymd.month()),
                     static_cast<int>(ymd.year()));
}

std::string ouTraco(const std::string& s) { return s.empty() ? "-" : s; }

// Um texto vindo de arquivos (registros da fila, nomes, caminhos) vai ao terminal como está
// só quando é UTF-8 e todo imprimível; senão entre aspas, com os controles escapados: um
// nome forjado não acrescenta linhas ao relatório nem manda sequências ao terminal.
std::string seguro(std::string_view s) {
  if (UTF8Valido(s) != s) return Aspas(s);
  for (size_t i = 0; i < s.size();) {
    auto [runa, n] = LerRuna(s, i);
    if (!Imprimivel(runa)) return Aspas(s);
    i += n;
  }
  return std::string(s);
}

}  // namespace

Resultado<int64_t> contarArquivos(const std::string& pasta) {
  auto entradas = plataforma::Atual().ListarPasta(pasta);
  if (!entradas) {
    if (entradas.error().Eh(plataforma::ErrNaoExiste)) return 0;  // ainda não criada
    return Falha(entradas.error());
  }
  int64_t n = 0;
  for (const auto& e : *entradas)
    if (!e.pasta && !e.nome.starts_with(".") && !e.nome.ends_with(".motivo.txt")) ++n;
  return n;
}

Status LerStatus(const Config& cfg) {
  Status s;
  s.Ativada = Ativada(cfg);
  if (s.Ativada) {
    if (auto c = CarregarCredencial(cfg); !c) {
      s.ErroCredencial = c.error().Texto();
    } else {
      s.Sujeito = SujeitoRFC4514(c->Certificado.get());
      s.ValidaAte = FimValidade(c->Certificado.get());
    }
  }
  auto listagem = Fila(cfg.dirFila()).Listar();
  s.Envios = std::move(listagem.envios);
  if (listagem.erro) s.ErroFila = listagem.erro.Texto();
  if (auto n = contarArquivos(cfg.PastaEntrada)) s.Aguardando = *n;
  else s.ErroPasta = n.error().Texto();
  if (auto n = contarArquivos(cfg.erros())) s.Recusados = *n;
  else s.ErroErros = n.error().Texto();
  return s;
}

std::string Resumo(const Envio& e, const Tempo& agora) {
  std::string r = fmt::format("{}  {} {} {} arquivo(s), {} tentativa(s)", seguro(e.ID.substr(0, 8)),
                              alinhar(seguro(e.ItemCodigo), 10), alinhar(seguro(e.Situacao), 9), e.Arquivos.size(),
                              e.Tentativas);
  if (e.Tentativas > 0 && e.ProximaEm.Depois(agora))
    r += ", próxima em " + FormatarDuracao(arredondarSegundo(e.ProximaEm.Menos(agora)));
  if (!e.UltimoErro.empty()) r += "\n            último erro: " + seguro(e.UltimoErro);
  return r;
}

std::string TextoStatus(const std::string& caminhoConfig, const Config& cfg, const Status& s, const Tempo& agora) {
  std::string r = fmt::format("{} {}\n", kNomePrograma, kVersao);
  r += fmt::format("Configuração:  {}\n", caminhoConfig);
  r += fmt::format("API:           {}\n", cfg.APIURL);
  r += fmt::format("Estação:       {} (unidade {})\n", ouTraco(cfg.EstacaoCodigo), ouTraco(cfg.UnidadeCodigo));
  if (!s.Ativada) r += "Credencial:    não ativada (quelvo-estacao ativar --codigo <CÓDIGO>)\n";
  else if (!s.ErroCredencial.empty()) r += "Credencial:    com problema: " + s.ErroCredencial + "\n";
  else r += fmt::format("Credencial:    {}, válida até {}\n", s.Sujeito, dataLocal(s.ValidaAte));
  if (s.ErroPasta.empty())
    r += fmt::format("Pasta:         {} ({} arquivo(s) aguardando)\n", seguro(cfg.PastaEntrada), s.Aguardando);
  else
    r += fmt::format("Pasta:         {} (não consegui ler: {})\n", seguro(cfg.PastaEntrada), seguro(s.ErroPasta));
  if (s.ErroErros.empty()) r += fmt::format("Erros:         {} arquivo(s) recusado(s)\n", s.Recusados);
  else r += fmt::format("Erros:         não consegui ler {}: {}\n", seguro(cfg.erros()), seguro(s.ErroErros));
  r += fmt::format("Log:           {}\n", cfg.LogArquivoEfetivo());
  r += fmt::format("Fila:          {} envio(s)\n", s.Envios.size());
  for (const Envio& e : s.Envios) r += "  " + Resumo(e, agora) + "\n";
  if (!s.ErroFila.empty()) {
    // Um registro ilegível por linha, cada linha escapada por si.
    std::string linhas;
    for (size_t i = 0; i <= s.ErroFila.size();) {
      size_t fim = std::min(s.ErroFila.find('\n', i), s.ErroFila.size());
      linhas += (i ? "\n" : "") + seguro(std::string_view(s.ErroFila).substr(i, fim - i));
      i = fim + 1;
    }
    r += "  registros ilegíveis: " + linhas + "\n";
  }
  return r;
}

int status(const std::string& caminhoConfig, std::ostream& saida, const Config& cfg) {
  Status s = LerStatus(cfg);
  saida << TextoStatus(caminhoConfig, cfg, s, AgoraLocal());  // erros de escrita na saída não mudam o resultado
  return s.ErroCredencial.empty() ? 0 : 1;
}

}  // namespace estacao::cmd
