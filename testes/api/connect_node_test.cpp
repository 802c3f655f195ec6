// Interoperabilidade com o servidor Connect oficial para Node.js (connect-node), gerado
// dos mesmos esquemas: chamadas, codificação binária nos dois sentidos e a forma de erro.
// A pasta testes/api/connect-node precisa ter sido preparada (preparar.sh, que o CI roda).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "estacao/api/cliente_api.h"
#include "estacao/api/connect.h"
#include "estacao/api/erro_envio.h"
#include "estacao/api/servicos.h"

namespace estacao {
namespace {

namespace fs = std::filesystem;

// Builds the peer folder path. A non-empty QUELVO_FONTE wins; otherwise the ESTACAO_FONTE macro is
// the root, and "testes/api/connect-node" is appended to it.
std::string PastaDoPar() {
  const char* fonte = std::getenv("QUELVO_FONTE");
  return (fs::path(fonte && *fonte ? fonte : ESTACAO_FONTE) / "testes" / "api" / "connect-node").string();
}

// O processo "node server.mjs", parado no fim.
class ServidorNode {
 public:
  // Forks a child that runs "node server.mjs" inside the folder, with its stdout redirected into a
  // pipe. The parent then reads that pipe until it sees the first newline or 15 seconds pass. If
  // pipe() fails, pid_ stays -1 and porta_ stays 0, and SetUp reports that as the server not
  // starting.
  explicit ServidorNode(const std::string& pasta) {
    int canal[2];
    if (pipe(canal) != 0) return;
    pid_ = fork();
    // In the child, stdout becomes the pipe's write end and both original descriptors are closed.
    // _exit(127) on a chdir or exec failure keeps the child from continuing into the test code.
    if (pid_ == 0) {
      dup2(canal[1], STDOUT_FILENO);
      close(canal[0]);
      close(canal[1]);
      if (chdir(pasta.c_str()) != 0) _exit(127);
      execlp("node", "node", "server.mjs", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent closes the write end so that read sees EOF when the child dies. Otherwise the
    // loop could only end at the deadline.
    close(canal[1]);
    saida_ = canal[0];
    // Espera a linha "PORTA n" por alguns segundos.
    std::string lido;
    auto fim = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (lido.find('\n') == std::string::npos && std::chrono::steady_clock::now() < fim) {
      pollfd p{saida_, POLLIN, 0};
      // Each poll waits at most 100 ms, so the deadline is rechecked often. A timeout or an
      // interrupted poll just goes round again.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = read(saida_, buf, sizeof buf);
      // EOF or a read error, for example because the child exited, ends the wait early.
      if (n <= 0) break;
      lido.append(buf, n);
    }
    // Only a first line starting with "PORTA " yields a port. For example, "PORTA 41234\n" gives
    // 41234, read by atoi after the 6-character prefix. Any other output leaves porta_ at 0.
    if (lido.starts_with("PORTA ")) porta_ = std::atoi(lido.c_str() + 6);
  }
  // Sends SIGTERM and reaps the child with waitpid so no zombie is left, then closes the read end.
  // This also runs when no port was ever read, because pid_ is set right after fork.
  ~ServidorNode() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    if (saida_ >= 0) close(saida_);
  }
  int Porta() const { return porta_; }

 private:
  pid_t pid_ = -1;
  int saida_ = -1;
  // 0 means the server announced no port.
  int porta_ = 0;
};

class ApiParConnectNode : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before any call is made. This happens when node_modules or
  // the generated capturas_pb.js is missing, or when the server printed no port.
  void SetUp() override {
    std::string pasta = PastaDoPar();
    ASSERT_TRUE(fs::exists(fs::path(pasta) / "node_modules") &&
                fs::exists(fs::path(pasta) / "gen/quelvo/digitalizacao/v1/capturas_pb.js"))
        << "o par Connect do Node não está preparado em " << pasta
        << ": rode testes/api/connect-node/preparar.sh (npm ci e geração do código)";
    node_ = std::make_unique<ServidorNode>(pasta);
    ASSERT_GT(node_->Porta(), 0) << "o servidor Connect do Node não subiu (node server.mjs em " << pasta << ")";
    // The base URL ends with "/". The same HTTP client then serves api_ and the per-service
    // clients built inside the tests.
    base_ = "http://127.0.0.1:" + std::to_string(node_->Porta()) + "/";
    http_ = *NovoClienteHTTP({});
    api_ = NovoClienteAPI(base_, http_);
  }

