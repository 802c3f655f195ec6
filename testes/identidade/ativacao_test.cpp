// Ativação contra um servidor HTTPS local que fala AtivarEstacao e assina o pedido com a CA
// de teste. O cliente próprio da ativação só confia nas raízes do sistema: SSL_CERT_FILE
// aponta para a CA de teste.
#include "estacao/identidade/ativacao.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <thread>

#include "estacao/identidade/credencial.h"
#include "estacao/identidade/sujeito.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/identidade/apoio_identidade.h"

namespace estacao {
namespace {

using teste::Existe;
using teste::LerTudo;
using teste::Modo;
using Resposta = teste::ServidorAtivacao::Resposta;
using ErroRPC = teste::ServidorAtivacao::ErroRPC;
namespace pbi = teste::pbi;

// srv keeps a reference to ca. ca is declared earlier, so it is destroyed after srv.
class Ativacao : public ::testing::Test {
 protected:
  teste::PastaTemporaria t;
  teste::PlataformaTeste p;
  teste::Identidade ca = teste::NovaCA("CA do tenant");
  teste::ServidorAtivacao srv{ca};
  // Read from the real system; the certificate CN and the nome_maquina field must equal it.
  std::string host = *plataforma::DoSistema().NomeMaquina();

  void SetUp() override {
    p.ambiente["ProgramData"] = t.Caminho("programdata");
    // The activation client trusts only the system roots, so this file, holding just the test CA,
    // is what lets it accept the local server. TearDown unsets the variable so later tests do not
    // inherit it.
    setenv("SSL_CERT_FILE", t.Gravar("raizes.pem", ca.CertPEM).c_str(), 1);
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  OpcoesAtivacao Opcoes() {
    OpcoesAtivacao op;
    // The trailing "//" and the padded lowercase code check normalization: the code "  r3w8-t5hb
    // \n" reaches the server as "R3W8-T5HB", and cfg->APIURL has no trailing slashes.
    op.APIURL = srv.URL() + "//";
    op.Codigo = "  r3w8-t5hb \n";
    op.CaminhoConfig = t.Caminho("dados/estacao.json");
    op.Cfg.DirDados = t.Caminho("dados");
    op.Cfg.PastaEntrada = "/srv/saida";
    op.Versao = "0.1.0";
    return op;
  }
  Resultado<Config> Rodar(const OpcoesAtivacao& op) { return Ativar(Contexto::Fundo(), op); }
};

TEST_F(Ativacao, PedidoCredencialEConfiguracao) {
  auto cfg = Rodar(Opcoes());
  ASSERT_TRUE(cfg) << cfg.error().Texto();

  auto pedidos = srv.Pedidos();
  ASSERT_EQ(pedidos.size(), 1u);
  const auto& pedido = pedidos[0];
  EXPECT_EQ(pedido.codigo_ativacao(), "R3W8-T5HB");
  EXPECT_EQ(pedido.sistema(), "linux");
  EXPECT_EQ(pedido.versao_agente(), "0.1.0");
  EXPECT_EQ(pedido.nome_maquina(), host);
  // O pedido é DER (não PEM), assinado pela chave que carrega, com OU e CN e nada mais.
  auto csr = teste::LerCSR(pedido.csr());
  ASSERT_TRUE(csr) << "CSR em DER";
  EXPECT_EQ(X509_REQ_verify(csr.get(), X509_REQ_get0_pubkey(csr.get())), 1);
  EXPECT_EQ(EVP_PKEY_get_base_id(X509_REQ_get0_pubkey(csr.get())), EVP_PKEY_EC);
  char curva[32] = {};
  EVP_PKEY_get_group_name(X509_REQ_get0_pubkey(csr.get()), curva, sizeof curva, nullptr);
  EXPECT_STREQ(curva, "prime256v1");
  EXPECT_EQ(X509_REQ_get_signature_nid(csr.get()), NID_ecdsa_with_SHA256);
  const X509_NAME* sujeito = X509_REQ_get_subject_name(csr.get());
  ASSERT_EQ(X509_NAME_entry_count(sujeito), 2);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(sujeito, 0))), NID_organizationalUnitName);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(sujeito, 1))), NID_commonName);
  // X509_REQ_get_extensions returns a new stack, which is why it is freed with pop_free.
  STACK_OF(X509_EXTENSION)* ext = X509_REQ_get_extensions(csr.get());
  EXPECT_EQ(sk_X509_EXTENSION_num(ext), 0);
  sk_X509_EXTENSION_pop_free(ext, X509_EXTENSION_free);

  EXPECT_EQ(cfg->APIURL, srv.URL());
  EXPECT_EQ(cfg->EstacaoCodigo, "EST-0042");
  EXPECT_EQ(cfg->TenantID, "tenant-7");
  EXPECT_EQ(cfg->UnidadeCodigo, "UN-01");
  EXPECT_EQ(cfg->PastaEntrada, "/srv/saida");
  auto salva = CarregarConfig(t.Caminho("dados/estacao.json"));
  ASSERT_TRUE(salva);
  EXPECT_EQ(*salva, *cfg);

  std::string pasta = t.Caminho("dados/credencial");
  // The credential folder is 0700 and each file inside it is 0600.
  EXPECT_EQ(Modo(pasta), 0700u);
  for (const char* nome : {"estacao.crt", "ca.crt", "estacao.key"}) EXPECT_EQ(Modo(pasta + "/" + nome), 0600u);
  EXPECT_EQ(LerTudo(pasta + "/ca.crt"), ca.CertPEM);
  auto c = CarregarCredencial(*cfg);
  ASSERT_TRUE(c) << c.error().Texto();
  // RFC 4514 lists the last RDN first, so a subject of OU then CN prints as "CN=...,OU=estacao".
  EXPECT_EQ(SujeitoRFC4514(c->Certificado.get()), "CN=" + host + ",OU=estacao");
  EXPECT_EQ(X509_check_private_key(c->Certificado.get(), c->TLS.Chave.get()), 1);
}

