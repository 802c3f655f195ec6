// `ativar`, `executar` e `status` com uma credencial de verdade: a ativação contra o servidor
// local de AtivarEstacao, o agente contra um servidor de TLS mútuo que só aceita a cadeia da
// estação, e a chave privada, que nunca aparece em claro no disco nem no log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "estacao/configuracao/config.h"
#include "estacao/identidade/credencial.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/cmd/apoio_cmd.h"
#include "testes/identidade/apoio_identidade.h"

namespace estacao {
namespace {

namespace fs = std::filesystem;
namespace pbi = teste::pbi;
using namespace std::chrono_literals;
using teste::Existe;
using teste::LerTudo;
using teste::Rodar;

// Caminhos de arquivos sob a pasta (e os arquivos avulsos dados) que contêm alguma forma da chave.
std::vector<std::string> OndeAChaveAparece(EVP_PKEY* k, const std::string& pasta, const std::string& extra = "") {
  // Lists every regular file under the folder, plus the label "saída" for the extra text, in which
  // any encoding of the key from FormasDaChave occurs. A file matching several encodings is listed
  // once per match, and an empty result means the key was found nowhere.
  std::vector<std::string> achados;
  auto formas = teste::FormasDaChave(k);
  auto olhar = [&](const std::string& nome, const std::string& conteudo) {
    for (const std::string& f : formas)
      if (conteudo.find(f) != std::string::npos) achados.push_back(nome);
  };
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    if (e.is_regular_file()) olhar(e.path().string(), LerTudo(e.path().string()));
  olhar("saída", extra);
  return achados;
}

class ComCredencial : public ::testing::Test {
 protected:
  teste::PastaTemporaria t;
  teste::PlataformaTeste p;
  teste::Identidade ca = teste::NovaCA("CA do tenant");
  std::string config = t.Caminho("dados/estacao.json");

  // ProgramData points into the temporary folder, so files the platform keeps under it stay inside
  // the test, and the offset sets local time to -03:00.
  void SetUp() override {
    p.ambiente["ProgramData"] = t.Caminho("programdata");
    p.deslocamento = -3 * 3600;
  }
};

TEST_F(ComCredencial, AtivarGravaCredencialEConfiguracao) {
  // SSL_CERT_FILE makes the activation client trust the test CA; it is unset at the end of the
  // test.
  setenv("SSL_CERT_FILE", t.Gravar("raizes.pem", ca.CertPEM).c_str(), 1);
  teste::ServidorAtivacao srv(ca);
  // The code goes in padded and in lower case and the server receives it trimmed and in upper
  // case; the trailing slash of --api is absent from the saved APIURL.
  auto r = Rodar({"ativar", "--config", config, "--api", srv.URL() + "/", "--codigo", " r3w8-t5hb ", "--dados",
                  t.Caminho("dados"), "--software", "Kodak Capture Pro 6", "--operador", "Ana"});
  EXPECT_EQ(r.erros, "");
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.saida, "Estação EST-0042 ativada (unidade UN-01). Configuração em " + config +
                         ".\n"
                         "Falta a pasta observada: edite pasta_entrada na configuração ou rode ativar de novo com "
                         "--pasta.\n"
                         "Próximo passo: quelvo-estacao instalar-servico\n");
  auto cfg = CarregarConfig(config);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->APIURL, srv.URL());
  EXPECT_EQ(cfg->SoftwareCaptura, "Kodak Capture Pro 6");
  EXPECT_EQ(cfg->Operador, "Ana");
  ASSERT_EQ(srv.Pedidos().size(), 1u);
  EXPECT_EQ(srv.Pedidos()[0].codigo_ativacao(), "R3W8-T5HB");

