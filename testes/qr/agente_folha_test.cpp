// O agente com o leitor de QR instalado: a etiqueta da folha de separação dá o código do item
// quando as folhas de separação estão ligadas, e só então.
#include <gtest/gtest.h>

#include "estacao/qr/leitor_qr.h"
#include "testes/captura/apoio.h"
#include "testes/qr/fixtures.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::AgenteTeste;
using teste::FixtureQR;
using teste::Nomes;

// Sem código no nome e sem sidecar; a extensão é a da página de teste.
std::string Documento(const std::string& fixture) {
  return "digitalizacao_0001" + teste::fs::path(fixture).extension().string();
}

std::function<void(Config&)> Folha(bool ligada) {
  return [ligada](Config& c) { c.FolhaSeparacao = ligada; };
}

int Decodificados(const AgenteTeste& t) {
  auto leitor = std::dynamic_pointer_cast<qr::LeitorQRFolha>(t.a->LeitorQR);
  EXPECT_NE(leitor, nullptr) << "o agente não instalou o leitor de QR";
  return leitor ? leitor->Decodificados() : -1;
}

TEST(AgenteFolhaSeparacao, EtiquetaDaPrimeiraPaginaPoeNaFila) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  AgenteTeste t(Folha(true));
  const std::string doc = Documento("multipagina.pdf");
  teste::fs::copy_file(FixtureQR("multipagina.pdf"), t.Entrada(doc));
  for (auto d : {0s, 5s, 10s}) ASSERT_FALSE(t.VarrerEm(d));

  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(envios[0].ItemCodigo, "ABC-123");
  EXPECT_EQ(envios[0].CodigoLidoDe, "qr_separacao");
  ASSERT_EQ(envios[0].Arquivos.size(), 1u);
  EXPECT_EQ(envios[0].Arquivos[0].Nome, doc);
  auto logs = t.Registros("captura na fila");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["lido_de"], "qr_separacao");
  // Visto pronto em duas varreduras (a espera do lote), decodificado uma vez.
  EXPECT_EQ(Decodificados(t), 1);
}

// Desligadas (ou ligadas numa página sem QR), o documento espera um sidecar pelo tempo de
// estabilidade mais o do lote e então é recusado por falta de código.
TEST(AgenteFolhaSeparacao, DesligadaOuSemQREsperaERecusa) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  struct Caso {
    bool ligada;
    std::string fixture;
    int decodificados;
  };
  for (const Caso& c : {Caso{false, "multipagina.pdf", 0}, Caso{true, "sem_qr_150.png", 1}}) {
    SCOPED_TRACE(c.fixture + (c.ligada ? " com folha" : " sem folha"));
    AgenteTeste t(Folha(c.ligada));
    const std::string doc = Documento(c.fixture);
    teste::fs::copy_file(FixtureQR(c.fixture), t.Entrada(doc));
    for (auto d : {0s, 5s, 10s, 14s}) {
      ASSERT_FALSE(t.VarrerEm(d));
      EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{doc}) << "em " << d.count() << "s";
    }
    ASSERT_FALSE(t.VarrerEm(15s));
    EXPECT_TRUE(t.Envios().empty());
    EXPECT_EQ(Nomes(t.Erros()), (std::vector<std::string>{doc, doc + ".motivo.txt"}));
    const std::string motivo = teste::LerTudo(t.Erros(doc + ".motivo.txt"));
    EXPECT_NE(motivo.find("Motivo: " + errCodigoNaoEncontrado.Texto() + "\n"), std::string::npos) << motivo;
    EXPECT_EQ(Decodificados(t), c.decodificados);
  }
}

}  // namespace
}  // namespace estacao
