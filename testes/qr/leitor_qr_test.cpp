#include "estacao/qr/leitor_qr.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "estacao/qr/pagina.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/qr/fixtures.h"

namespace estacao {
namespace {

using teste::FixtureQR;

std::shared_ptr<const Extrator> ExtratorPadrao() {
  auto ext = NovoExtrator(OpcoesExtrator{});
  EXPECT_TRUE(ext) << ext.error().Texto();
  return *ext;
}

std::shared_ptr<qr::LeitorQRFolha> LeitorCom(std::shared_ptr<const Extrator> ext) {
  return std::make_shared<qr::LeitorQRFolha>([ext](std::string_view t) { return ext->interpretar(t).has_value(); });
}

const std::string kLerQR = "não consegui ler o QR da folha de separação: ";

// O que o extrator devolve para cada página, sem sidecar e sem código no nome.
struct Caso {
  std::string arquivo;
  std::string codigo;  // lido da etiqueta; vazio quando o resultado é erro
  std::string erro;    // texto do erro, ou o começo dele quando termina em "..."; "" com codigo
};

TEST(LeitorQR, CadaPaginaDaOResultadoEsperadoNoExtrator) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  const std::string naoEncontrado = errCodigoNaoEncontrado.Texto();
  const std::vector<Caso> casos = {
      {"etiqueta_150.png", "ABC-123", ""},
      {"etiqueta_300.png", "ABC-123", ""},
      {"etiqueta_150.jpg", "ABC-123", ""},
      {"etiqueta_300.jpg", "ABC-123", ""},
      {"etiqueta_150.tif", "ABC-123", ""},
      {"etiqueta_300.tif", "ABC-123", ""},
      {"etiqueta_150_ccitt.tif", "ABC-123", ""},
      {"etiqueta_300_ccitt.tif", "ABC-123", ""},
      {"progressivo_300.jpg", "ABC-123", ""},
      {"entrelacado_150.png", "ABC-123", ""},
      {"etiqueta_150.pdf", "ABC-123", ""},   // Flate
      {"etiqueta_300.pdf", "ABC-123", ""},   // DCT
      {"etiqueta_ccitt.pdf", "ABC-123", ""}, // CCITT G4
      {"multipagina.tif", "ABC-123", ""},    // a segunda página traz XYZ-999
      {"multipagina.pdf", "ABC-123", ""},
      {"girada_300.png", "ABC-123", ""},
      {"torta_300.jpg", "ABC-123", ""},
      {"ruidosa_300.jpg", "ABC-123", ""},
      {"cores_150.jpg", "ABC-123", ""},
      {"cores_150.tif", "ABC-123", ""},
      {"dois_qr_150.png", "ABC-123", ""},  // o outro QR vem antes, mas não é etiqueta
      // Sem QR na primeira página: como sem leitor, o arquivo espera um sidecar.
      {"sem_qr_150.png", "", naoEncontrado},
      {"etiqueta_na_segunda.pdf", "", naoEncontrado},
      {"outro_qr_150.png", "",
       "o QR da folha de separação (\"https://exemplo.com.br/manual\") não é uma etiqueta de item Quelvo"},
      {"danificado.png", "", kLerQR + "PNG inválido: ..."},
      {"danificado.jpg", "", kLerQR + "JPEG inválido: ..."},
      {"danificado.pdf", "", kLerQR + "PDF danificado: ..."},
      {"danificado.tif", "", kLerQR + "TIFF inválido: ..."},
  };
  auto ext = ExtratorPadrao();
  auto leitor = LeitorCom(ext);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.arquivo);
    auto r = ext->Extrair(FixtureQR(c.arquivo), leitor.get(), true);
    if (!c.codigo.empty()) {
      ASSERT_TRUE(r) << r.error().Texto();
      EXPECT_EQ(*r, (Leitura{.Codigo = c.codigo, .LidoDe = "qr_separacao"}));
      continue;
    }
    ASSERT_FALSE(r) << r->Codigo;
    if (c.erro == naoEncontrado) {
      EXPECT_TRUE(r.error().Eh(errCodigoNaoEncontrado));
    }
    if (c.erro.ends_with("...")) {
      EXPECT_TRUE(r.error().Texto().starts_with(c.erro.substr(0, c.erro.size() - 3))) << r.error().Texto();
    } else {
      EXPECT_EQ(r.error().Texto(), c.erro);
    }
  }
}

TEST(LeitorQR, SemQRNaPaginaEIndisponivelComTextoProprio) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  auto leitor = LeitorCom(ExtratorPadrao());
  auto r = leitor->LerQR(FixtureQR("sem_qr_150.png"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Eh(errQRIndisponivel));
  EXPECT_TRUE(r.error().Eh(qr::errSemQR));
  EXPECT_EQ(r.error().Texto(), "nenhum código QR na primeira página");
  // Sem etiqueta aceita, o primeiro texto achado é o que volta.
  auto outro = leitor->LerQR(FixtureQR("outro_qr_150.png"));
  ASSERT_TRUE(outro) << outro.error().Texto();
  EXPECT_EQ(*outro, "https://exemplo.com.br/manual");
}