  // De novo, com a pasta vinda do arquivo: --pasta "" não a apaga.
  cfg->PastaEntrada = t.Caminho("saida");
  ASSERT_FALSE(SalvarConfig(config, *cfg));
  // An empty --pasta keeps the folder already in the file, and the output drops the missing-folder
  // notice.
  r = Rodar({"ativar", "--config", config, "--api", srv.URL(), "--codigo", "R3W8-T5HB", "--pasta", ""});
  EXPECT_EQ(r.codigo, 0) << r.erros;
  EXPECT_EQ(r.saida, "Estação EST-0042 ativada (unidade UN-01). Configuração em " + config +
                         ".\nPróximo passo: quelvo-estacao instalar-servico\n");
  EXPECT_EQ(CarregarConfig(config)->PastaEntrada, t.Caminho("saida"));

  auto credencial = CarregarCredencial(*cfg);
  ASSERT_TRUE(credencial) << credencial.error().Texto();
  // After activation, no encoding of the private key appears in any file under dados or in either
  // output stream.
  EXPECT_EQ(OndeAChaveAparece(credencial->TLS.Chave.get(), t.Caminho("dados"), r.saida + r.erros),
            std::vector<std::string>{});

  // A code of only spaces counts as missing and exits 1; --codigo with no value at all is a usage
  // error with exit 2.
  r = Rodar({"ativar", "--config", config, "--api", srv.URL(), "--codigo", "  "});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_EQ(r.erros,
            "A ativação não terminou: informe o código de ativação (--codigo), que o portal mostra ao cadastrar a "
            "estação\n");
  EXPECT_EQ(Rodar({"ativar", "--codigo"}).codigo, 2);
  unsetenv("SSL_CERT_FILE");
}

// O agente contra um servidor que exige certificado de cliente emitido pela raiz; a estação
// tem o certificado de uma intermediária, que só passa se a cadeia for apresentada.
class Executar : public ComCredencial {
 protected:
  teste::Identidade inter = teste::Intermediaria(ca, "Intermediária das estações");
  // A fresh P-256 EC key, freed by EVP_PKEY_free when the last shared_ptr to it goes away.
  std::shared_ptr<EVP_PKEY> chave{EVP_EC_gen("P-256"), EVP_PKEY_free};
  teste::Servidor srv{teste::EmitirLocal(ca), &ca};
  // Atomic because the handlers run on server threads while the test thread reads and sets these
  // flags.
  std::atomic<int> heartbeats{0};
  std::atomic<bool> revogar{false};
  std::string cnVisto;
  Config cfg;

  // As threads do servidor herdam a máscara de quem as cria: sem isto, o SIGTERM do teste
  // poderia cair numa delas e encerrar o processo de testes.
  sigset_t anterior_{};
  // Restores the mask SetUp saved, so later tests in the process receive these signals normally.
  void TearDown() override { pthread_sigmask(SIG_SETMASK, &anterior_, nullptr); }

