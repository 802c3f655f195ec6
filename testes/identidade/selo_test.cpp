// O selo do Linux e a chave selada em PEM.
#include <gtest/gtest.h>

#include "estacao/identidade/chave.h"
#include "estacao/identidade/pem.h"
#include "plataforma/posix/selo_posix.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using plataforma::posix::AbrirSelado;
using plataforma::posix::FontesSelo;
using plataforma::posix::Selar;
using teste::LerTudo;
using teste::Modo;
using teste::PastaTemporaria;

const std::string kEntropia = "quelvo-estacao-chave-v1";
const std::string kDER = std::string("\x30\x77\x02\x01\x01\x04\x20", 7) + std::string(32, '\x5a') + "resto";

class Selo : public ::testing::Test {
 protected:
  PastaTemporaria t;
  FontesSelo f{t.Caminho("Quelvo/segredo-da-maquina"), t.Gravar("machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n")};
};

TEST_F(Selo, IdaEVoltaDevolveOsMesmosBytesECriaOSegredoUmaVez) {
  auto selado = Selar(kDER, kEntropia, f);
  ASSERT_TRUE(selado) << selado.error().Texto();
  EXPECT_EQ(selado->size(), 1 + 12 + kDER.size() + 16);
  EXPECT_EQ((*selado)[0], '\x01');
  EXPECT_EQ(selado->find(std::string(32, '\x5a')), std::string::npos);
  auto aberto = AbrirSelado(*selado, kEntropia, f);
  ASSERT_TRUE(aberto) << aberto.error().Texto();
  EXPECT_EQ(*aberto, kDER);

  EXPECT_EQ(Modo(f.Segredo), 0600u);
  EXPECT_EQ(Modo(t.Caminho("Quelvo")), 0700u);
  std::string segredo = LerTudo(f.Segredo);
  EXPECT_EQ(segredo.size(), 32u);
  // Selar de novo não troca o segredo, e cada selo tem seu nonce.
  auto outro = Selar(kDER, kEntropia, f);
  ASSERT_TRUE(outro);
  EXPECT_NE(*outro, *selado);
  EXPECT_EQ(LerTudo(f.Segredo), segredo);
  EXPECT_EQ(std::filesystem::directory_entry(t.Caminho("Quelvo")).exists() &&
                std::distance(std::filesystem::directory_iterator(t.Caminho("Quelvo")), {}) == 1,
            true)
      << "nenhum temporário fica na pasta";
}

TEST_F(Selo, NaoAbreComOutraMaquinaNemComBlocoMexido) {
  auto selado = Selar(kDER, kEntropia, f);
  ASSERT_TRUE(selado);
  std::string virado = *selado;
  virado[20] ^= 1;
  std::string etiquetaVirada = *selado;
  etiquetaVirada.back() ^= 0x80;
  std::string outraVersao = *selado;
  outraVersao[0] = 2;

  PastaTemporaria outra;
  FontesSelo outroSegredo{outra.Gravar("segredo", std::string(32, 'x')), f.MachineID};
  FontesSelo outroID{f.Segredo, outra.Gravar("machine-id", "00000000000000000000000000000000\n")};
  FontesSelo semID{f.Segredo, outra.Caminho("nao-existe")};

  struct Caso {
    const char* nome;
    std::string bloco, entropia;
    FontesSelo fontes;
    std::string erro;
  } casos[] = {
      {"outro segredo", *selado, kEntropia, outroSegredo, "o bloco selado não confere"},
      {"outro machine-id", *selado, kEntropia, outroID, "o bloco selado não confere"},
      {"sem machine-id", *selado, kEntropia, semID, "o bloco selado não confere"},
      {"outra entropia", *selado, "quelvo-estacao-chave-v2", f, "o bloco selado não confere"},
      {"byte virado", virado, kEntropia, f, "o bloco selado não confere"},
      {"etiqueta virada", etiquetaVirada, kEntropia, f, "o bloco selado não confere"},
      {"cortado", selado->substr(0, selado->size() - 1), kEntropia, f, "o bloco selado não confere"},
      {"curto demais", selado->substr(0, 28), kEntropia, f, "bloco selado curto demais"},
      {"outra versão", outraVersao, kEntropia, f, "versão do bloco selado desconhecida: 2"},
  };
  for (const Caso& c : casos) {
    auto r = AbrirSelado(c.bloco, c.entropia, c.fontes);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_TRUE(r.error().Texto().starts_with("abrir selado: " + c.erro)) << c.nome << ": " << r.error().Texto();
  }
}

