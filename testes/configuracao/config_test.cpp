#include "estacao/configuracao/config.h"

#include <gtest/gtest.h>

#include "plataforma/plataforma.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using teste::LerTudo;
using teste::Modo;
using teste::PastaTemporaria;

Config Completa() {
  Config c;
  c.APIURL = "https://api.exemplo.com.br";
  c.EstacaoCodigo = "EST-01";
  c.TenantID = "t-9";
  c.UnidadeCodigo = "UN-3";
  c.DirDados = "/dados";
  c.PastaEntrada = "/saida";
  c.PastaEnviados = "/saida/ok";
  c.PastaErros = "/saida/ruins";
  c.PadroesNome = {"re:^(?P<codigo>[A-Z]+-\\d+)_.*$", "{codigo}_*.pdf"};
  c.FormatoCodigo = "[A-Z]{2}-\\d{4}";
  c.UsarPadraoAPI = false;
  c.SidecarExtensoes = {".json"};
  c.Ignorar = {"*.tmp", "a&b"};
  c.AgruparPorCodigo = true;
  c.FolhaSeparacao = false;
  c.EsperaEstavelS = 7;
  c.EsperaLoteS = 11;
  c.IntervaloVarreduraS = 3;
  c.Formatos = {"pdf", "tiff"};
  c.LimiteMultipart = 9000000000;
  c.IntervaloHeartbeatS = 61;
  c.Operador = "Zé \"Operador\"";
  c.SoftwareCaptura = "Kodak Capture Pro 6";
  c.LogArquivo = "/var/log/estacao.log";
  c.LogNivel = "debug";
  return c;
}

TEST(ArquivoConfig, SalvaECarregaOsVinteECincoCamposSemMudanca) {
  PastaTemporaria t;
  std::string caminho = t.Caminho("dados/novos/estacao.json");  // pastas ainda não existem
  Config c = Completa();
  ASSERT_FALSE(SalvarConfig(caminho, c));
  EXPECT_EQ(Modo(caminho), 0600u);
  EXPECT_EQ(Modo(t.Caminho("dados/novos")), 0700u);
  EXPECT_EQ(LerTudo(caminho), CodificarConfig(c));
  auto lida = CarregarConfig(caminho);
  ASSERT_TRUE(lida) << lida.error().Texto();
  EXPECT_EQ(*lida, c);
}

TEST(ArquivoConfig, TextoGravadoTemOrdemDaTabelaEOmiteVazios) {
  Config c;
  c.PastaEntrada = "D:\\Saida";
  c.UsarPadraoAPI = false;
  c.PadroesNome = {"{codigo}<x>"};
  c.EsperaLoteS = 10;
  c.LogNivel = "warn";
  EXPECT_EQ(CodificarConfig(c),
            "{\n"
            "  \"api_url\": \"\",\n"
            "  \"dir_dados\": \"\",\n"
            "  \"pasta_entrada\": \"D:\\\\Saida\",\n"
            "  \"padroes_nome\": [\n"
            "    \"{codigo}\\u003cx\\u003e\"\n"
            "  ],\n"
            "  \"usar_padrao_da_api\": false,\n"
            "  \"espera_lote_s\": 10,\n"
            "  \"log_nivel\": \"warn\"\n"
            "}\n");
  EXPECT_EQ(CodificarConfig(Config{}), "{\n  \"api_url\": \"\",\n  \"dir_dados\": \"\",\n  \"pasta_entrada\": \"\"\n}\n");
  // Todas as chaves, com os nomes e na ordem do arquivo.
  EXPECT_EQ(CodificarConfig(Completa()), R"({
  "api_url": "https://api.exemplo.com.br",
  "estacao_codigo": "EST-01",
  "tenant_id": "t-9",
  "unidade_codigo": "UN-3",
  "dir_dados": "/dados",
  "pasta_entrada": "/saida",
  "pasta_enviados": "/saida/ok",
  "pasta_erros": "/saida/ruins",
  "padroes_nome": [
    "re:^(?P\u003ccodigo\u003e[A-Z]+-\\d+)_.*$",
    "{codigo}_*.pdf"
  ],
  "formato_codigo": "[A-Z]{2}-\\d{4}",
  "usar_padrao_da_api": false,
  "sidecar_extensoes": [
    ".json"
  ],
  "ignorar": [
    "*.tmp",
    "a\u0026b"
  ],
  "agrupar_por_codigo": true,
  "folha_separacao": false,
  "espera_estavel_s": 7,
  "espera_lote_s": 11,
  "intervalo_varredura_s": 3,
  "formatos": [
    "pdf",
    "tiff"
  ],
  "limite_multipart_bytes": 9000000000,
  "intervalo_heartbeat_s": 61,
  "operador": "Zé \"Operador\"",
  "software_captura": "Kodak Capture Pro 6",
  "log_arquivo": "/var/log/estacao.log",
  "log_nivel": "debug"
}
)");
}