  void SetUp() override {
    ComCredencial::SetUp();
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGINT);
    // Blocking happens before srv.Iniciar so that the server threads are created with the blocked
    // mask.
    pthread_sigmask(SIG_BLOCK, &s, &anterior_);
    // ObterConfigEstacao answers with an empty message, so the agent's config request succeeds.
    srv.S().Post("/quelvo.digitalizacao.v1.EstacaoService/ObterConfigEstacao",
                 [](const httplib::Request&, httplib::Response& res) {
                   res.set_content(pbi::ObterConfigEstacaoResponse().SerializeAsString(), "application/proto");
                 });
    srv.S().Post("/quelvo.digitalizacao.v1.EstacaoService/HeartbeatEstacao",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   // Records the client certificate's CN and answers revogada from the revogar
                   // flag; the counter goes up only after the reply is built.
                   cnVisto = teste::CNDoCliente(req);
                   pbi::HeartbeatEstacaoResponse r;
                   r.set_revogada(revogar);
                   res.set_content(r.SerializeAsString(), "application/proto");
                   ++heartbeats;
                 });
    srv.Iniciar();
    cfg.APIURL = srv.URL();
    cfg.DirDados = t.Caminho("dados");
    cfg.PastaEntrada = t.Caminho("saida");
    ASSERT_FALSE(SalvarConfig(config, cfg));
  }

  // Writes the leaf followed by the intermediate as the chain, the CA as the trust file, and the
  // key. validade is in seconds and may be negative for a certificate already expired.
  void Ativada(long validade) {
    std::string folha = teste::EmitirParaChave(inter, chave.get(), "estacao-01", validade);
    ASSERT_FALSE(gravarCredencial(cfg.dirCredencial(), folha + inter.CertPEM, ca.CertPEM, chave.get()));
  }

  // Roda `executar` e, depois do primeiro heartbeat (ou da espera dada), manda SIGTERM ao
  // processo.
  teste::Execucao RodarAteOSinal(std::chrono::milliseconds espera = 10s) {
    std::atomic<bool> fim{false};
    // The signal thread also blocks SIGTERM and SIGINT for itself. It polls every 10 ms until a
    // heartbeat arrives, the wait runs out or Rodar returns, and only if Rodar is still running
    // does it send SIGTERM to the process.
    std::thread sinaleiro([&] {
      sigset_t s;
      sigemptyset(&s);
      sigaddset(&s, SIGTERM);
      sigaddset(&s, SIGINT);
      pthread_sigmask(SIG_BLOCK, &s, nullptr);
      for (auto t = 0ms; t < espera && heartbeats == 0 && !fim; t += 10ms) std::this_thread::sleep_for(10ms);
      if (!fim) kill(getpid(), SIGTERM);
    });
    auto r = Rodar({"executar", "--config", config});
    // fim stops the poller when executar returned on its own, so no SIGTERM arrives after Rodar.
    fim = true;
    sinaleiro.join();
    return r;
  }

  // Splits output that ends in a newline into its lines, without the newline characters.
  static std::vector<std::string> Linhas(const std::string& s) {
    std::vector<std::string> r;
    for (size_t i = 0; i < s.size();) {
      size_t f = s.find('\n', i);
      r.push_back(s.substr(i, f - i));
      i = f + 1;
    }
    return r;
  }
};

// With 31 days left, heartbeats reach the server with CN estacao-01, SIGTERM ends with exit 0 and
// "agente encerrado" as the last record, and there is no expiry warning.
TEST_F(Executar, HeartbeatComACadeiaESigtermEncerraComZero) {
  Ativada(31 * 86400);
  auto r = RodarAteOSinal();
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(r.erros, "");
  EXPECT_GE(heartbeats.load(), 1);
  EXPECT_EQ(cnVisto, "estacao-01");
  auto linhas = Linhas(r.saida);
  ASSERT_FALSE(linhas.empty());
  EXPECT_TRUE(linhas.back().ends_with(R"("level":"INFO","msg":"agente encerrado"})")) << linhas.back();
  EXPECT_EQ(r.saida.find("vence em breve"), std::string::npos) << "31 dias não avisa";

  // A chave não aparece na pasta de dados (log incluído) nem no que foi para o console.
  EXPECT_TRUE(Existe(t.Caminho("dados/estacao.log")));
  EXPECT_EQ(OndeAChaveAparece(chave.get(), t.Caminho("dados"), r.saida), std::vector<std::string>{});
}

// With 29 days left, the expiry warning is the first log line, but the agent still runs and sends
// heartbeats.
TEST_F(Executar, CertificadoQueVenceEm29DiasAvisaERoda) {
  Ativada(29 * 86400);
  auto r = RodarAteOSinal();
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_GE(heartbeats.load(), 1);
  auto linhas = Linhas(r.saida);
  ASSERT_FALSE(linhas.empty());
  EXPECT_NE(linhas[0].find(R"("level":"WARN","msg":"o certificado da estação vence em breve; gere um código novo )"
                           R"(no portal e ative de novo","vence_em":")"),
            std::string::npos)
      << linhas[0];
}

// A certificate that expired 60 s ago also warns; a one-second wait is enough because no heartbeat
// is expected.
TEST_F(Executar, CertificadoVencidoTambemAvisa) {
  Ativada(-60);
  auto r = RodarAteOSinal(1s);
  EXPECT_NE(r.saida.find("vence em breve"), std::string::npos);
  EXPECT_EQ(heartbeats.load(), 0) << "o servidor recusa o certificado vencido";
}