TEST_F(Selo, SemOSegredoNaoAbreENaoCria) {
  auto selado = Selar(kDER, kEntropia, f);
  ASSERT_TRUE(selado);
  std::filesystem::remove(f.Segredo);
  auto r = AbrirSelado(*selado, kEntropia, f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "abrir selado: open " + f.Segredo + ": no such file or directory");
  EXPECT_FALSE(teste::Existe(f.Segredo));

  // Um segredo danificado também não abre, e o selo não o sobrescreve.
  t.Gravar("Quelvo/segredo-da-maquina", "curto");
  auto s = Selar(kDER, kEntropia, f);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Texto(), "selar: segredo da máquina " + f.Segredo + " danificado: 5 bytes em vez de 32");
  EXPECT_EQ(LerTudo(f.Segredo), "curto");
}

// A chave selada pela plataforma do sistema, com o segredo numa pasta do teste.
class ChaveSelada : public ::testing::Test {
 protected:
  PastaTemporaria t;
  teste::PlataformaTeste p;
  void SetUp() override { p.ambiente["ProgramData"] = t.Dir(); }
};

TEST_F(ChaveSelada, PEMTemUmBlocoDoTipoProprioSemCabecalhosEVolta) {
  auto pem = protegerChave(kDER);
  ASSERT_TRUE(pem) << pem.error().Texto();
  EXPECT_TRUE(teste::Existe(t.Caminho("Quelvo/segredo-da-maquina")));
  EXPECT_TRUE(pem->starts_with("-----BEGIN QUELVO DPAPI EC PRIVATE KEY-----\n")) << *pem;
  EXPECT_TRUE(pem->ends_with("-----END QUELVO DPAPI EC PRIVATE KEY-----\n"));
  EXPECT_EQ(pem->find(':'), std::string::npos) << "sem cabeçalhos";
  auto blocos = BlocosPEM(*pem);
  ASSERT_EQ(blocos.size(), 1u);
  // Linhas de 64 caracteres no base 64.
  size_t linha = pem->find('\n') + 1;
  EXPECT_EQ(pem->find('\n', linha) - linha, 64u);
  auto der = abrirChave(*pem);
  ASSERT_TRUE(der) << der.error().Texto();
  EXPECT_EQ(*der, kDER);
}

TEST_F(ChaveSelada, FormasDoArquivoDaChave) {
  auto selada = protegerChave(kDER);
  ASSERT_TRUE(selada);
  auto clara = CodificarPEM("EC PRIVATE KEY", "DER-CLARO");
  auto pkcs8 = CodificarPEM("PRIVATE KEY", "x");
  ASSERT_TRUE(clara && pkcs8);
  struct Caso {
    const char* nome;
    std::string texto;
    std::optional<std::string> der;
    std::string erro;
  } casos[] = {
      {"chave clara", *clara, "DER-CLARO", ""},
      {"texto antes do bloco", "lixo\n" + *clara, "DER-CLARO", ""},
      {"dois blocos: só o primeiro", *clara + *selada, "DER-CLARO", ""},
      {"selada e depois clara", *selada + *clara, kDER, ""},
      {"vazio", "", std::nullopt, "arquivo da chave ilegível"},
      {"sem bloco", "não é PEM\n", std::nullopt, "arquivo da chave ilegível"},
      {"tipo desconhecido", *pkcs8, std::nullopt, "tipo de chave desconhecido: PRIVATE KEY"},
  };
  for (const Caso& c : casos) {
    auto r = abrirChave(c.texto);
    if (c.der) {
      ASSERT_TRUE(r) << c.nome << ": " << r.error().Texto();
      EXPECT_EQ(*r, *c.der) << c.nome;
    } else {
      ASSERT_FALSE(r) << c.nome;
      EXPECT_EQ(r.error().Texto(), c.erro) << c.nome;
    }
  }
}

TEST_F(ChaveSelada, FalhaAoCriarOSegredoNaoSela) {
  p.criarPastas = [](const std::string& c) { return teste::ErroSistema("mkdir", c, "no space left on device"); };
  auto r = protegerChave(kDER);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "selar: mkdir " + t.Caminho("Quelvo") + ": no space left on device");
}

}  // namespace
}  // namespace estacao
