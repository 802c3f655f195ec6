// A página para pessoas e o seu JSON, lidos por um cliente HTTP de verdade.
#include <openssl/evp.h>

#include <fmt/format.h>

#include "apoio.h"

namespace apilocal::teste {
namespace {

using estacao::Contexto;

// Fetches a URL over plain HTTP with a default client. Failures are recorded with EXPECT rather
// than ASSERT, and an empty RespostaHTTP is returned so the caller's status check reports the
// problem.
estacao::RespostaHTTP Obter(const std::string& url) {
  auto http = estacao::NovoClienteHTTP({});
  EXPECT_TRUE(http);
  estacao::RequisicaoHTTP req;
  req.URL = url;
  auto r = (*http)->Fazer(Contexto::Fundo(), req);
  EXPECT_TRUE(r) << (r ? "" : r.error().Texto());
  return r ? *r : estacao::RespostaHTTP{};
}

TEST(Pagina, MostraEstacoesECapturasAsMaisNovasPrimeiro) {
  APILocal api;
  auto e = api.NovaEstacao();
  auto cli = api.Cliente(e);
  pb::HeartbeatEstacaoRequest hb;
  hb.set_versao_agente("0.1.0");
  ASSERT_TRUE(cli->Heartbeat(Contexto::Fundo(), hb));

  PastaTemporaria trabalho;
  for (const char* item : {"ABC-001", "ABC-002"}) {
    // The name contains "<b>" so the HTML page can be checked for escaping.
    auto a = ArquivoEscrito(trabalho.Caminho(), fmt::format("{}_<b>.pdf", item), fmt::format("%PDF {}", item), 1);
    ASSERT_TRUE(cli->EnviarMultipart(Contexto::Fundo(), Anuncio(std::string("chave-") + item, {a}, item), {a}));
    // Without the pause both captures could get the same start time, and the newest-first order
    // checked below would not be fixed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // horas de início distintas
  }

  auto json = Obter(api.S().URLPagina() + "/estado.json");
  ASSERT_EQ(json.Status, 200);
  auto j = estacao::LerJSON(json.Corpo);
  ASSERT_TRUE(j);
  ASSERT_EQ((*j)["estacoes"].size(), 1u);
  EXPECT_EQ((*j)["estacoes"][0]["codigo"], e.Codigo);
  EXPECT_FALSE((*j)["estacoes"][0]["ultimo_contato_em"].get<std::string>().empty());
  ASSERT_EQ((*j)["capturas"].size(), 2u);
  // Newest first: ABC-002 was sent last, so it comes before ABC-001.
  EXPECT_EQ((*j)["capturas"][0]["item_codigo"], "ABC-002");
  EXPECT_EQ((*j)["capturas"][1]["item_codigo"], "ABC-001");
  EXPECT_EQ((*j)["capturas"][0]["situacao"], "recebida");
  // The size is a JSON string. "%PDF ABC-002" is 4 + 1 + 7 = 12 bytes.
  EXPECT_EQ((*j)["capturas"][0]["arquivos"][0]["tamanho"], "12");

  auto html = Obter(api.S().URLPagina() + "/");
  ASSERT_EQ(html.Status, 200);
  EXPECT_NE(html.Corpo.find(e.Codigo), std::string::npos);
  EXPECT_LT(html.Corpo.find("ABC-002"), html.Corpo.find("ABC-001"));
  // Nomes vindos da estação aparecem escapados, nunca como marcação.
  EXPECT_NE(html.Corpo.find("ABC-001_&lt;b&gt;.pdf"), std::string::npos);
  // No raw "<b>" from a file name may reach the page. Only the escaped form shown above may
  // appear.
  EXPECT_EQ(html.Corpo.find("_<b>"), std::string::npos);
}

}  // namespace
}  // namespace apilocal::teste
