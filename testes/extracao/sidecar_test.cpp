#include <gtest/gtest.h>

#include "estacao/configuracao/remota.h"
#include "estacao/extracao/extrator.h"
#include "plataforma/plataforma.h"
#include "testes/extracao/pasta_teste.h"

namespace estacao {
namespace {

class Sidecar : public ::testing::Test {
 protected:
  std::shared_ptr<const Extrator> ext = NovoExtrator(Config{}, ConfigRemota{}).value();
  teste::PastaTeste pasta;

  // A leitura do sidecar gravado com esse nome e conteúdo, ou o texto do erro.
  std::string Ler(const std::string& nome, const std::string& dados) {
    auto l = ext->lerSidecar(pasta.Gravar(nome, dados));
    if (!l) return "erro: " + l.error().Texto();
    return l->Codigo + "|" + l->LidoDe + "|" + l->Operador + "|" + l->Software + "|" + l->Sidecar;
  }
};

TEST_F(Sidecar, Texto) {
  struct {
    std::string dados, esperado;
  } casos[] = {
      {"ABC-123\n", "ABC-123|informado|||"},
      {"item = abc-123\noperador = op1\n", "ABC-123|informado|op1||"},
      {"QUELVO|X|ABC-123", "ABC-123|informado|||"},
      {"\xEF\xBB\xBF" "ABC-123\r\n", "ABC-123|informado|||"},
      {"# comentário\n\n  ABC-123  \r\nSoftware_Captura = Scan Pro = 2\r\n", "ABC-123|informado||Scan Pro = 2|"},
      {"ABC-123\nitem = XYZ-999\n", "XYZ-999|informado|||"},  // a linha de chave substitui
      {"ABC-123\nXYZ-999\n", "ABC-123|informado|||"},         // vale a primeira linha solta
      {"item=XYZ-999\nABC-123\n", "XYZ-999|informado|||"},
      {"CODIGO = ABC-1\n ITEM_CODIGO= abc-123\nsoftware=s\noperador=o\noutra=x\n", "ABC-123|informado|o|s|"},
      {"item = \nABC-123\n", "ABC-123|informado|||"},  // chave vazia não trava a linha solta
      {"ABC-123\nitem =\n", "erro: o sidecar s.txt não traz um código de item válido (\"\")"},
      {"codigo=QUELVO|X|ABC-123\n",
       "erro: o sidecar s.txt não traz um código de item válido (\"codigo=QUELVO|X|ABC-123\")"},
      {"QUELVO|END|ABC-123\n", "erro: o sidecar s.txt não traz um código de item válido (\"QUELVO|END|ABC-123\")"},
      {"", "erro: o sidecar s.txt não traz um código de item válido (\"\")"},
      {"# só comentário\n", "erro: o sidecar s.txt não traz um código de item válido (\"\")"},
  };
  for (const auto& c : casos) EXPECT_EQ(Ler("s.txt", c.dados), c.esperado) << c.dados;
}

TEST_F(Sidecar, TextoParaNaLinhaLonga) {
  const std::string longa = "#" + std::string(65534, 'x');  // 65.535 bytes
  const std::string erroVazio = "erro: o sidecar s.txt não traz um código de item válido (\"\")";
  struct {
    std::string dados, esperado;
  } casos[] = {
      // 65.535 bytes mais "\n" cabem: a linha seguinte ainda é lida.
      {longa + "\nABC-123\n", "ABC-123|informado|||"},
      // Com "\r\n" passam do limite: para ali, valendo o que veio antes.
      {"ABC-123\noperador=o\n" + longa + "\r\noperador=p\n", "ABC-123|informado|o||"},
      {longa + "\r\nABC-123\n", erroVazio},
      {std::string(10 << 20, 'A') + "\nABC-123\n", erroVazio},  // uma linha de 10 MB
      {"operador=o\n" + std::string(65537, ' ') + "ABC-123", erroVazio},  // última linha, sem fim
  };
  for (const auto& c : casos) EXPECT_EQ(Ler("s.txt", c.dados), c.esperado) << c.dados.substr(0, 40);
}

TEST_F(Sidecar, JSON) {
  struct {
    std::string dados, esperado;
  } casos[] = {
      {R"({"item_codigo":"abc-123","software_captura":"Scan Pro"})", "ABC-123|informado||Scan Pro|"},
      {R"({"codigo":"ABC-123","item_codigo":"XYZ-999","operador":"op"})", "ABC-123|informado|op||"},
      {R"({"codigo":"","item_codigo":"XYZ-999"})", "XYZ-999|informado|||"},
      {R"({"CODIGO":"ABC-123","outra":[1,2]})", "ABC-123|informado|||"},
      {R"({"Codigo":"XYZ-999","codigo":"ABC-123"})", "ABC-123|informado|||"},  // a exata vence
      {R"({"codigo":"QUELVO|X|ABC-123"})", "ABC-123|informado|||"},
      {R"({"codigo":null,"item_codigo":"ABC-123"})", "ABC-123|informado|||"},
      {"null", "erro: o sidecar s.json não traz um código de item válido (\"\")"},
      {R"({"codigo":"ABC\u0000"})", "erro: o sidecar s.json não traz um código de item válido (\"ABC\\x00\")"},
      // Texto em ANSI dentro das aspas não invalida o sidecar: cada byte vira U+FFFD.
      {"{\"codigo\":\"ABC-123\",\"operador\":\"Jo\xe3o\"}", "ABC-123|informado|Jo\xEF\xBF\xBDo||"},
      {R"({"codigo":123})",
       "erro: sidecar s.json não é um JSON válido: json: cannot unmarshal number into field "
       "extracao.sidecarJSON.codigo of type string"},
      {R"(["ABC-123"])",
       "erro: sidecar s.json não é um JSON válido: json: cannot unmarshal array into value of type "
       "extracao.sidecarJSON"},
  };
  for (const auto& c : casos) EXPECT_EQ(Ler("s.json", c.dados), c.esperado) << c.dados;
}

TEST_F(Sidecar, JSONInvalido) {
  // A marca de ordem de bytes não é pulada na forma JSON.
  EXPECT_EQ(Ler("s.json", "\xEF\xBB\xBF{\"codigo\":\"ABC-123\"}"),
            "erro: sidecar s.json não é um JSON válido: invalid character 'ï' looking for beginning of value");
  // O resto do texto é o do leitor de JSON; basta que a falha seja esta.
  const std::string invalidos[] = {
      "ABC-123",
      "{\"codigo\":\"ABC-123\"} x",
      "{\"codigo\":",
      std::string(20000, '[') + std::string(20000, ']'),
      std::string("\x00\x01\x02garbage", 10),
      "{\xe3\"codigo\":\"ABC-123\"}",  // fora das aspas, o byte continua inválido
  };
  for (const auto& dados : invalidos) {
    auto r = Ler("S.JSON", dados);
    EXPECT_TRUE(r.starts_with("erro: sidecar S.JSON não é um JSON válido: ")) << r;
  }
  // Aninhamento fundo mas aceito pelo leitor: é só um valor que não é objeto.
  EXPECT_EQ(Ler("f.json", std::string(9000, '[') + std::string(9000, ']')),
            "erro: sidecar f.json não é um JSON válido: json: cannot unmarshal array into value of type "
            "extracao.sidecarJSON");
}

TEST_F(Sidecar, ConteudoHostilNaoDerruba) {
  std::string lixo;
  for (uint32_t i = 0; i < 300000; ++i) lixo += static_cast<char>(i * 7919u % 256);
  for (const char* nome : {"l.txt", "l.json", "l.bin"}) {
    auto r = ext->lerSidecar(pasta.Gravar(nome, lixo));
    EXPECT_FALSE(r.has_value()) << nome;
  }
  // Bytes fora do UTF-8: a mensagem os mostra escapados; em outras linhas não atrapalham.
  EXPECT_EQ(Ler("u.txt", "\xff\xfe\n# \xc3\n"),
            "erro: o sidecar u.txt não traz um código de item válido (\"\\xff\\xfe\")");
  EXPECT_EQ(Ler("v.txt", "operador=\xff\nABC-123\n"), "ABC-123|informado|\xff||");
}

TEST_F(Sidecar, LeituraQueFalhaVoltaComoEsta) {
  auto r = ext->lerSidecar(pasta.Caminho("nao-existe.txt"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Eh(plataforma::ErrNaoExiste));

  std::filesystem::create_directory(pasta.Caminho("pasta.json"));
  auto p = ext->lerSidecar(pasta.Caminho("pasta.json"));
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().Texto().find("sidecar"), std::string::npos) << p.error().Texto();
}

TEST_F(Sidecar, SidecarDeOrdemDosCandidatos) {
  const std::string doc = pasta.Gravar("ABC-123_001.pdf", "%PDF");
  EXPECT_EQ(ext->SidecarDe(doc), "");
  // Pastas e links quebrados não contam; um link para arquivo comum conta.
  std::filesystem::create_directory(pasta.Caminho("ABC-123_001.json"));
  std::filesystem::create_symlink(pasta.Caminho("nada"), pasta.Caminho("ABC-123_001.pdf.json"));
  EXPECT_EQ(ext->SidecarDe(doc), "");

  pasta.Gravar("ABC-123_001.pdf.txt", "");
  EXPECT_EQ(ext->SidecarDe(doc), pasta.Caminho("ABC-123_001.pdf.txt"));
  pasta.Gravar("ABC-123_001.txt", "");
  EXPECT_EQ(ext->SidecarDe(doc), pasta.Caminho("ABC-123_001.txt"));
  pasta.Gravar("alvo", "");
  std::filesystem::remove(pasta.Caminho("ABC-123_001.pdf.json"));
  std::filesystem::create_symlink(pasta.Caminho("alvo"), pasta.Caminho("ABC-123_001.pdf.json"));
  EXPECT_EQ(ext->SidecarDe(doc), pasta.Caminho("ABC-123_001.pdf.json"));
  std::filesystem::remove(pasta.Caminho("ABC-123_001.json"));
  pasta.Gravar("ABC-123_001.json", "");
  EXPECT_EQ(ext->SidecarDe(doc), pasta.Caminho("ABC-123_001.json"));
}

TEST_F(Sidecar, ExtensaoSemPontoEVazia) {
  Config cfg;
  cfg.SidecarExtensoes = {"", "json"};
  auto e = NovoExtrator(cfg, ConfigRemota{}).value();
  const std::string doc = pasta.Gravar("ABC-123_001.pdf", "%PDF");
  EXPECT_EQ(e->SidecarDe(doc), pasta.Gravar("ABC-123_001", ""));  // nunca o próprio documento
  std::filesystem::remove(pasta.Caminho("ABC-123_001"));
  pasta.Gravar("ABC-123_001.pdfjson", "");
  EXPECT_EQ(e->SidecarDe(doc), pasta.Caminho("ABC-123_001.pdfjson"));
  pasta.Gravar("ABC-123_001json", "");
  EXPECT_EQ(e->SidecarDe(doc), pasta.Caminho("ABC-123_001json"));
  // Sem extensão no documento, o "resto" é o caminho inteiro.
  const std::string semExt = pasta.Gravar("ABC-124", "");
  EXPECT_EQ(e->SidecarDe(semExt), "");
}

}  // namespace
}  // namespace estacao
