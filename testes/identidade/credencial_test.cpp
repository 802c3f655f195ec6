#include "estacao/identidade/credencial.h"

#include <gtest/gtest.h>

#include "plataforma/plataforma.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using teste::Existe;
using teste::PastaTemporaria;

TEST(Credencial, AtivadaDependeSoDoCertificado) {
  PastaTemporaria t;
  Config cfg;
  cfg.DirDados = t.Dir();
  EXPECT_FALSE(Ativada(cfg));
  t.Gravar("credencial/estacao.key", "chave");
  t.Gravar("credencial/ca.crt", "ca");
  EXPECT_FALSE(Ativada(cfg));
  t.Gravar("credencial/estacao.crt", "");
  EXPECT_TRUE(Ativada(cfg));
}

TEST(Credencial, CarregarDizOQueFalta) {
  PastaTemporaria t;
  Config cfg;
  cfg.DirDados = t.Dir();
  std::string crt = t.Caminho("credencial/estacao.crt");
  std::string key = t.Caminho("credencial/estacao.key");

  auto semNada = CarregarCredencial(cfg);
  ASSERT_FALSE(semNada);
  EXPECT_EQ(semNada.error().Texto(),
            "estação não ativada (rode `quelvo-estacao ativar`): open " + crt + ": no such file or directory");
  EXPECT_TRUE(semNada.error().Eh(plataforma::ErrNaoExiste));

  t.Gravar("credencial/estacao.crt", "-----BEGIN CERTIFICATE-----\n");
  auto semChave = CarregarCredencial(cfg);
  ASSERT_FALSE(semChave);
  EXPECT_EQ(semChave.error().Texto(), "open " + key + ": no such file or directory");

  t.Gravar("credencial/estacao.key", "-----BEGIN QUELVO DPAPI EC PRIVATE KEY-----\n");
  auto chaveRuim = CarregarCredencial(cfg);
  ASSERT_FALSE(chaveRuim);
  EXPECT_EQ(chaveRuim.error().Texto(),
            "não consegui abrir a chave privada (ela só abre nesta máquina): arquivo da chave ilegível");
}

TEST(Credencial, ApagarTiraChaveECertificadoEDeixaOResto) {
  PastaTemporaria t;
  Config cfg;
  cfg.DirDados = t.Caminho("dados");
  EXPECT_FALSE(ApagarCredencial(cfg)) << "nunca ativada não é erro";

  t.Gravar("dados/credencial/estacao.crt", "c");
  t.Gravar("dados/credencial/estacao.key", "k");
  t.Gravar("dados/credencial/ca.crt", "ca");
  std::vector<std::string> removidos;
  teste::PlataformaTeste p;
  p.remover = [&](const std::string& c) {
    removidos.push_back(c);
    return Erro();
  };
  EXPECT_FALSE(ApagarCredencial(cfg));
  EXPECT_EQ(removidos, (std::vector<std::string>{t.Caminho("dados/credencial/estacao.key"),
                                                 t.Caminho("dados/credencial/estacao.crt")}));
  EXPECT_FALSE(Ativada(cfg));
  EXPECT_TRUE(Existe(t.Caminho("dados/credencial/ca.crt")));
}

TEST(Credencial, ApagarTentaOsDoisEJuntaOsErros) {
  PastaTemporaria t;
  Config cfg;
  cfg.DirDados = t.Dir();
  t.Gravar("credencial/estacao.crt", "c");
  t.Gravar("credencial/estacao.key", "k");
  teste::PlataformaTeste p;
  p.remover = [](const std::string& c) { return teste::ErroSistema("remove", c, "permission denied"); };
  EXPECT_EQ(ApagarCredencial(cfg).Texto(), "remove " + t.Caminho("credencial/estacao.key") +
                                               ": permission denied\nremove " +
                                               t.Caminho("credencial/estacao.crt") + ": permission denied");
  // Só a chave some; o certificado que falta remover continua contando como ativada.
  p.remover = [&](const std::string& c) {
    return c.ends_with(".crt") ? teste::ErroSistema("remove", c, "permission denied") : Erro();
  };
  EXPECT_EQ(ApagarCredencial(cfg).Texto(), "remove " + t.Caminho("credencial/estacao.crt") + ": permission denied");
  EXPECT_FALSE(Existe(t.Caminho("credencial/estacao.key")));
  EXPECT_TRUE(Ativada(cfg));
}

}  // namespace
}  // namespace estacao
