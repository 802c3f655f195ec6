// Falhas de disco (ENOSPC, EIO) em cada escrita, rename, sincronia e remoção da entrada na
// fila e da recusa para erros. Depois de cada uma, um agente novo sobre as mesmas pastas
// deixa cada digitalização ou na fila exatamente uma vez ou ainda na pasta observada (ou, a
// recusada, em erros), e nenhum registro deixa de ser lido.
//
// Cada fase é um trecho do caminho de uma digitalização; o acabamento depois do envio entra
// como mais uma fase quando a rodada de envio existir.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "testes/captura/apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::AgenteTeste;
using teste::Gravar;
using teste::kPDF;
using teste::Nomes;

const std::vector<std::string> kDigitalizacoes = {"ABC-123_001.pdf", "ABC-123_002.pdf", "XYZ-999_001.pdf"};
const std::string kRecusada = "ABC-123_003.docx";

// Em qual operação da plataforma a falha entra.
enum class Operacao { Escrever, Sincronizar, Renomear, SincronizarPasta, Remover };

const char* Nome(Operacao op) {
  switch (op) {
    case Operacao::Escrever: return "escrever";
    case Operacao::Sincronizar: return "sincronizar";
    case Operacao::Renomear: return "renomear";
    case Operacao::SincronizarPasta: return "sincronizar pasta";
    case Operacao::Remover: return "remover";
  }
  return "?";
}

// Faz a n-ésima chamada da operação falhar com o errno dado; conta as chamadas vistas.
class Falha {
 public:
  Falha(teste::PlataformaTeste& p, Operacao op, int n, int codigo) : n_(n), codigo_(codigo) {
    auto gancho = [this](const std::string& c) { return Contar(c); };
    switch (op) {
      case Operacao::Escrever: p.escrever = gancho; break;
      case Operacao::Sincronizar: p.sincronizar = gancho; break;
      case Operacao::SincronizarPasta: p.sincronizarPasta = gancho; break;
      case Operacao::Remover: p.remover = gancho; break;
      case Operacao::Renomear:
        p.renomear = [this](const std::string& de, const std::string&) { return Contar(de); };
        break;
    }
  }
  int Vistas() const { return vistas_; }

 private:
  Erro Contar(const std::string& c) {
    if (++vistas_ != n_) return {};
    const char* texto = codigo_ == ENOSPC ? "no space left on device" : "input/output error";
    return Erro(std::make_shared<plataforma::ErroSistema>("falha", c, codigo_, plataforma::TipoErro::Outro, texto));
  }
  int n_, codigo_;
  int vistas_ = 0;
};

// Onde cada digitalização está: quantas vezes na fila (com o arquivo no lugar), se ainda
// está na pasta observada e se está em erros.
struct Onde {
  int naFila = 0;
  bool naEntrada = false, emErros = false;
};

std::map<std::string, Onde> Inventario(const AgenteTeste& t, const Agente& a) {
  std::map<std::string, Onde> r;
  auto listagem = a.fila.Listar();
  EXPECT_FALSE(listagem.erro) << listagem.erro.Texto();
  for (const Envio& e : listagem.envios)
    for (const ArquivoEnvio& arq : e.Arquivos) {
      EXPECT_TRUE(teste::fs::exists(arq.Caminho)) << arq.Caminho;
      r[arq.Nome].naFila++;
    }
  for (const std::string& n : Nomes(t.cfg.PastaEntrada)) r[n].naEntrada = true;
  for (const std::string& n : Nomes(t.Erros())) r[n].emErros = true;
  return r;
}

// Uma passada de fase: duas varreduras (ver e, depois da espera do lote, enfileirar).
void Varrer(AgenteTeste& t, Agente& a, Duracao base) {
  t.agora = teste::InicioRelogio().Mais(base);
  (void)a.Varrer(Contexto::Fundo());  // a falha injetada pode aparecer aqui ou só no log
  t.agora = teste::InicioRelogio().Mais(base + 10s);
  (void)a.Varrer(Contexto::Fundo());  // idem
}

// O que um agente recém-iniciado faz com a fila antes de varrer: retoma cada registro que
// ficou "movendo" (a rodada de envio faz isso a cada passada).
void Retomar(Agente& a) {
  for (Envio e : a.fila.Listar().envios)
    if (e.Situacao == kMovendo) (void)a.concluirMovimento(e);  // o que não der fica para a próxima
}

TEST(Falhas, CadaFalhaDeDiscoNaEntradaTerminaSemPerdaNemDuplicata) {
  int rodadas = 0;
  for (Operacao op : {Operacao::Escrever, Operacao::Sincronizar, Operacao::Renomear, Operacao::SincronizarPasta,
                      Operacao::Remover}) {
    for (int codigo : {ENOSPC, EIO}) {
      for (int n = 1;; ++n) {
        SCOPED_TRACE(std::string(Nome(op)) + " n=" + std::to_string(n) + (codigo == ENOSPC ? " ENOSPC" : " EIO"));
        AgenteTeste t;
        for (const std::string& nome : kDigitalizacoes) Gravar(t.Entrada(nome), kPDF);
        Gravar(t.Entrada("ABC-123_001.json"), R"({"codigo": "ABC-123", "operador": "Ana"})");
        Gravar(t.Entrada(kRecusada), "não é pdf");

        int vistas = 0;
        {
          teste::PlataformaTeste so;
          Falha falha(so, op, n, codigo);
          Varrer(t, *t.a, 0s);
          vistas = falha.Vistas();
        }
        ++rodadas;

        // Um agente novo sobre as mesmas pastas, sem falhas.
        auto novo = NovoAgente(t.api, std::make_shared<Logger>(t.saida, 0), t.cfg);
        ASSERT_TRUE(novo);
        (*novo)->Agora = [&t] { return t.agora; };
        for (Duracao base : {100s, 200s}) {
          Retomar(**novo);
          Varrer(t, **novo, base);
        }

        auto onde = Inventario(t, **novo);
        for (const std::string& nome : kDigitalizacoes) {
          const Onde& o = onde[nome];
          EXPECT_TRUE((o.naFila == 1 && !o.naEntrada && !o.emErros) || (o.naFila == 0 && o.naEntrada))
              << nome << ": fila " << o.naFila << ", entrada " << o.naEntrada << ", erros " << o.emErros;
        }
        const Onde& recusada = onde[kRecusada];
        EXPECT_TRUE(recusada.naFila == 0 && recusada.naEntrada != recusada.emErros)
            << kRecusada << ": entrada " << recusada.naEntrada << ", erros " << recusada.emErros;
        // O sidecar acompanha o documento: na fila como anexo, ou ainda ao lado dele.
        EXPECT_FALSE(onde["ABC-123_001.json"].emErros);
        if (n > vistas) break;  // a falha já não alcança nenhuma chamada: fim desta operação
      }
    }
  }
  EXPECT_GT(rodadas, 20);
}

}  // namespace
}  // namespace estacao