// A revoked answer makes executar stop on its own with exit 3, deleting the key and certificate
// but keeping ca.crt.
TEST_F(Executar, RevogadaApagaChaveECertificadoESaiComTres) {
  Ativada(365 * 86400);
  revogar = true;
  auto r = Rodar({"executar", "--config", config});
  EXPECT_EQ(r.codigo, 3) << r.saida;
  auto linhas = Linhas(r.saida);
  ASSERT_FALSE(linhas.empty());
  EXPECT_NE(linhas.back().find(R"("level":"ERROR","msg":"agente parou","erro":"a estação foi revogada)"),
            std::string::npos)
      << linhas.back();
  EXPECT_FALSE(Existe(t.Caminho("dados/credencial/estacao.key")));
  EXPECT_FALSE(Existe(t.Caminho("dados/credencial/estacao.crt")));
  EXPECT_TRUE(Existe(t.Caminho("dados/credencial/ca.crt")));
}

TEST_F(Executar, CredencialQueNaoAbreSaiComUm) {
  Ativada(365 * 86400);
  // Replacing the machine secret leaves the sealed key unreadable, so executar exits 1 before any
  // heartbeat.
  t.Gravar("programdata/Quelvo/segredo-da-maquina", std::string(32, 'o'));  // outra máquina
  auto r = Rodar({"executar", "--config", config});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.saida.find(R"("level":"ERROR","msg":"credencial","erro":"não consegui abrir a chave privada )"
                         R"((ela só abre nesta máquina): abrir selado: )"),
            std::string::npos)
      << r.saida;
  EXPECT_EQ(heartbeats.load(), 0);
}

TEST_F(Executar, StatusMostraSujeitoEValidadeEChaveDanificadaDaUm) {
  std::string folha = teste::EmitirParaChave(inter, chave.get(), "estacao-01", 86400);
  // Validade fixa, para a data do relatório: 05/03/2030 14:07 UTC é 11:07 em -03:00.
  auto cert = primeiroCertificado(folha);
  ASSERT_TRUE(cert);
  ASN1_TIME_set_string(X509_getm_notAfter(cert->get()), "20300305140709Z");
  // After notAfter is changed, the certificate is signed again with the intermediate's key so the
  // chain still verifies, then written back as PEM through a memory BIO.
  X509_sign(cert->get(), inter.Chave.get(), EVP_sha256());
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert->get());
  char* dados = nullptr;
  long n = BIO_get_mem_data(b, &dados);
  folha.assign(dados, static_cast<size_t>(n));
  BIO_free(b);
  // The CA file is empty here, and status still reports the subject and validity from the chain.
  ASSERT_FALSE(gravarCredencial(cfg.dirCredencial(), folha + inter.CertPEM, "", chave.get()));

  auto r = Rodar({"status", "--config", config});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_NE(r.saida.find("\nCredencial:    CN=estacao-01, válida até 05/03/2030\nPasta:"), std::string::npos)
      << r.saida;

  // Um byte trocado no meio do bloco selado.
  std::string key = LerTudo(t.Caminho("dados/credencial/estacao.key"));
  // Changes one character ten bytes past the first line break, inside the sealed data; choosing
  // between A and B always makes a change.
  size_t meio = key.find('\n') + 10;
  key[meio] = key[meio] == 'A' ? 'B' : 'A';
  t.Gravar("dados/credencial/estacao.key", key);
  // With the damaged key, status exits 1 but still prints the whole report, with the credential
  // line carrying the unseal error.
  r = Rodar({"status", "--config", config});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_NE(r.saida.find("\nCredencial:    com problema: não consegui abrir a chave privada (ela só abre nesta "
                         "máquina): abrir selado: o bloco selado não confere"),
            std::string::npos)
      << r.saida;
  EXPECT_TRUE(r.saida.ends_with("Fila:          0 envio(s)\n")) << "o relatório vai inteiro";
}

}  // namespace
}  // namespace estacao