  std::unique_ptr<ServidorNode> node_;
  std::string base_;
  std::shared_ptr<ClienteHTTP> http_;
  std::unique_ptr<ClienteAPI> api_;
  Contexto ctx_ = Contexto::Fundo();
};

TEST_F(ApiParConnectNode, ChamadasDaEstacao) {
  auto item = api_->ConsultarItem(ctx_, "ABC-123");
  ASSERT_TRUE(item) << item.error().Texto();
  EXPECT_TRUE(item->aceita());
  EXPECT_EQ(item->item_codigo(), "ABC-123");
  EXPECT_EQ(item->paginas_esperadas(), 12);
  EXPECT_EQ(item->cor(), "cinza");

  pb::IniciarCapturaRequest ini;
  ini.set_item_codigo("ABC-123");
  ini.set_codigo_lido_de("sidecar");
  ini.set_operador("Ana Luíza");
  ini.set_chave_idempotencia("e-1");
  auto* a = ini.add_arquivos();
  a->set_nome("página 1.pdf");
  a->set_formato("pdf");
  // 5'000'000'000 does not fit in 32 bits. The test checks that it comes back intact in the
  // returned image and also as the decimal string of the upload header.
  a->set_tamanho(5'000'000'000LL);
  a->set_hash_sha256(std::string(64, 'f'));
  a->set_ordem(1);
  auto aberta = api_->IniciarCaptura(ctx_, ini);
  ASSERT_TRUE(aberta) << aberta.error().Texto();
  EXPECT_EQ(aberta->captura().id(), "cap-e-1");
  EXPECT_EQ(aberta->captura().operador(), "Ana Luíza");
  ASSERT_EQ(aberta->captura().imagens_size(), 1);
  EXPECT_EQ(aberta->captura().imagens(0).tamanho(), 5'000'000'000LL);
  EXPECT_EQ(aberta->captura().imagens(0).nome(), "página 1.pdf");
  ASSERT_EQ(aberta->uploads_size(), 1);
  EXPECT_EQ(aberta->uploads(0).url(), "https://armazenamento.exemplo/" + std::string(64, 'f'));
  EXPECT_EQ(aberta->uploads(0).cabecalhos().at("x-amz-meta-tamanho"), "5000000000");
  EXPECT_EQ(aberta->expira_em().seconds(), 1893553445);
  EXPECT_EQ(aberta->expira_em().nanos(), 500'000'000);

  pb::ConcluirCapturaRequest fim;
  // The first file is copied into the request twice. The reply is then checked for tentativa 2.
  fim.set_captura_id("cap-e-1");
  *fim.add_arquivos() = ini.arquivos(0);
  *fim.add_arquivos() = ini.arquivos(0);
  auto concluida = api_->ConcluirCaptura(ctx_, fim);
  ASSERT_TRUE(concluida) << concluida.error().Texto();
  EXPECT_EQ(concluida->captura().id(), "cap-e-1");
  EXPECT_EQ(concluida->tentativa(), 2);

  auto cfg = api_->ObterConfig(ctx_);
  ASSERT_TRUE(cfg) << cfg.error().Texto();
  EXPECT_EQ(cfg->padrao_nome_arquivo(), "^(?P<codigo>[A-Z]+-\\d+)");
  EXPECT_TRUE(cfg->aceita_folha_separacao());
  ASSERT_EQ(cfg->formatos_size(), 2);
  EXPECT_EQ(cfg->formatos(1), "tiff");
  EXPECT_EQ(cfg->limite_multipart_bytes(), 9007199254740993LL);
  EXPECT_EQ(cfg->espera_arquivo_estavel_s(), 7);
  EXPECT_EQ(cfg->intervalo_heartbeat_s(), 45);

  pb::HeartbeatEstacaoRequest hb;
  hb.set_versao_agente("0.1.0");
  hb.set_fila_pendente(3);
  hb.set_pasta_observada("C:\\Digitalização");
  // ultimo_erro "revogar" is the input for which revogada is expected to be true. The recommended
  // version is checked as versao_agente, fila_pendente and pasta_observada joined with '+'.
  hb.set_ultimo_erro("revogar");
  auto pulso = api_->Heartbeat(ctx_, hb);
  ASSERT_TRUE(pulso) << pulso.error().Texto();
  EXPECT_TRUE(pulso->revogada());
  EXPECT_EQ(pulso->versao_agente_recomendada(), "0.1.0+3+C:\\Digitalização");
  EXPECT_EQ(pulso->servidor_em().seconds(), 1935817689);

  // A ativação usa o cliente do serviço direto; bytes vão e voltam intactos.
  ClienteEstacaoService estacao(http_, base_);
  pb::AtivarEstacaoRequest at;
  at.set_codigo_ativacao("K7Q2");
  // The bytes include a 0x00, so the explicit length of 6 keeps everything after it.
  at.set_csr(std::string("\x30\x82\x01\x00\xff\x00", 6));
  at.set_sistema("windows");
  at.set_versao_agente("0.1.0");
  at.set_nome_maquina("MESA-1");
  auto ativada = estacao.AtivarEstacao(ctx_, at);
  ASSERT_TRUE(ativada) << ativada.error().Texto();
  EXPECT_EQ(ativada->estacao_codigo(), "EST-MESA-1");
  // certificado_pem must equal the csr bytes exactly, which shows that binary fields cross both
  // directions unchanged.
  EXPECT_EQ(ativada->certificado_pem(), at.csr());
  EXPECT_EQ(ativada->ca_pem(), "CA:K7Q2");
  EXPECT_EQ(ativada->tenant_id(), "windows");
}

TEST_F(ApiParConnectNode, ErrosDoServidorOficial) {
  // ClienteAPI turns the server error into an ErroEnvio. Its text puts the code in square brackets
  // before the message.
  auto r = api_->ConsultarItem(ctx_, "NAO-EXISTE");
  ASSERT_FALSE(r);
  const ErroEnvio* e = r.error().Como<ErroEnvio>();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Definitivo);
  EXPECT_EQ(r.error().Texto(), "[QLV-ITEM-404] item não encontrado");

  // This error is not definitive, and its text carries the code name resource_exhausted in place
  // of a message.
  r = api_->ConsultarItem(ctx_, "OCUPADO");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().Como<ErroEnvio>()->Definitivo);
  EXPECT_EQ(r.error().Texto(), "[QLV-SYNC-0401] resource_exhausted");

  // The service client, unlike ClienteAPI, returns the ErroConnect itself, so the Connect code and
  // the plain message can be checked.
  ClienteEstacaoService estacao(http_, base_);
  pb::AtivarEstacaoRequest at;
  at.set_codigo_ativacao("VENCIDO");
  auto ativ = estacao.AtivarEstacao(ctx_, at);
  ASSERT_FALSE(ativ);
  ASSERT_NE(ativ.error().Como<ErroConnect>(), nullptr);
  EXPECT_EQ(ativ.error().Como<ErroConnect>()->Codigo(), CodigoConnect::FailedPrecondition);
  EXPECT_EQ(ativ.error().Como<ErroConnect>()->Mensagem(), "código de ativação vencido");

  // Procedimento que o servidor não implementa.
  ClienteCapturaService captura(http_, base_);
  // The request is empty. The server has no handler for ObterCaptura, so the code is
  // Unimplemented.
  auto obter = captura.ObterCaptura(ctx_, {});
  ASSERT_FALSE(obter);
  EXPECT_EQ(obter.error().Como<ErroConnect>()->Codigo(), CodigoConnect::Unimplemented);
}

}  // namespace
}  // namespace estacao
