// A tarefa agendada do Windows: definição byte a byte, escapes, UTF-16 e as chamadas ao
// schtasks (um falso no caminho de busca), em qualquer sistema.
#include <gtest/gtest.h>

#include <cstdlib>

#include "estacao/host/servico.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/host/apoio_servico.h"

namespace estacao {
namespace {

using teste::LerTudo;
using teste::PastaTemporaria;

// Locates reference files from QUELVO_FONTE, or from "../.." relative to the working directory
// when that variable is unset.
std::string Fonte(const std::string& relativo) {
  const char* fonte = std::getenv("QUELVO_FONTE");
  return std::string(fonte ? fonte : "../..") + "/" + relativo;
}

// The program and config paths contain '&', '\'' and '<', so the reference file also checks
// escaping.
TEST(TarefaWindows, DefinicaoIgualAoArquivoFeitoAMao) {
  std::string esperado = LerTudo(Fonte("testes/host/dados/tarefa-estacao.txt"));
  ASSERT_FALSE(esperado.empty()) << "sem o arquivo de referência (QUELVO_FONTE aponta para a raiz do projeto?)";
  const std::string programa = "/opt/Quelvo & Cia/bin/quelvo-estacao";
  const std::string config = "/etc/quelvo/d'água <1>/estacao.json";
  EXPECT_EQ(TarefaWindows(programa, config, "", false), esperado);
  // O usuário e o início imediato não mudam a definição.
  EXPECT_EQ(TarefaWindows(programa, config, "operador", true), esperado);
}

// The five XML specials become entities. Tab, LF and CR become hex character references. Forbidden
// control characters, U+FFFE and invalid bytes become U+FFFD; a three-byte encoded surrogate
// yields three replacements. DEL and valid UTF-8, including a four-byte emoji, pass unchanged.
TEST(TarefaWindows, TabelaDeEscapes) {
  struct Caso {
    std::string entrada, saida;
  } casos[] = {
      {"\"", "&#34;"},
      {"'", "&#39;"},
      {"&", "&amp;"},
      {"<", "&lt;"},
      {">", "&gt;"},
      {"\t", "&#x9;"},
      {"\n", "&#xA;"},
      {"\r", "&#xD;"},
      {"\x01", "\xEF\xBF\xBD"},            // controle que o XML não aceita
      {"\x7F", "\x7F"},                    // DEL é aceito pelo XML
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},    // U+FFFE
      {"\xFF", "\xEF\xBF\xBD"},            // byte fora do UTF-8
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // metade de par substituto
      {"C:\\Program Files\\ação 😀", "C:\\Program Files\\ação 😀"},
      {"a&b'c\"d", "a&amp;b&#39;c&#34;d"},
  };
  for (const Caso& c : casos) EXPECT_EQ(escaparXML(c.entrada), c.saida) << c.entrada;
}

// The output always starts with the FF FE mark, even for empty input. Each unit is little-endian:
// '€' U+20AC becomes AC 20, and U+1F600 becomes the pair D83D DE00, written 3D D8 00 DE. An
// invalid byte becomes U+FFFD, written FD FF.
TEST(TarefaWindows, UTF16ComMarcaParesSubstitutosEInvalidos) {
  using namespace std::string_literals;
  EXPECT_EQ(utf16LE(""), "\xFF\xFE");
  EXPECT_EQ(utf16LE("<a"), "\xFF\xFE<\0a\0"s);
  EXPECT_EQ(utf16LE("ç€"), "\xFF\xFE\xE7\0\xAC\x20"s);
  EXPECT_EQ(utf16LE("😀"), "\xFF\xFE\x3D\xD8\x00\xDE"s);  // U+1F600
  EXPECT_EQ(utf16LE("a\xFFz"), "\xFF\xFE" "a\0\xFD\xFFz\0"s);
}

class InstalarTarefa : public ::testing::Test {
 protected:
  // An empty config selects the fixture's config_.
  Resultado<std::string> Instalar(bool semIniciar, const std::string& config = "") {
    return InstalarServico(Anfitriao::Windows, programa_, config.empty() ? config_ : config, "", semIniciar, dados_);
  }
  // The expected /Create call points /XML at the definition file in dados_; /F lets a second
  // install replace the task.
  std::string Criar() const {
    return "schtasks|/Create|/TN|\\Quelvo\\EstacaoDigitalizacao|/XML|" + dados_ + "/tarefa-estacao.xml|/F\n";
  }