TEST_F(Ativacao, TratamentoDaResposta) {
  struct Caso {
    const char* nome;
    std::function<void(pbi::AtivarEstacaoResponse&)> mudar;
    std::function<void(OpcoesAtivacao&)> opcoes;
    std::function<void(const Config&)> conferir;
  } casos[] = {
      {"api_url da resposta sem barras", [](auto& r) { r.set_api_url("https://nova.exemplo//"); }, nullptr,
       [](const Config& c) { EXPECT_EQ(c.APIURL, "https://nova.exemplo"); }},
      {"api_url só de barras fica o usado", [](auto& r) { r.set_api_url("///"); }, nullptr,
       [&](const Config& c) { EXPECT_EQ(c.APIURL, srv.URL()); }},
      {"sem APIURL vale o da configuração", nullptr,
       [&](OpcoesAtivacao& o) {
         o.APIURL = "";
         o.Cfg.APIURL = srv.URL();
       },
       [&](const Config& c) { EXPECT_EQ(c.APIURL, srv.URL()); }},
      {"estacao_codigo vazio usa o CN", [](auto& r) { r.set_estacao_codigo(""); }, nullptr,
       [&](const Config& c) { EXPECT_EQ(c.EstacaoCodigo, host); }},
      {"tenant e unidade vazios", [](auto& r) {
         r.clear_tenant_id();
         r.clear_unidade_codigo();
       },
       [](OpcoesAtivacao& o) {
         o.Cfg.TenantID = "antigo";
         o.Cfg.UnidadeCodigo = "antiga";
       },
       [](const Config& c) { EXPECT_EQ(c.TenantID + c.UnidadeCodigo, ""); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Reassigned on each iteration and capturing c by reference, so the server answers with the
    // current case's change.
    srv.responder = [&](const pbi::AtivarEstacaoRequest& pedido) -> Resposta {
      auto r = srv.Padrao(pedido);
      if (c.mudar) c.mudar(r);
      return r;
    };
    OpcoesAtivacao op = Opcoes();
    if (c.opcoes) c.opcoes(op);
    auto cfg = Rodar(op);
    ASSERT_TRUE(cfg) << cfg.error().Texto();
    c.conferir(*cfg);
    EXPECT_EQ(*CarregarConfig(op.CaminhoConfig), *cfg);
  }
}

// An empty ca_pem leaves the existing ca.crt in place. An empty CaminhoConfig skips saving the
// config, but the key is still written.
TEST_F(Ativacao, SemCAMantemAAnteriorESemCaminhoNaoSalva) {
  t.Gravar("dados/credencial/ca.crt", "CA anterior");
  srv.responder = [&](const pbi::AtivarEstacaoRequest& pedido) -> Resposta {
    auto r = srv.Padrao(pedido);
    r.clear_ca_pem();
    return r;
  };
  OpcoesAtivacao op = Opcoes();
  op.CaminhoConfig = "";
  auto cfg = Rodar(op);
  ASSERT_TRUE(cfg) << cfg.error().Texto();
  EXPECT_EQ(LerTudo(t.Caminho("dados/credencial/ca.crt")), "CA anterior");
  EXPECT_FALSE(Existe(t.Caminho("dados/estacao.json")));
  EXPECT_TRUE(Existe(t.Caminho("dados/credencial/estacao.key")));
}

// An empty DirDados becomes ProgramData/Quelvo/Estacao. The saved config records that resolved
// folder.
TEST_F(Ativacao, SemPastaDeDadosUsaAPadrao) {
  OpcoesAtivacao op = Opcoes();
  op.Cfg.DirDados = "";
  auto cfg = Rodar(op);
  ASSERT_TRUE(cfg) << cfg.error().Texto();
  EXPECT_EQ(cfg->DirDados, t.Caminho("programdata/Quelvo/Estacao"));
  EXPECT_TRUE(Existe(t.Caminho("programdata/Quelvo/Estacao/credencial/estacao.crt")));
  EXPECT_EQ(CarregarConfig(op.CaminhoConfig)->DirDados, cfg->DirDados);
}

// No failure may leave the data folder. chegou is false when the request never reaches the server:
// a blank code, no address, or a closed port.
TEST_F(Ativacao, FalhasNaoDeixamNada) {
  teste::Identidade outraCA = teste::NovaCA("outra");
  std::shared_ptr<EVP_PKEY> outraChave(EVP_EC_gen("P-256"), EVP_PKEY_free);
  teste::PortaFechada fechada;
  auto resposta = [&](std::function<void(pbi::AtivarEstacaoResponse&)> f) {
    // Copies f because it is a parameter of the outer lambda and would dangle; srv is still
    // captured by reference.
    return [&, f](const pbi::AtivarEstacaoRequest& pedido) -> Resposta {
      auto r = srv.Padrao(pedido);
      f(r);
      return r;
    };
  };
  auto erro = [](int status, std::string codigo, std::string msg) {
    return [=](const pbi::AtivarEstacaoRequest&) -> Resposta { return ErroRPC{status, codigo, msg}; };
  };
  struct Caso {
    const char* nome;
    std::function<Resposta(const pbi::AtivarEstacaoRequest&)> responder;
    std::function<void(OpcoesAtivacao&)> opcoes;
    // Compared as a prefix with starts_with, so trailing details may vary.
    std::string erro;  // começo do texto
    bool chegou = true;
  } casos[] = {
      {"código em branco", nullptr, [](OpcoesAtivacao& o) { o.Codigo = " \t "; },
       "informe o código de ativação (--codigo), que o portal mostra ao cadastrar a estação", false},
      {"sem endereço", nullptr, [](OpcoesAtivacao& o) { o.APIURL = "///"; },
       "informe o endereço da API (--api)", false},
      {"recusada", erro(404, "not_found", "código de ativação expirado"), nullptr,
       "a API recusou a ativação: código de ativação expirado"},
      {"recusada sem mensagem", erro(403, "permission_denied", ""), nullptr, "a API recusou a ativação: "},
      {"unavailable", erro(503, "unavailable", "manutenção"), nullptr,
       "não consegui falar com " + srv.URL() + ": unavailable: manutenção"},
      {"unknown", erro(500, "unknown", "pane"), nullptr, "não consegui falar com " + srv.URL() + ": unknown: pane"},
      {"ninguém escuta", nullptr, [&](OpcoesAtivacao& o) { o.APIURL = fechada.URL(); },
       "não consegui falar com " + fechada.URL() + ": unavailable: ", false},
      {"resposta sem certificado", resposta([](auto& r) { r.clear_certificado_pem(); }), nullptr,
       "a API devolveu um certificado inválido: nenhum CERTIFICATE no PEM"},
      {"certificado ilegível",
       resposta([](auto& r) { r.set_certificado_pem("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"); }),
       nullptr, "a API devolveu um certificado inválido: x509"},
      {"certificado de outra chave",
       resposta([&](auto& r) { r.set_certificado_pem(teste::EmitirParaChave(outraCA, outraChave.get(), "x", 86400)); }),
       nullptr, "o certificado devolvido não corresponde à chave gerada nesta estação"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Counting before the call tells whether this case's request reached the server.
    size_t antes = srv.Pedidos().size();
    srv.responder = c.responder;
    OpcoesAtivacao op = Opcoes();
    if (c.opcoes) c.opcoes(op);
    auto cfg = Rodar(op);
    ASSERT_FALSE(cfg);
    EXPECT_TRUE(cfg.error().Texto().starts_with(c.erro)) << cfg.error().Texto();
    EXPECT_EQ(srv.Pedidos().size(), antes + (c.chegou ? 1 : 0));
    EXPECT_FALSE(Existe(t.Caminho("dados"))) << "nada gravado";
  }
}

// The server waits up to 500 × 10 ms = 5 s unless released. The 300 ms deadline expires first,
// which is reported as deadline_exceeded and not as a refusal. soltar then frees the server
// thread.
TEST_F(Ativacao, PrazoEsgotadoNaoEhRecusaDaAPI) {
  std::atomic<bool> soltar{false};
  srv.responder = [&](const pbi::AtivarEstacaoRequest& pedido) -> Resposta {
    for (int i = 0; i < 500 && !soltar; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return srv.Padrao(pedido);
  };
  auto [ctx, cancelar] = ComTempoLimite(Contexto::Fundo(), std::chrono::milliseconds(300));
  auto cfg = Ativar(ctx, Opcoes());
  soltar = true;
  cancelar();
  ASSERT_FALSE(cfg);
  EXPECT_TRUE(cfg.error().Texto().starts_with("não consegui falar com " + srv.URL() + ": deadline_exceeded"))
      << cfg.error().Texto();
  EXPECT_FALSE(Existe(t.Caminho("dados")));
}

// The config path sits under a regular file, so saving it fails. The credential written before
// that stays, and the file is left untouched.
TEST_F(Ativacao, ConfiguracaoQueNaoSalvaDeixaACredencialNova) {
  OpcoesAtivacao op = Opcoes();
  op.CaminhoConfig = t.Gravar("arquivo-comum", "x") + "/estacao.json";
  auto cfg = Rodar(op);
  ASSERT_FALSE(cfg);
  EXPECT_TRUE(Existe(t.Caminho("dados/credencial/estacao.key")));
  EXPECT_EQ(LerTudo(t.Caminho("arquivo-comum")), "x");
}

}  // namespace
}  // namespace estacao
