// O programa de verdade contra a API local de verdade: ativação, entrega pelos dois
// caminhos, recusa, nova tentativa depois da API fora do ar, revogação e queda do agente
// no meio de uma transferência.
#include <signal.h>

#include <filesystem>

#include "testes/e2e/cenario.h"

namespace estacao::teste {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

using Ativacao = Cenario;
using Entrega = Cenario;
using Revogacao = Cenario;

TEST_F(Ativacao, SoConfiaNaCAdaAPIeOCodigoValeUmaVez) {
  ASSERT_NO_FATAL_FAILURE(SubirAPI());

  // Sem a CA local entre as raízes, o aperto de mão falha e o código não é gasto.
  auto semCA = RodarAteOFim(agente_bin_, {"ativar", "--config", config_, "--codigo", kCodigo, "--api", urlAPI_},
                            raiz_ + "/sem-ca.log",
                            {{"ProgramData", programData_}, {"SSL_CERT_FILE", raiz_ + "/nenhuma.crt"}});
  EXPECT_EQ(semCA.codigo, 1) << semCA.texto;

  ASSERT_NO_FATAL_FAILURE(AtivarEstacao());
  EXPECT_NE(Log("ativar.log").find("Estação EST-0001 ativada (unidade UN-E2E)"), std::string::npos)
      << Log("ativar.log");
  for (const char* f : {"estacao.crt", "ca.crt", "estacao.key"})
    EXPECT_TRUE(fs::exists(dados_ + "/credencial/" + f)) << f;
  EXPECT_EQ(Ler(dados_ + "/credencial/ca.crt"), Ler(pastaAPI_ + "/ca.crt"));
  const std::string chave = Ler(dados_ + "/credencial/estacao.key");
  EXPECT_TRUE(chave.starts_with("-----BEGIN QUELVO DPAPI EC PRIVATE KEY-----")) << "chave em claro?";
  auto cfg = LerJSON(Ler(config_));
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->value("estacao_codigo", ""), "EST-0001");
  EXPECT_EQ(cfg->value("tenant_id", ""), "tenant-e2e");
  EXPECT_EQ(cfg->value("api_url", ""), urlAPI_);
  EXPECT_EQ(cfg->value("pasta_entrada", ""), entrada_);

  auto denovo = RodarAteOFim(agente_bin_, {"ativar", "--config", config_, "--codigo", kCodigo, "--api", urlAPI_},
                             raiz_ + "/de-novo.log",
                             {{"ProgramData", programData_}, {"SSL_CERT_FILE", pastaAPI_ + "/ca.crt"}});
  EXPECT_EQ(denovo.codigo, 1) << denovo.texto;
  EXPECT_NE(denovo.texto.find("A ativação não terminou"), std::string::npos) << denovo.texto;
}

// Os dois caminhos de entrega: um item pequeno vai num POST multipart; com o limite de
// multipart da estação (vindo da API) abaixo do tamanho, o item vai por upload direto.
struct CasoEntrega {
  const char* nome;
  int64_t limiteEstacao;  // 0: o padrão (8 MiB)
  size_t tamanho;
  const char* via;
};

void PrintTo(const CasoEntrega& c, std::ostream* os) { *os << c.nome; }

class EntregaPorCaminho : public Cenario, public ::testing::WithParamInterface<CasoEntrega> {};