  PastaTemporaria t_;
  teste::PlataformaTeste p_;
  teste::ProgramasFalsos falsos_{t_, {"schtasks"}};
  std::string programa_ = t_.Caminho("Quelvo/quelvo-estacao.exe");
  std::string config_ = t_.Caminho("dados/estacao.json");
  std::string dados_ = t_.Caminho("dados");
  const std::string executar_ = "schtasks|/Run|/TN|\\Quelvo\\EstacaoDigitalizacao\n";
};

// The file has mode 0600, starts with the mark and '<' in UTF-16LE, and /Run follows /Create.
TEST_F(InstalarTarefa, RegistraIniciaEDeixaADefinicao) {
  auto r = Instalar(false);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(*r, "tarefa agendada \\Quelvo\\EstacaoDigitalizacao (inicia com o Windows, como SYSTEM)");
  EXPECT_EQ(falsos_.Chamadas(), Criar() + executar_);
  std::string arquivo = dados_ + "/tarefa-estacao.xml";
  EXPECT_EQ(teste::Modo(arquivo), 0600u);
  std::string bytes = LerTudo(arquivo);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
  EXPECT_EQ(bytes, utf16LE(TarefaWindows(programa_, config_, "", false)));
}

TEST_F(InstalarTarefa, SemIniciarSoRegistra) {
  ASSERT_TRUE(Instalar(true));
  EXPECT_EQ(falsos_.Chamadas(), Criar());
}

// The old 100000-byte file is longer than the new definition. An exact match therefore shows that
// the file is truncated and not just overwritten at the start. semIniciar means no /Run.
TEST_F(InstalarTarefa, SegundaInstalacaoReescreveADefinicao) {
  t_.Gravar("dados/tarefa-estacao.xml", std::string(100000, 'x'));
  ASSERT_TRUE(Instalar(true));
  ASSERT_TRUE(Instalar(true, t_.Caminho("outra.json")));
  EXPECT_EQ(LerTudo(dados_ + "/tarefa-estacao.xml"), utf16LE(TarefaWindows(programa_, t_.Caminho("outra.json"), "", true)));
  EXPECT_EQ(falsos_.Chamadas(), Criar() + Criar());
}

TEST_F(InstalarTarefa, CaminhosRelativosViramAbsolutos) {
  teste::PastaAtual aqui(t_.Dir());
  auto r = InstalarServico(Anfitriao::Windows, "Quelvo/./quelvo-estacao.exe", "x/../dados/estacao.json", "", true,
                           dados_);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(LerTudo(dados_ + "/tarefa-estacao.xml"), utf16LE(TarefaWindows(programa_, config_, "", true)));
}

// An empty program path falls back to the running executable, as reported by the platform.
TEST_F(InstalarTarefa, SemProgramaUsaOProprioExecutavel) {
  ASSERT_TRUE(InstalarServico(Anfitriao::Windows, "", config_, "", true, dados_));
  auto proprio = plataforma::Atual().CaminhoPrograma();
  ASSERT_TRUE(proprio);
  EXPECT_EQ(LerTudo(dados_ + "/tarefa-estacao.xml"), utf16LE(TarefaWindows(*proprio, config_, "", true)));
}

// When /Create fails, there is no /Run, the hint asks for administrator rights, and the written
// XML stays.
TEST_F(InstalarTarefa, FalhaNoRegistroPedeAdministrador) {
  falsos_.Falhar("/Create", 1);
  auto r = Instalar(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "schtasks /Create /TN \\Quelvo\\EstacaoDigitalizacao /XML " + dados_ +
                                   "/tarefa-estacao.xml /F: exit status 1: saída padrão  \nsaída de erro "
                                   "(rode o PowerShell como administrador)");
  EXPECT_EQ(falsos_.Chamadas(), Criar());  // não tenta iniciar
  EXPECT_TRUE(teste::Existe(dados_ + "/tarefa-estacao.xml"));  // nada é desfeito
}

// A /Run failure passes its exit status through, with no hint added.
TEST_F(InstalarTarefa, FalhaAoIniciarSemConselho) {
  falsos_.Falhar("/Run", 5);
  auto r = Instalar(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(),
            "schtasks /Run /TN \\Quelvo\\EstacaoDigitalizacao: exit status 5: saída padrão  \nsaída de erro");
  EXPECT_EQ(falsos_.Chamadas(), Criar() + executar_);
}

// A mkdir under a regular file and an open failure injected through p_.criar keep their system
// text. Both fail before schtasks is called.
TEST_F(InstalarTarefa, FalhasDoSistemaSaemComoVieram) {
  t_.Gravar("arquivo", "x");
  auto r = InstalarServico(Anfitriao::Windows, programa_, config_, "", false, t_.Caminho("arquivo/dados"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "mkdir " + t_.Caminho("arquivo") + ": not a directory");

  p_.criar = [](const std::string& c) { return teste::ErroSistema("open", c, "disco cheio"); };
  r = Instalar(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Texto(), "open " + dados_ + "/tarefa-estacao.xml: disco cheio");
  EXPECT_EQ(falsos_.Chamadas(), "");
}

}  // namespace
}  // namespace estacao