TEST(ArquivoConfig, LeituraAceitaOQueODecodificadorAceita) {
  PastaTemporaria t;
  struct Caso {
    std::string nome, json;
    Config esperada;
  };
  Config tres;
  tres.APIURL = "https://a";
  tres.DirDados = "/d";
  tres.PastaEntrada = "/p";
  Config semAgrupar;
  semAgrupar.AgruparPorCodigo = false;
  Config zero;
  Config caixa;
  caixa.APIURL = "https://b";
  caixa.LogNivel = "debug";
  Caso casos[] = {
      {"só as três chaves", R"({"api_url":"https://a","dir_dados":"/d","pasta_entrada":"/p"})", tres},
      {"false é não", R"({"agrupar_por_codigo": false})", semAgrupar},
      {"null e ausente ficam vazios",
       R"({"agrupar_por_codigo": null, "padroes_nome": null, "espera_estavel_s": null, "api_url": null})", zero},
      {"zero é aceito", R"({"espera_estavel_s": 0})", zero},
      {"chave desconhecida ignorada", R"({"outra": [1, {"x": 2}]})", zero},
      {"sem diferença de maiúsculas, a exata vence",
       R"({"API_URL": "https://x", "api_url": "https://b", "Log_Nivel": "debug"})", caixa},
  };
  for (const auto& c : casos) {
    auto lida = CarregarConfig(t.Gravar("c.json", c.json));
    ASSERT_TRUE(lida) << c.nome << ": " << lida.error().Texto();
    EXPECT_EQ(*lida, c.esperada) << c.nome;
  }
  EXPECT_FALSE(CarregarConfig(t.Gravar("c.json", casos[0].json))->Validar()) << "três chaves validam";
}

TEST(ArquivoConfig, ConteudoInvalidoDizOndeEPorque) {
  PastaTemporaria t;
  std::string p = t.Caminho("estacao.json");
  std::string prefixo = "estacao: configuração inválida em " + p + ": ";
  struct Caso {
    std::string json, erro;
  } casos[] = {
      {R"({"espera_estavel_s": "5"})", "json: cannot unmarshal string into field Config.espera_estavel_s of type int64"},
      {R"({"espera_lote_s": 2.5})", "json: cannot unmarshal number 2.5 into field Config.espera_lote_s of type int64"},
      {R"({"formatos": ["pdf", 3]})", "json: cannot unmarshal number into field Config.formatos of type string"},
      {R"({"folha_separacao": "sim"})", "json: cannot unmarshal string into field Config.folha_separacao of type bool"},
      // O primeiro erro do texto, não o primeiro campo da tabela.
      {R"({"log_nivel": 1, "api_url": 2})", "json: cannot unmarshal number into field Config.log_nivel of type string"},
      {R"([1])", "json: cannot unmarshal array into value of type Config"},
  };
  for (const auto& c : casos) {
    t.Gravar("estacao.json", c.json);
    auto lida = CarregarConfig(p);
    ASSERT_FALSE(lida) << c.json;
    EXPECT_EQ(lida.error().Texto(), prefixo + c.erro);
  }
  // Não JSON, lixo depois do objeto, arquivo vazio: a mensagem do analisador vem depois.
  Caso sintaxe[] = {
      {"isto não é json", "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
                          "last read: 'i'"},
      {"{\"api_url\": \"x\"} {}", "parse error at line 1, column 18: syntax error while parsing value - "
                                 "unexpected '{'; expected end of input"},
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal"},
  };
  for (const auto& c : sintaxe) {
    t.Gravar("estacao.json", c.json);
    auto lida = CarregarConfig(p);
    ASSERT_FALSE(lida) << c.json;
    EXPECT_EQ(lida.error().Texto(), prefixo + c.erro);
  }
}

TEST(ArquivoConfig, FalhaDeLeituraVoltaSemMudanca) {
  PastaTemporaria t;
  auto ausente = CarregarConfig(t.Caminho("nada.json"));
  ASSERT_FALSE(ausente);
  EXPECT_TRUE(ausente.error().Eh(plataforma::ErrNaoExiste));
  EXPECT_EQ(ausente.error().Texto(), "open " + t.Caminho("nada.json") + ": no such file or directory");

  t.Gravar("arquivo", "x");
  auto ilegivel = CarregarConfig(t.Caminho("arquivo/estacao.json"));
  ASSERT_FALSE(ilegivel);
  EXPECT_FALSE(ilegivel.error().Eh(plataforma::ErrNaoExiste));
  EXPECT_EQ(ilegivel.error().Texto(), "open " + t.Caminho("arquivo/estacao.json") + ": not a directory");

  // Gravar sob um arquivo comum falha ao criar a pasta.
  Erro e = SalvarConfig(t.Caminho("arquivo/sub/estacao.json"), Config{});
  EXPECT_EQ(e.Texto(), "mkdir " + t.Caminho("arquivo") + ": not a directory");
}

TEST(ValidarConfig, ListaCadaProblemaNumaLinha) {
  Config c;
  EXPECT_EQ(c.Validar().Texto(),
            "api_url vazio\ndir_dados vazio\npasta_entrada vazia: informe a pasta de saída do software de captura");
  c.DirDados = "/d";
  c.FormatoCodigo = "[";
  std::string t = c.Validar().Texto();
  EXPECT_TRUE(t.starts_with("api_url vazio\npasta_entrada vazia: informe a pasta de saída do software de captura\n"
                            "formato_codigo inválido: "))
      << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 2);
  c = Completa();
  EXPECT_FALSE(c.Validar()) << c.Validar().Texto();
  c.PadroesNome = {"sem-codigo.pdf"};
  EXPECT_EQ(c.Validar().Texto(), "padrão \"sem-codigo.pdf\" precisa ter {codigo} uma vez (ex.: {codigo}_*.pdf)");
}

TEST(CaminhosConfig, DerivadosEPadroes) {
  Config c;
  c.DirDados = "/var/lib/q/";
  c.PastaEntrada = "/saida/./x/";
  EXPECT_EQ(c.dirFila(), "/var/lib/q/fila");
  EXPECT_EQ(c.dirCredencial(), "/var/lib/q/credencial");
  EXPECT_EQ(c.LogArquivoEfetivo(), "/var/lib/q/estacao.log");
  EXPECT_EQ(c.enviados(), "/saida/x/enviados");
  EXPECT_EQ(c.erros(), "/saida/x/erros");
  c.PastaEnviados = "/ok";
  c.PastaErros = "/ruins";
  c.LogArquivo = "/log/a.log";
  EXPECT_EQ(c.enviados(), "/ok");
  EXPECT_EQ(c.erros(), "/ruins");
  EXPECT_EQ(c.LogArquivoEfetivo(), "/log/a.log");

  teste::PlataformaTeste p;
  p.ambiente["ProgramData"] = "";
  EXPECT_EQ(DirDadosPadrao(), "/var/lib/Quelvo/Estacao");
  EXPECT_EQ(CaminhoConfigPadrao(), "/var/lib/Quelvo/Estacao/estacao.json");
  p.ambiente["ProgramData"] = "/srv/dados";
  EXPECT_EQ(CaminhoConfigPadrao(), "/srv/dados/Quelvo/Estacao/estacao.json");
}

}  // namespace
}  // namespace estacao

namespace estacao {
namespace {

// Um nulo num caminho ("\u0000" no JSON) cortaria o caminho em silêncio no sistema.
TEST(ValidarConfig, NuloEmCaminhoEhRecusado) {
  auto cfg = DecodificarConfig(R"({"api_url": "https://a", "dir_dados": "/d\u0000x", "pasta_entrada": "/e",
    "pasta_enviados": "/s\u0000", "pasta_erros": "/ok", "log_arquivo": "/tmp/a.log\u0000/../outro.log"})");
  ASSERT_TRUE(cfg) << cfg.error().Texto();
  EXPECT_EQ(cfg->Validar().Texto(),
            "dir_dados contém um caractere nulo\npasta_enviados contém um caractere nulo\n"
            "log_arquivo contém um caractere nulo");
}

}  // namespace
}  // namespace estacao