TEST_P(EntregaPorCaminho, ChegaUmaVezEOsArquivosVaoParaEnviados) {
  const CasoEntrega& caso = GetParam();
  ConfigurarAPI({{"estacao", {{"limite_multipart_bytes", std::to_string(caso.limiteEstacao)}}}});
  ASSERT_NO_FATAL_FAILURE(SubirAPI());
  ASSERT_NO_FATAL_FAILURE(AtivarEstacao());
  IniciarAgente();
  const std::string pdf = PDF(caso.tamanho), png = PNG(caso.tamanho / 2);
  Digitalizar("ABC-101_001.pdf", pdf);
  Digitalizar("ABC-101_002.png", png);

  // Os arquivos saem da fila antes do registro: o envio termina quando os dois se foram.
  ASSERT_TRUE(EsperarAte(
      [&] { return !Enviado("ABC-101_001.pdf").empty() && !Enviado("ABC-101_002.png").empty() && Fila().empty(); },
      seconds(30), "os arquivos em enviados/ e a fila vazia"));
  auto capturas = Capturas();
  ASSERT_EQ(capturas.size(), 1u);
  EXPECT_EQ(capturas[0].Item, "ABC-101");
  EXPECT_EQ(capturas[0].Situacao, "recebida") << capturas[0].Motivo;
  EXPECT_EQ(capturas[0].Via, caso.via);
  EXPECT_EQ(Ler(capturas[0].Pasta + "/arquivos/ABC-101_001.pdf"), pdf);
  EXPECT_EQ(Ler(capturas[0].Pasta + "/arquivos/ABC-101_002.png"), png);
  EXPECT_EQ(Ler(Enviado("ABC-101_001.pdf")), pdf);
  EXPECT_FALSE(fs::exists(entrada_ + "/ABC-101_001.pdf"));
}

