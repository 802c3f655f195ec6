// Ativação e TLS mútuo: códigos de uso único, CSR conferido, certificado de cliente
// exigido e conferido, revogação pelo heartbeat.
#include <openssl/x509.h>

#include "apoio.h"
#include "testes/api/certificados.h"
#include "estacao/api/connect.h"

namespace apilocal::teste {
namespace {

using estacao::CodigoConnect;
using estacao::Contexto;

CodigoConnect CodigoDe(const estacao::Erro& e) {
  auto c = e.Como<estacao::ErroConnect>();
  return c ? c->Codigo() : CodigoConnect::Unknown;
}

TEST(Ativacao, EmiteCertificadoDeClienteDaCAParaOCSR) {
  APILocal api;
  CSR csr = NovoCSR("maquina-teste");
  auto r = api.Ativar(api.Codigo(), csr.DER);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->estacao_codigo(), "EST-0001");
  EXPECT_EQ(r->tenant_id(), "tenant-local");
  EXPECT_EQ(r->unidade_codigo(), "UN-LOCAL");
  EXPECT_EQ(r->api_url(), api.S().URLAPI());
  EXPECT_EQ(r->ca_pem(), api.CA());
  auto cert = LerCertificadoPEM(r->certificado_pem());
  ASSERT_TRUE(cert);
  // Para a chave da estação, emitido pela CA local.
  EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert.get()), csr.Chave.get()), 1);
  auto ca = LerCertificadoPEM(api.CA());
  EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(ca.get())), 1);
  char cn[64] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert.get()), NID_commonName, cn, sizeof cn);
  EXPECT_STREQ(cn, "EST-0001");
}

TEST(Ativacao, Recusas) {
  APILocal api;
  std::string usado = api.Codigo();
  ASSERT_TRUE(api.Ativar(usado, NovoCSR("maquina-teste").DER));

  CSR bom = NovoCSR("maquina-teste");
  std::string assinaturaRuim = bom.DER;
  assinaturaRuim.back() ^= 0x01;  // o último byte é da assinatura

  struct Caso {
    const char* nome;
    std::string codigo, csr, maquina;
    CodigoConnect esperado;
  } casos[] = {
      {"código errado", "NADA-NADA", bom.DER, "maquina-teste", CodigoConnect::PermissionDenied},
      {"código usado duas vezes", usado, bom.DER, "maquina-teste", CodigoConnect::PermissionDenied},
      {"código com caminho", "../estado", bom.DER, "maquina-teste", CodigoConnect::PermissionDenied},
      {"assinatura do CSR errada", api.Codigo(), assinaturaRuim, "maquina-teste", CodigoConnect::InvalidArgument},
      {"CSR que não é DER", api.Codigo(), "lixo", "maquina-teste", CodigoConnect::InvalidArgument},
      {"assunto com campo a mais", api.Codigo(), NovoCSR("maquina-teste", true).DER, "maquina-teste",
       CodigoConnect::InvalidArgument},
      {"CN diferente do nome da máquina", api.Codigo(), bom.DER, "outra", CodigoConnect::InvalidArgument},
  };
  for (const auto& c : casos) {
    auto r = api.Ativar(c.codigo, c.csr, c.maquina);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_EQ(CodigoDe(r.error()), c.esperado) << c.nome << ": " << r.error().Texto();
  }
  // Só a primeira ativação criou estação; um código gasto numa recusa não volta.
  EXPECT_EQ(api.S().N().estado->Estacoes().size(), 1u);
}

TEST(TLSMutuo, SemCertificadoOuComCertificadoAlheioNaoPassa) {
  APILocal api;
  auto boa = api.NovaEstacao();
  ASSERT_TRUE(api.Cliente(boa)->ObterConfig(Contexto::Fundo()));

  // Sem certificado: a API responde unauthenticated, que a estação tenta de novo.
  auto sem = api.Cliente("", "")->ConsultarItem(Contexto::Fundo(), "ABC-123");
  ASSERT_FALSE(sem);
  ASSERT_TRUE(Envio(sem.error()));
  EXPECT_FALSE(Envio(sem.error())->Definitivo);
  EXPECT_EQ(Envio(sem.error())->Codigo, "QLV-LOCAL-MTLS");

  // Outra CA: o aperto de mão não se completa.
  auto outra = estacao::teste::NovaCA("outra");
  auto alheio = estacao::teste::Emitir(outra, "EST-0001");
  EXPECT_FALSE(api.Cliente(alheio.CertPEM, alheio.ChavePEM)->ObterConfig(Contexto::Fundo()));

  // Da CA local, mas não de estação: o do próprio servidor (só para servidor).
  EXPECT_FALSE(api.Cliente(Ler(api.Pasta() + "/servidor.crt"), Ler(api.Pasta() + "/servidor.key"))
                   ->ConsultarItem(Contexto::Fundo(), "ABC-123"));

  // Nem o multipart passa sem certificado.
  pb::IniciarCapturaRequest req;
  req.set_item_codigo("ABC-123");
  req.set_chave_idempotencia("k");
  auto mp = api.Cliente("", "")->EnviarMultipart(Contexto::Fundo(), req, {});
  ASSERT_FALSE(mp);
  ASSERT_TRUE(Envio(mp.error()));
  EXPECT_EQ(Envio(mp.error())->Status, 401);
}

TEST(Revogacao, HeartbeatRespondeRevogadaEAsOutrasChamadasSaoRecusadas) {
  APILocal api;
  auto e = api.NovaEstacao();
  auto cli = api.Cliente(e);
  pb::HeartbeatEstacaoRequest hb;
  hb.set_versao_agente("0.1.0");
  hb.set_fila_pendente(3);
  hb.set_pasta_observada("/entrada");
  auto r = cli->Heartbeat(Contexto::Fundo(), hb);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_FALSE(r->revogada());
  auto est = api.S().N().estado->Estacoes();
  ASSERT_EQ(est.size(), 1u);
  EXPECT_EQ(est[0].FilaPendente, 3);
  EXPECT_EQ(est[0].PastaObservada, "/entrada");
  EXPECT_FALSE(est[0].UltimoContatoEm.empty());

  // A revogação é um arquivo na pasta: vale com o servidor no ar, como o comando faz.
  ASSERT_FALSE(api.S().N().estado->Revogar(e.Codigo));
  r = cli->Heartbeat(Contexto::Fundo(), hb);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_TRUE(r->revogada());
  auto c = cli->ConsultarItem(Contexto::Fundo(), "ABC-123");
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().Texto().find("revogada"), std::string::npos);
  EXPECT_TRUE(api.S().N().estado->Revogar("EST-9999"));
}

TEST(Configuracao, ObterConfigDevolveOQueAPastaConfigura) {
  APILocal api(R"json({"estacao": {"padrao_nome_arquivo": "(?P<codigo>X-\\d+)", "formatos": ["pdf"],
                  "limite_multipart_bytes": "1000", "intervalo_heartbeat_s": 7}})json");
  auto e = api.NovaEstacao();
  auto r = api.Cliente(e)->ObterConfig(Contexto::Fundo());
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->padrao_nome_arquivo(), "(?P<codigo>X-\\d+)");
  ASSERT_EQ(r->formatos_size(), 1);
  EXPECT_EQ(r->formatos(0), "pdf");
  EXPECT_EQ(r->limite_multipart_bytes(), 1000);
  EXPECT_EQ(r->intervalo_heartbeat_s(), 7);
  EXPECT_EQ(r->estacao().codigo(), e.Codigo);
}

}  // namespace
}  // namespace apilocal::teste
