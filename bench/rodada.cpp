// Mede uma rodada de envio do agente de verdade: 1.000 envios de um arquivo de 200 KB na
// fila, entregues por multipart a um servidor HTTPS local (127.0.0.1) que exige o
// certificado de cliente da estação. Mostra envios por segundo e quantas conexões TLS o
// servidor aceitou (e quantas retomaram uma sessão): com as conexões reaproveitadas, são
// poucas, não uma por pedido.
//
// Uso: bench_rodada [envios]   (1000 se omitido)
#include <httplib.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "bench/referencia.h"
#include "estacao/api/cliente_api.h"
#include "estacao/captura/agente.h"
#include "testes/api/certificados.h"

namespace {

using namespace estacao;
namespace fs = std::filesystem;

constexpr int64_t kTamanhoArquivo = 200 * 1000;

// Conta conexões pela porta de origem do cliente: cada conexão TCP nova é um aperto de
// mão TLS; o primeiro pedido de cada uma diz se a sessão foi retomada.
struct Contagem {
  std::mutex mu;
  std::set<int> portas;
  int retomadas = 0;
  std::atomic<int> pedidos{0};

  void Pedido(const httplib::Request& req) {
    ++pedidos;
    std::lock_guard<std::mutex> g(mu);
    if (portas.insert(req.remote_port).second && req.ssl && SSL_session_reused(req.ssl)) ++retomadas;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int envios = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (envios <= 0) {
    std::fprintf(stderr, "uso: %s [envios]\n", argv[0]);
    return 2;
  }

  auto ca = teste::NovaCA("CA da medição");
  auto idServidor = teste::EmitirLocal(ca);
  auto idEstacao = teste::Emitir(ca, "estacao-bench");

  httplib::SSLServer s([&](SSL_CTX& ctx) {
    if (SSL_CTX_use_certificate(&ctx, idServidor.Cert.get()) != 1) return false;
    if (SSL_CTX_use_PrivateKey(&ctx, idServidor.Chave.get()) != 1) return false;
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, ca.Cert.get());
    SSL_CTX_set_cert_store(&ctx, store);
    SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return true;
  });
  // Como um servidor de produção: a conexão vale por muitos pedidos.
  s.set_keep_alive_max_count(1'000'000);
  s.set_tcp_nodelay(true);
  Contagem cont;
  s.Post(R"(/quelvo\.digitalizacao\.v1\.CapturaService/ConsultarItemCaptura)",
         [&](const httplib::Request& req, httplib::Response& res) {
           cont.Pedido(req);
           pb::ConsultarItemCapturaResponse r;
           r.set_aceita(true);
           res.set_content(r.SerializeAsString(), "application/proto");
         });
  s.Post("/v1/digitalizacao/capturas",
         [&](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& ler) {
           cont.Pedido(req);
           ler([](const httplib::MultipartFormData&) { return true; }, [](const char*, size_t) { return true; });
           res.set_content(R"({"captura":{"id":"bench"}})", "application/json");
         });
  int porta = s.bind_to_any_port("127.0.0.1");
  std::thread servidor([&] { s.listen_after_bind(); });
  while (!s.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::string modelo = (fs::temp_directory_path() / "bench-rodada-XXXXXX").string();
  if (!::mkdtemp(modelo.data())) return 1;
  Config cfg;
  cfg.APIURL = "https://127.0.0.1:" + std::to_string(porta);
  cfg.DirDados = modelo + "/dados";
  cfg.PastaEntrada = modelo + "/entrada";
  fs::create_directories(cfg.PastaEntrada);

  OpcoesHTTP op;
  op.CAsPEM = ca.CertPEM;
  op.CertificadoPEM = idEstacao.CertPEM;
  op.ChavePEM = idEstacao.ChavePEM;
  op.TempoLimite = std::chrono::minutes(10);
  std::shared_ptr<API> api = NovoClienteAPI(cfg.APIURL, *NovoClienteHTTP(op));
  auto saida = std::make_shared<SaidaMemoria>();
  auto agente = NovoAgente(api, std::make_shared<Logger>(saida, static_cast<int>(Nivel::Warn)), cfg);
  if (!agente) {
    std::fprintf(stderr, "agente: %s\n", agente.error().Texto().c_str());
    return 1;
  }
  Agente& a = **agente;

  // A fila: um registro "pendente" por envio, com o arquivo já na pasta dele.
  Tempo criado = AgoraLocal().Mais(std::chrono::hours(-1));
  for (int i = 0; i < envios; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", i);
    Envio e;
    e.ID = id;
    e.ItemCodigo = "ITEM-" + std::to_string(i);
    e.CodigoLidoDe = "nome_arquivo";
    e.Situacao = kPendente;
    e.CriadoEm = e.ProximaEm = criado.Mais(std::chrono::milliseconds(i));
    ArquivoEnvio f;
    f.Nome = e.ItemCodigo + "_001.pdf";
    f.Origem = cfg.PastaEntrada + "/" + f.Nome;
    f.Caminho = a.fila.DirArquivos(e.ID) + "/" + f.Nome;
    f.Formato = "pdf";
    f.Ordem = 1;
    fs::create_directories(a.fila.DirArquivos(e.ID));
    bench::CriarArquivo(f.Caminho, kTamanhoArquivo);
    e.Arquivos.push_back(f);
    if (Erro err = a.fila.Salvar(e)) {
      std::fprintf(stderr, "fila: %s\n", err.Texto().c_str());
      return 1;
    }
  }

  auto inicio = std::chrono::steady_clock::now();
  auto [aceitos, err] = a.EnviarPendentes(Contexto::Fundo());
  double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();

  s.stop();
  servidor.join();
  fs::remove_all(modelo);

  if (err || aceitos != envios) {
    std::fprintf(stderr, "rodada: %d de %d aceitos; %s\n", aceitos, envios, err.Texto().c_str());
    return 1;
  }
  std::printf("%d envios de %lld bytes em %.2f s: %.1f envios/s (%d pedidos HTTPS)\n", envios,
              static_cast<long long>(kTamanhoArquivo), segundos, envios / segundos, cont.pedidos.load());
  std::printf("conexões TLS aceitas pelo servidor: %zu (sessões retomadas: %d)\n", cont.portas.size(), cont.retomadas);
  return 0;
}