// Quem decide o que é etiqueta é o extrator em vigor na hora da leitura, também para o que
// veio da memória: com outro formato de código, o outro QR da página passa a ser a etiqueta.
TEST(LeitorQR, EtiquetaEscolhidaPeloAceiteNaHoraDaLeitura) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  bool aceitaURL = false;
  qr::LeitorQRFolha leitor([&](std::string_view t) { return aceitaURL ? t.starts_with("https:") : t.starts_with("QUELVO|"); });
  auto r = leitor.LerQR(FixtureQR("dois_qr_150.png"));
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "QUELVO|Lote 7|ABC-123");
  aceitaURL = true;
  r = leitor.LerQR(FixtureQR("dois_qr_150.png"));
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "https://exemplo.com.br/manual");
  EXPECT_EQ(leitor.Decodificados(), 1);
}

// Um arquivo que espera várias varreduras é decodificado uma vez; mudar tamanho ou data
// de modificação decodifica de novo. Erros não ficam guardados.
TEST(LeitorQR, GuardaOResultadoPorCaminhoTamanhoEData) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  teste::PastaTemporaria pasta;
  const std::string doc = pasta.Caminho("folha.png");
  std::filesystem::copy_file(FixtureQR("etiqueta_150.png"), doc);
  auto leitor = LeitorCom(ExtratorPadrao());

  for (int i = 0; i < 3; ++i) ASSERT_TRUE(leitor->LerQR(doc));
  EXPECT_EQ(leitor->Decodificados(), 1);

  std::filesystem::last_write_time(doc, std::filesystem::last_write_time(doc) - std::chrono::hours(1));
  ASSERT_TRUE(leitor->LerQR(doc));
  EXPECT_EQ(leitor->Decodificados(), 2);

  // Mesmo caminho, outro conteúdo (e outro tamanho): nada do que foi guardado vale.
  std::filesystem::copy_file(FixtureQR("sem_qr_150.png"), doc, std::filesystem::copy_options::overwrite_existing);
  auto r = leitor->LerQR(doc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Eh(qr::errSemQR));
  EXPECT_EQ(leitor->Decodificados(), 3);

  std::filesystem::copy_file(FixtureQR("danificado.png"), doc, std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(leitor->LerQR(doc));
  EXPECT_FALSE(leitor->LerQR(doc));
  EXPECT_EQ(leitor->Decodificados(), 3);

  auto sumiu = leitor->LerQR(pasta.Caminho("nao-existe.png"));
  ASSERT_FALSE(sumiu);
  EXPECT_TRUE(sumiu.error().Eh(plataforma::ErrNaoExiste));
}

// A página sai na resolução de trabalho, por mais fina que seja a digitalização.
TEST(LeitorQR, PaginaReduzidaParaAResolucaoDeTrabalho) {
  ASSERT_TRUE(teste::FixturesQRProntas());
  struct Dimensao {
    std::string arquivo;
    int largura, altura;
  };
  // A4 a 300 dpi tem 2481 x 3507; 150 dpi, metade. O PDF é desenhado a 200 dpi.
  for (const Dimensao& d : std::vector<Dimensao>{{"etiqueta_300.png", 2481, 3507},
                                                 {"etiqueta_300.jpg", 2481, 3507},
                                                 {"etiqueta_300_ccitt.tif", 2481, 3507},
                                                 {"etiqueta_150.tif", 1240, 1753},
                                                 {"etiqueta_150.pdf", 1654, 2338}}) {
    SCOPED_TRACE(d.arquivo);
    auto p = qr::LerPagina(FixtureQR(d.arquivo));
    ASSERT_TRUE(p) << p.error().Texto();
    EXPECT_NEAR(p->largura, d.largura, 1);
    EXPECT_NEAR(p->altura, d.altura, 1);
    EXPECT_EQ(p->cinza.size(), size_t(p->largura) * p->altura);
  }
  EXPECT_EQ(qr::FatorReducao(4961, 7016, 600), 3);    // A4 a 600 dpi: 200 dpi
  EXPECT_EQ(qr::FatorReducao(7016, 9921, 600), 3);    // A3 a 600 dpi
  EXPECT_EQ(qr::FatorReducao(3508, 4961, 300), 2);    // A3 a 300 dpi: o lado passa de 4000
  EXPECT_EQ(qr::FatorReducao(20000, 30000, 0), 8);    // sem dpi, só o limite do lado
  EXPECT_EQ(qr::FatorReducao(3, 2, 1200), 2);         // nunca some a imagem
}

}  // namespace
}  // namespace estacao