INSTANTIATE_TEST_SUITE_P(Caminhos, EntregaPorCaminho,
                         ::testing::Values(CasoEntrega{"Multipart", 0, 30000, "multipart"},
                                           CasoEntrega{"UploadDireto", 20000, 60000, "upload direto"}),
                         [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Entrega, ItemRecusadoVaiParaErrosComOMotivo) {
  ASSERT_NO_FATAL_FAILURE(SubirAPI());
  ASSERT_NO_FATAL_FAILURE(AtivarEstacao());
  IniciarAgente();
  Digitalizar("ABC-999_001.pdf", PDF(2000));
  Digitalizar("ABC-102_001.pdf", PDF(2000));

  const std::string erro = entrada_ + "/erros/ABC-999_001.pdf";
  ASSERT_TRUE(EsperarAte(
      [&] { return fs::exists(erro + ".motivo.txt") && !Enviado("ABC-102_001.pdf").empty() && Fila().empty(); },
      seconds(30), "a recusa em erros/, o outro item em enviados/ e a fila vazia"));
  EXPECT_TRUE(fs::exists(erro));
  EXPECT_NE(Ler(erro + ".motivo.txt").find("item já digitalizado"), std::string::npos) << Ler(erro + ".motivo.txt");
  EXPECT_TRUE(Enviado("ABC-999_001.pdf").empty());
  for (const auto& c : Capturas()) EXPECT_EQ(c.Item, "ABC-102") << "o item recusado não abre captura";
}

TEST_F(Entrega, APIForaDoArRecebeDepoisUmaVezSo) {
  ASSERT_NO_FATAL_FAILURE(SubirAPI());
  ASSERT_NO_FATAL_FAILURE(AtivarEstacao());
  const int porta = portaAPI_, portaArmazenamento = portaArmazenamento_;
  PararAPI();

  IniciarAgente();
  Digitalizar("ABC-103_001.pdf", PDF(5000));
  ASSERT_TRUE(EsperarAte([&] { return !Fila().empty(); }, seconds(20), "o envio na fila"));
  // Uma tentativa que falhou: fica contada no registro.
  ASSERT_TRUE(EsperarAte([&] {
    auto f = Fila();
    return !f.empty() && LerArquivoJSON(dados_ + "/fila/" + f[0] + ".json").value("tentativas", 0) > 0;
  }, seconds(20), "a primeira tentativa falhar"));
  EXPECT_TRUE(Capturas().empty());

  ASSERT_NO_FATAL_FAILURE(SubirAPI({}, porta, portaArmazenamento));
  ASSERT_TRUE(EsperarAte([&] { return !Enviado("ABC-103_001.pdf").empty() && Fila().empty(); }, seconds(30),
                         "a entrega depois da API voltar"));
  auto capturas = Capturas();
  ASSERT_EQ(capturas.size(), 1u);
  EXPECT_EQ(capturas[0].Situacao, "recebida");
}

TEST_F(Revogacao, TerminaExecutarComCodigo3EApagaACredencial) {
  ASSERT_NO_FATAL_FAILURE(SubirAPI());
  ASSERT_NO_FATAL_FAILURE(AtivarEstacao());
  IniciarAgente();
  // Um heartbeat aceito antes da revogação.
  ASSERT_TRUE(EsperarAte(
      [&] { return !LerArquivoJSON(pastaAPI_ + "/estacoes/EST-0001.json").value("ultimo_contato_em", "").empty(); },
      seconds(20), "o primeiro heartbeat"));

  auto r = RodarAteOFim(api_bin_, {"revogar", "--pasta", pastaAPI_, "--estacao", "EST-0001"}, raiz_ + "/revogar.log",
                        {});
  ASSERT_EQ(r.codigo, 0) << r.texto;
  auto codigo = agente_->Esperar(seconds(20));
  ASSERT_TRUE(codigo.has_value()) << "executar não terminou depois da revogação";
  EXPECT_EQ(*codigo, 3);
  EXPECT_FALSE(fs::exists(dados_ + "/credencial/estacao.key"));
  EXPECT_FALSE(fs::exists(dados_ + "/credencial/estacao.crt"));
}

// O agente morto com SIGKILL no meio da transferência (a API local atrasa cada bloco
// recebido) e iniciado de novo: a captura chega uma vez, com a chave de idempotência do
// envio, e nada fica na fila.
struct CasoQueda {
  const char* nome;
  int64_t limiteEstacao;
  const char* via;
};

void PrintTo(const CasoQueda& c, std::ostream* os) { *os << c.nome; }

class QuedaNoMeio : public Cenario, public ::testing::WithParamInterface<CasoQueda> {};

TEST_P(QuedaNoMeio, DepoisDeReiniciarAChegadaEUmaSo) {
  const CasoQueda& caso = GetParam();
  ConfigurarAPI({{"estacao", {{"limite_multipart_bytes", std::to_string(caso.limiteEstacao)}}}});
  ASSERT_NO_FATAL_FAILURE(SubirAPI({"--atraso-por-bloco-ms", "10"}));
  ASSERT_NO_FATAL_FAILURE(AtivarEstacao());
  IniciarAgente();
  const std::string pdf = PDF(1 << 20, 'q');
  Digitalizar("ABC-200_001.pdf", pdf);

  // Um arquivo sendo recebido pela API: a transferência está no meio.
  const auto recebendo = [&] {
    for (const auto& c : Capturas()) {
      std::error_code ec;
      for (const auto& a : fs::directory_iterator(c.Pasta + "/arquivos", ec))
        if (a.path().filename().string().starts_with(".recebendo-") && fs::file_size(a.path(), ec) > 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(EsperarAte(recebendo, seconds(30), "a transferência começar"));
  agente_->Sinal(SIGKILL);
  ASSERT_EQ(agente_->Esperar(seconds(10)), 128 + SIGKILL);
  auto fila = Fila();
  ASSERT_EQ(fila.size(), 1u) << "o envio tem de continuar na fila depois da queda";
  const std::string chave = fila[0];

  IniciarAgente();
  ASSERT_TRUE(EsperarAte([&] { return !Enviado("ABC-200_001.pdf").empty() && Fila().empty(); }, seconds(60),
                         "a entrega depois de reiniciar, com a fila vazia"));
  auto capturas = Capturas();
  ASSERT_EQ(capturas.size(), 1u);
  EXPECT_EQ(capturas[0].Chave, chave);
  EXPECT_EQ(capturas[0].Situacao, "recebida") << capturas[0].Motivo;
  EXPECT_EQ(capturas[0].Via, caso.via);
  std::vector<std::string> recebidos;
  for (const auto& a : fs::directory_iterator(capturas[0].Pasta + "/arquivos"))
    recebidos.push_back(a.path().filename().string());
  EXPECT_EQ(recebidos, std::vector<std::string>{"ABC-200_001.pdf"});
  EXPECT_EQ(Ler(capturas[0].Pasta + "/arquivos/ABC-200_001.pdf"), pdf);
  EXPECT_EQ(Ler(Enviado("ABC-200_001.pdf")), pdf);
}

INSTANTIATE_TEST_SUITE_P(Transferencias, QuedaNoMeio,
                         ::testing::Values(CasoQueda{"Multipart", 0, "multipart"},
                                           CasoQueda{"UploadDireto", 100000, "upload direto"}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
}  // namespace estacao::teste
