// A credencial gravada e carregada de volta com certificados de verdade, a restrição da
// pasta e o sujeito do certificado em texto.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include "estacao/identidade/chave.h"
#include "estacao/identidade/credencial.h"
#include "estacao/identidade/pem.h"
#include "estacao/identidade/sujeito.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/identidade/apoio_identidade.h"

namespace estacao {
namespace {

using teste::LerTudo;
using teste::Modo;
using teste::PastaTemporaria;

// Troca a restrição da pasta enquanto existe.
struct RestricaoTrocada {
  explicit RestricaoTrocada(std::function<Erro(const std::string&)> f) : antes(restringirPastaCredencial) {
    restringirPastaCredencial = std::move(f);
  }
  ~RestricaoTrocada() { restringirPastaCredencial = antes; }
  std::function<Erro(const std::string&)> antes;
};

class CredencialGravada : public ::testing::Test {
 protected:
  PastaTemporaria t;
  teste::PlataformaTeste p;
  teste::Identidade ca = teste::NovaCA("CA de teste");
  std::shared_ptr<EVP_PKEY> chave{EVP_EC_gen("P-256"), EVP_PKEY_free};
  Config cfg;
  std::string pasta;

  void SetUp() override {
    p.ambiente["ProgramData"] = t.Caminho("programdata");
    cfg.DirDados = t.Caminho("dados");
    pasta = cfg.dirCredencial();
  }
  std::string Cert(long validade = 86400) { return teste::EmitirParaChave(ca, chave.get(), "estacao-01", validade); }
};

TEST_F(CredencialGravada, GravaFechadaECarregaCadeiaChaveECAs) {
  auto inter = teste::Intermediaria(ca, "Intermediária");
  std::string folha = teste::EmitirParaChave(inter, chave.get(), "estacao-01", 86400);
  ASSERT_FALSE(gravarCredencial(pasta, "lixo antes\n" + folha + inter.CertPEM, ca.CertPEM, chave.get()));

  EXPECT_EQ(Modo(pasta), 0700u);
  for (const char* nome : {kArquivoCertificado, kArquivoCA, kArquivoChave})
    EXPECT_EQ(Modo(pasta + "/" + nome), 0600u) << nome;
  EXPECT_EQ(LerTudo(pasta + "/estacao.crt"), "lixo antes\n" + folha + inter.CertPEM) << "gravado como veio";
  EXPECT_EQ(LerTudo(pasta + "/ca.crt"), ca.CertPEM);
  EXPECT_TRUE(LerTudo(pasta + "/estacao.key").starts_with("-----BEGIN QUELVO DPAPI EC PRIVATE KEY-----\n"));

  auto c = CarregarCredencial(cfg);
  ASSERT_TRUE(c) << c.error().Texto();
  EXPECT_EQ(SujeitoRFC4514(c->Certificado.get()), "CN=estacao-01");
  EXPECT_EQ(c->TLS.CadeiaDER.size(), 2u);
  EXPECT_EQ(X509_cmp(c->TLS.Folha.get(), c->Certificado.get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(c->TLS.Chave.get(), chave.get()), 1);
  ASSERT_EQ(c->CAs.size(), 1u);
  EXPECT_EQ(X509_cmp(LerCertificadoDER(c->CAs[0])->get(), ca.Cert.get()), 0);
  EXPECT_TRUE(c->ClienteHTTP(std::chrono::seconds(600)));
}

TEST_F(CredencialGravada, CASemConteudoMantemAAnteriorECAsSemPEMNaoAtrapalham) {
  ASSERT_FALSE(gravarCredencial(pasta, Cert(), ca.CertPEM, chave.get()));
  ASSERT_FALSE(gravarCredencial(pasta, Cert(), "", chave.get()));
  EXPECT_EQ(LerTudo(pasta + "/ca.crt"), ca.CertPEM);
  t.Gravar("dados/credencial/ca.crt", "texto sem blocos PEM");
  auto c = CarregarCredencial(cfg);
  ASSERT_TRUE(c) << c.error().Texto();
  EXPECT_TRUE(c->CAs.empty());
  std::filesystem::remove(pasta + "/ca.crt");
  EXPECT_TRUE(CarregarCredencial(cfg)) << "sem ca.crt ficam só as raízes do sistema";
}

TEST_F(CredencialGravada, FalhasAntesDeGravarNaoDeixamNada) {
  {
    RestricaoTrocada r([](const std::string&) { return NovoErro("icacls: exit status 5: Acesso negado."); });
    Erro e = gravarCredencial(pasta, Cert(), ca.CertPEM, chave.get());
    EXPECT_EQ(e.Texto(), "não consegui restringir o acesso à pasta da credencial: icacls: exit status 5: Acesso negado.");
  }
  // Selo impossível: o segredo da máquina não pode ser criado.
  p.ambiente["ProgramData"] = t.Gravar("arquivo-comum", "x");
  Erro e = gravarCredencial(pasta, Cert(), ca.CertPEM, chave.get());
  EXPECT_TRUE(e.Texto().starts_with("não consegui proteger a chave privada: selar: ")) << e.Texto();
  EXPECT_TRUE(std::filesystem::is_empty(pasta));

  p.criarPastas = [](const std::string& c) { return teste::ErroSistema("mkdir", c, "no space left on device"); };
  EXPECT_EQ(gravarCredencial(t.Caminho("outra"), Cert(), "", chave.get()).Texto(),
            "mkdir " + t.Caminho("outra") + ": no space left on device");
}

TEST_F(CredencialGravada, ChaveClaraCarregaEDanificadaDizQueSoAbreNestaMaquina) {
  ASSERT_FALSE(gravarCredencial(pasta, Cert(), "", chave.get()));
  std::string selada = LerTudo(pasta + "/estacao.key");

  // Chave em claro (SEC 1), aceita na leitura.
  int n = i2d_PrivateKey(chave.get(), nullptr);
  std::string der(static_cast<size_t>(n), '\0');
  auto* q = reinterpret_cast<unsigned char*>(der.data());
  i2d_PrivateKey(chave.get(), &q);
  t.Gravar("dados/credencial/estacao.key", *CodificarPEM("EC PRIVATE KEY", der));
  auto clara = CarregarCredencial(cfg);
  ASSERT_TRUE(clara) << clara.error().Texto();
  EXPECT_EQ(EVP_PKEY_eq(clara->TLS.Chave.get(), chave.get()), 1);

  // Selada noutra máquina (outro segredo).
  t.Gravar("dados/credencial/estacao.key", selada);
  t.Gravar("programdata/Quelvo/segredo-da-maquina", std::string(32, 'o'));
  auto outra = CarregarCredencial(cfg);
  ASSERT_FALSE(outra);
  EXPECT_TRUE(outra.error().Texto().starts_with(
      "não consegui abrir a chave privada (ela só abre nesta máquina): abrir selado: o bloco selado não confere"))
      << outra.error().Texto();

  // Aberta, mas não é uma chave EC.
  t.Gravar("dados/credencial/estacao.key", *CodificarPEM("EC PRIVATE KEY", "não é DER"));
  auto ruim = CarregarCredencial(cfg);
  ASSERT_FALSE(ruim);
  EXPECT_TRUE(ruim.error().Texto().starts_with("x509: failed to parse EC private key")) << ruim.error().Texto();
}

TEST_F(CredencialGravada, PrimeiroCertificado) {
  std::string cert = Cert();
  auto depoisDeOutroBloco = primeiroCertificado(*CodificarPEM("EC PARAMETERS", "x") + cert);
  ASSERT_TRUE(depoisDeOutroBloco);
  EXPECT_EQ(SujeitoRFC4514(depoisDeOutroBloco->get()), "CN=estacao-01");
  EXPECT_EQ(primeiroCertificado("sem PEM").error().Texto(), "nenhum CERTIFICATE no PEM");
  EXPECT_EQ(primeiroCertificado("").error().Texto(), "nenhum CERTIFICATE no PEM");
  EXPECT_FALSE(primeiroCertificado(*CodificarPEM("CERTIFICATE", "não é DER")));
  t.Gravar("dados/credencial/estacao.crt", *CodificarPEM("EC PARAMETERS", "x"));
  t.Gravar("dados/credencial/estacao.key", "");
  // A chave é lida antes; sem certificado, a carga para na chave ilegível.
  EXPECT_FALSE(CarregarCredencial(cfg));
}

TEST(RestringirPasta, IcaclsRecebeSeisArgumentosEExplicaAFalha) {
  EXPECT_EQ(argumentosIcacls("C:\\ProgramData\\Quelvo\\Estacao\\credencial"),
            (std::vector<std::string>{"C:\\ProgramData\\Quelvo\\Estacao\\credencial", "/inheritance:r", "/grant:r",
                                      "*S-1-5-18:(OI)(CI)F", "/grant:r", "*S-1-5-32-544:(OI)(CI)F"}));
  std::string programa;
  std::vector<std::string> args;
  auto rodar = [&](int status, std::string saida) {
    return [&, status, saida](const std::string& p, const std::vector<std::string>& a)
               -> Resultado<plataforma::Plataforma::Processo> {
      programa = p;
      args = a;
      return plataforma::Plataforma::Processo{status, saida};
    };
  };
  EXPECT_FALSE(restringirComIcacls("C:\\d", rodar(0, "processed 1 files")));
  EXPECT_EQ(programa, "icacls");
  EXPECT_EQ(args, argumentosIcacls("C:\\d"));
  EXPECT_EQ(restringirComIcacls("C:\\d", rodar(5, "Acesso negado.\r\n")).Texto(),
            "icacls: exit status 5: Acesso negado.\r\n");
  auto naoInicia = [](const std::string&, const std::vector<std::string>&) -> Resultado<plataforma::Plataforma::Processo> {
    return Falha(NovoErro("exec: \"icacls\": executable file not found in $PATH"));
  };
  EXPECT_EQ(restringirComIcacls("C:\\d", naoInicia).Texto(),
            "icacls: exec: \"icacls\": executable file not found in $PATH: ");
}

TEST(RestringirPasta, NoLinuxFechaAoDono) {
  PastaTemporaria t;
  std::filesystem::create_directories(t.Caminho("c"));
  std::filesystem::permissions(t.Caminho("c"), std::filesystem::perms(0755));
  EXPECT_FALSE(restringirPasta(t.Caminho("c")));
  EXPECT_EQ(Modo(t.Caminho("c")), 0700u);
}

// Sujeito com vários tipos, um RDN de dois valores, um tipo sem nome e valores a escapar.
TEST(Sujeito, FormaRFC4514) {
  X509_NAME* n = X509_NAME_new();
  auto add = [&](const char* tipo, const std::string& v, int set = 0) {
    X509_NAME_add_entry_by_txt(n, tipo, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(v.c_str()), -1, -1,
                               set);
  };
  add("C", "BR");
  add("ST", "São Paulo");
  add("L", " Campinas ");
  add("O", "Quelvo, Ltda.");
  add("OU", "estacao");
  add("OU", "#digitalizacao", -1);  // mesmo RDN do anterior
  add("2.5.4.97", "VATBR-1");      // organizationIdentifier: sem nome no Go
  add("serialNumber", "123");
  add("street", "Rua A+B");
  add("postalCode", "13000-000");
  add("CN", "estacao<01>;\"x\"\\");
  teste::Identidade ca = teste::NovaCA("CA");
  std::shared_ptr<EVP_PKEY> k(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::string pem = teste::EmitirParaChave(ca, k.get(), "", 86400, n);
  X509_NAME_free(n);
  auto cert = primeiroCertificado(pem);
  ASSERT_TRUE(cert);
  EXPECT_EQ(SujeitoRFC4514(cert->get()),
            "CN=estacao\\<01\\>\\;\\\"x\\\"\\\\,POSTALCODE=13000-000,STREET=Rua A\\+B,SERIALNUMBER=123,"
            "2.5.4.97=#0c0756415442522d31,OU=estacao+OU=\\#digitalizacao,O=Quelvo\\, Ltda.,"
            "L=\\ Campinas\\ ,ST=São Paulo,C=BR");
}

TEST(Sujeito, FimDaValidadeEmUTC) {
  teste::Identidade ca = teste::NovaCA("CA");
  std::shared_ptr<EVP_PKEY> k(EVP_EC_gen("P-256"), EVP_PKEY_free);
  auto cert = primeiroCertificado(teste::EmitirParaChave(ca, k.get(), "x", 0));
  ASSERT_TRUE(cert);
  ASN1_TIME_set_string(X509_getm_notAfter(cert->get()), "20300305140709Z");
  EXPECT_EQ(FormatarRFC3339(FimValidade(cert->get())), "2030-03-05T14:07:09Z");
  ASN1_TIME_set_string(X509_getm_notAfter(cert->get()), "99991231235959Z");
  EXPECT_EQ(FormatarRFC3339(FimValidade(cert->get())), "9999-12-31T23:59:59Z");
}

}  // namespace
}  // namespace estacao
