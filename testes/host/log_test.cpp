#include "estacao/host/log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using teste::Existe;
using teste::LerTudo;
using teste::PastaTemporaria;

Tempo Quando(const char* texto) { return *LerRFC3339(texto); }

// Attributes keep the order given (z before a), and .120 is trimmed to .12. A Tempo attribute is
// printed in RFC 3339 with its own offset, an Erro as its text, an empty Erro as null, and an
// unsigned value as a plain number.
TEST(LinhaLog, FormatoJSONComAtributosNaOrdemDada) {
  Tempo t = Quando("2026-03-05T14:07:09.120-03:00");
  EXPECT_EQ(LinhaJSON(t, Nivel::Info, "agente encerrado", {}),
            "{\"time\":\"2026-03-05T14:07:09.12-03:00\",\"level\":\"INFO\",\"msg\":\"agente encerrado\"}\n");
  EXPECT_EQ(LinhaJSON(Quando("2026-03-05T17:07:09Z"), Nivel::Warn, "w",
                      {{"z", int64_t(-5)}, {"a", true}, {"vence_em", t}, {"erro", NovoErro("falhou: \"x\"")},
                       {"nada", Erro()}, {"n", 42u}}),
            "{\"time\":\"2026-03-05T17:07:09Z\",\"level\":\"WARN\",\"msg\":\"w\",\"z\":-5,\"a\":true,"
            "\"vence_em\":\"2026-03-05T14:07:09.12-03:00\",\"erro\":\"falhou: \\\"x\\\"\",\"nada\":null,\"n\":42}\n");
}

TEST(LinhaLog, TextoComSoOsEscapesDoJSON) {
  Tempo t = Quando("2026-03-05T14:07:09-03:00");
  // Sem escapes de HTML; controles, aspas, barra e U+2028/9 escapados; UTF-8 inválido vira \ufffd.
  std::string valor = std::string("<a&b> ação \"q\" \\ \n\r\t\x01\x1f\x7f") + "\xe2\x80\xa8\xe2\x80\xa9" + "\xff" +
                      "\xed\xa0\x80" + "\xef\xbf\xbd";
  // The same escaping applies to keys and values. The 0x7f byte passes through raw, unlike 0x01
  // and 0x1f, and an already valid replacement character is copied as raw bytes.
  EXPECT_EQ(LinhaJSON(t, Nivel::Error, valor, {{"ch\"ave", valor}}),
            "{\"time\":\"2026-03-05T14:07:09-03:00\",\"level\":\"ERROR\",\"msg\":"
            "\"<a&b> ação \\\"q\\\" \\\\ \\n\\r\\t\\u0001\\u001f\x7f\\u2028\\u2029\\ufffd\\ufffd\\ufffd\\ufffd\xef\xbf\xbd\","
            "\"ch\\\"ave\":"
            "\"<a&b> ação \\\"q\\\" \\\\ \\n\\r\\t\\u0001\\u001f\x7f\\u2028\\u2029\\ufffd\\ufffd\\ufffd\\ufffd\xef\xbf\xbd\"}\n");
}

// Names match without regard to case: debug -4, info 0, warn 4, error 8. A +n or -n suffix is
// added, so error-12 gives 8 - 12 = -4. Any other text, including spaces, a bare sign or an empty
// suffix, gives 0. An offset too large for int64 makes the text invalid (0), while one that fits
// but overflows the sum is clamped to 2147483647.
TEST(NivelLog, LidoDeLogNivel) {
  struct Caso {
    std::string texto;
    int nivel;
  } casos[] = {
      {"", 0},        {"debug", -4},   {"DEBUG", -4},  {"Info", 0},      {"warn", 4},        {"ERROR", 8},
      {"INFO+2", 2},  {"warn-1", 3},   {"debug+0", -4}, {"error-12", -4}, {"warning", 0},     {"info+", 0},
      {"info+x", 0},  {"+2", 0},       {" info", 0},   {"info +2", 0},   {"info+-2", 0},     {"\xc4\xb1nfo+1", 1},
      {"warn+99999999999999999999", 0}, {"error+9223372036854775807", 2147483647},
  };
  for (const auto& c : casos) EXPECT_EQ(NivelDeTexto(c.texto), c.nivel) << c.texto;
  EXPECT_EQ(NivelDeTexto("wARn"), 4);
}

// The threshold Warn - 1 = 3 passes warn (4) and error (8) only. The clock at 17:07:09.5Z with a
// -3 hour offset prints 14:07:09.5-03:00.
TEST(Logger, FiltraPeloNivelEEscreveUmRegistroPorChamada) {
  teste::PlataformaTeste p;
  p.relogio = Quando("2026-03-05T17:07:09.5Z").ComoInstante();
  p.deslocamento = -3 * 3600;
  auto mem = std::make_shared<SaidaMemoria>();
  Logger log(mem, static_cast<int>(Nivel::Warn) - 1);
  log.Debug("d");
  log.Info("i");
  log.Warn("w", {{"k", "v"}});
  log.Error("e");
  EXPECT_EQ(mem->Registros(),
            (std::vector<std::string>{
                "{\"time\":\"2026-03-05T14:07:09.5-03:00\",\"level\":\"WARN\",\"msg\":\"w\",\"k\":\"v\"}\n",
                "{\"time\":\"2026-03-05T14:07:09.5-03:00\",\"level\":\"ERROR\",\"msg\":\"e\"}\n"}));
}

// Time is cut to milliseconds (.98765 becomes .987, truncated, not rounded). Values with spaces,
// an equals sign, or no characters, and the multi-word message are quoted, while plain tokens stay
// bare. The Debug line is absent because the default level is info.
TEST(Logger, TextoSimples) {
  teste::PlataformaTeste p;
  p.relogio = Quando("2026-03-05T17:07:09.98765Z").ComoInstante();
  p.deslocamento = 0;
  std::ostringstream fluxo;
  auto log = LoggerTexto(fluxo);
  log->Debug("não sai");
  log->Info("agente encerrado", {{"arquivo", "a b.pdf"}, {"n", 3}, {"vazio", ""}, {"ok", "x=1"}, {"simples", "abc"},
                                 {"erro", NovoErro("deu errado")}});
  log->Warn("sem_aspas");
  EXPECT_EQ(fluxo.str(),
            "time=2026-03-05T17:07:09.987Z level=INFO msg=\"agente encerrado\" arquivo=\"a b.pdf\" n=3 vazio=\"\" "
            "ok=\"x=1\" simples=abc erro=\"deu errado\"\n"
            "time=2026-03-05T17:07:09.987Z level=WARN msg=sem_aspas\n");
}

// Arquivo com o tamanho dado, sem escrever os bytes um a um.
void Preencher(const std::string& caminho, uintmax_t tamanho) {
  // Writing one byte and then resizing gives a file of exactly the requested size.
  std::ofstream(caminho, std::ios::binary).put('x');
  std::filesystem::resize_file(caminho, tamanho);
}

// Lists file names in a folder, sorted so that comparisons do not depend on directory order.
std::vector<std::string> Nomes(const std::string& pasta) {
  std::vector<std::string> r;
  for (const auto& e : std::filesystem::directory_iterator(pasta)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// (kLimiteLog - 100) + 100 reaches the limit exactly, which is still allowed. The next record then
// rotates: the full file replaces the old backup, and the record starts a new file.
TEST(LogGiratorio, ChegaAoLimiteExatoSemGirarEGiraNoRegistroSeguinte) {
  PastaTemporaria t;
  std::string log = t.Caminho("estacao.log");
  Preencher(log, kLimiteLog - 100);
  t.Gravar("estacao.log.1", "backup antigo");
  auto g = abrirLogGiratorio(log, kLimiteLog);
  ASSERT_TRUE(g) << g.error().Texto();

  std::string cem(99, 'a');
  cem += '\n';
  // Write returns the number of bytes written.
  auto n = (*g)->Write(cem);
  ASSERT_TRUE(n) << n.error().Texto();
  EXPECT_EQ(*n, 100u);
  EXPECT_EQ(std::filesystem::file_size(log), uintmax_t(kLimiteLog));
  EXPECT_EQ(LerTudo(log + ".1"), "backup antigo");

  ASSERT_TRUE((*g)->Write("b\n"));
  EXPECT_EQ(LerTudo(log), "b\n");
  EXPECT_EQ(std::filesystem::file_size(log + ".1"), uintmax_t(kLimiteLog));
  EXPECT_EQ(Nomes(t.Dir()), (std::vector<std::string>{"estacao.log", "estacao.log.1"}));
  EXPECT_FALSE((*g)->Close());
}

// Rotation depends only on current size plus record size: 0 + 22 > 10 rotates even an empty file,
// and the oversized record then goes whole into the new file. The next write rotates again,
// because the file is already past the limit.
TEST(LogGiratorio, RegistroMaiorQueOLimiteNumArquivoVazio) {
  PastaTemporaria t;
  std::string log = t.Caminho("estacao.log");
  t.Gravar("estacao.log.1", "backup antigo");
  auto g = abrirLogGiratorio(log, 10);
  ASSERT_TRUE(g);
  ASSERT_TRUE((*g)->Write("registro longo demais\n"));
  EXPECT_EQ(LerTudo(log + ".1"), "");  // o arquivo vazio virou o backup
  EXPECT_EQ(LerTudo(log), "registro longo demais\n");
  ASSERT_TRUE((*g)->Write("c\n"));  // já passou do limite: gira de novo
  EXPECT_EQ(LerTudo(log + ".1"), "registro longo demais\n");
  EXPECT_EQ(LerTudo(log), "c\n");
}

TEST(LogGiratorio, ContinuaOArquivoEntreAberturas) {
  PastaTemporaria t;
  std::string log = t.Caminho("estacao.log");
  t.Gravar("estacao.log", "12345");
  auto g = abrirLogGiratorio(log, 10);
  ASSERT_TRUE(g);
  // The size of content already on disk counts, and a total equal to the limit does not rotate.
  ASSERT_TRUE((*g)->Write("6789\n"));  // 5 + 5 = 10: cabe
  EXPECT_EQ(LerTudo(log), "123456789\n");
  EXPECT_FALSE(Existe(log + ".1"));
  EXPECT_EQ(teste::Modo(log), 0644u);
}

// With a limit of 4, "um\n" (3 bytes) fits, and "dois\n" brings 3 + 5 past the limit. The rename
// succeeds, the new file cannot be created, and that record is lost. Writes keep failing while
// creation fails. Once creation works again, the next write only reopens the file; it does not
// rotate a second time over the backup.
TEST(LogGiratorio, ReaberturaQueFalhaPerdeORegistroMasNaoOBackup) {
  PastaTemporaria t;
  std::string log = t.Caminho("estacao.log");
  teste::PlataformaTeste p;
  auto g = abrirLogGiratorio(log, 4);
  ASSERT_TRUE(g);
  ASSERT_TRUE((*g)->Write("um\n"));
  Erro falha = teste::ErroSistema("open", log, "no space left on device");
  p.criar = [&](const std::string&) { return falha; };
  auto n = (*g)->Write("dois\n");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Texto(), "open " + log + ": no space left on device");
  EXPECT_EQ(LerTudo(log + ".1"), "um\n");
  EXPECT_FALSE((*g)->Write("x"));
  p.criar = nullptr;
  ASSERT_TRUE((*g)->Write("tres\n"));
  EXPECT_EQ(LerTudo(log + ".1"), "um\n");  // o giro não se repete sobre o backup
  EXPECT_EQ(LerTudo(log), "tres\n");
}

TEST(LogGiratorio, FecharDuasVezesEEscreverDepois) {
  PastaTemporaria t;
  auto g = abrirLogGiratorio(t.Caminho("a.log"), kLimiteLog);
  ASSERT_TRUE(g);
  EXPECT_FALSE((*g)->Close());
  // A second Close reports invalid argument, and writing after Close reports file already closed
  // without touching the file.
  EXPECT_EQ((*g)->Close().Texto(), "invalid argument");
  auto n = (*g)->Write("x\n");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().Texto(), "file already closed");
  EXPECT_EQ(LerTudo(t.Caminho("a.log")), "");

  // Fechado logo depois de uma reabertura que falhou: nenhuma escrita reabre o arquivo.
  std::string b = t.Caminho("b.log");
  auto h = abrirLogGiratorio(b, 1);
  ASSERT_TRUE(h);
  teste::PlataformaTeste p;
  p.criar = [](const std::string& c) { return teste::ErroSistema("open", c, "no space left on device"); };
  // With a limit of 1, "gira\n" forces a rotation whose reopen fails, leaving no file open. Close
  // then reports invalid argument, and later writes stay refused even after creation works again.
  // b.log stays absent because the rotation moved it aside.
  ASSERT_FALSE((*h)->Write("gira\n"));
  EXPECT_EQ((*h)->Close().Texto(), "invalid argument");
  p.criar = nullptr;
  auto depois = (*h)->Write("x\n");
  ASSERT_FALSE(depois);
  EXPECT_EQ(depois.error().Texto(), "file already closed");
  EXPECT_FALSE(Existe(b));
}

// Um fluxo que recusa tudo o que recebe.
class FluxoQuebrado : public std::streambuf {
 protected:
  // Returning eof here and 0 from xsputn makes every write through an ostream on this buffer fail.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(NovoLogger, ConsoleEArquivoNoNivelDaConfiguracao) {
  PastaTemporaria t;
  teste::PlataformaTeste p;
  p.relogio = Quando("2026-03-05T17:07:09Z").ComoInstante();
  p.deslocamento = -3 * 3600;
  Config cfg;
  cfg.LogArquivo = t.Caminho("nova/pasta/agente.log");  // a pasta ainda não existe
  cfg.LogNivel = "debug";
  std::ostringstream console;
  auto aberto = NovoLogger(&console, cfg);
  ASSERT_TRUE(aberto) << aberto.error().Texto();
  // At debug level the same record goes to the console and to the file. The missing parent folders
  // are created with mode 0755.
  aberto->logger->Debug("rodada de envio parou", {{"erro", NovoErro("x")}});
  const std::string linha =
      "{\"time\":\"2026-03-05T14:07:09-03:00\",\"level\":\"DEBUG\",\"msg\":\"rodada de envio parou\",\"erro\":\"x\"}\n";
  EXPECT_EQ(console.str(), linha);
  EXPECT_EQ(LerTudo(cfg.LogArquivo), linha);
  EXPECT_EQ(teste::Modo(t.Caminho("nova/pasta")), 0755u);
  EXPECT_FALSE(aberto->fechador->Close());

  // "warning" não é nome de nível: fica info, e o debug não sai.
  cfg.LogNivel = "warning";
  // A null console writes to the file only. An unknown level name falls back to info, and the file
  // is appended to, not truncated, so the first line stays.
  auto semDebug = NovoLogger(nullptr, cfg);
  ASSERT_TRUE(semDebug);
  semDebug->logger->Debug("rodada de envio parou");
  semDebug->logger->Info("i");
  EXPECT_EQ(LerTudo(cfg.LogArquivo),
            linha + "{\"time\":\"2026-03-05T14:07:09-03:00\",\"level\":\"INFO\",\"msg\":\"i\"}\n");
}

// When the console write fails, the record never reaches the file. With LogArquivo unset, the file
// is estacao.log in DirDados; it is created but stays empty.
TEST(NovoLogger, ConsoleQueFalhaNaoChegaAoArquivo) {
  PastaTemporaria t;
  Config cfg;
  cfg.DirDados = t.Dir();
  FluxoQuebrado quebrado;
  std::ostream console(&quebrado);
  auto aberto = NovoLogger(&console, cfg);
  ASSERT_TRUE(aberto);
  aberto->logger->Info("perdido");
  EXPECT_EQ(LerTudo(t.Caminho("estacao.log")), "");
}

// DirDados names an existing file, so creating the log folder fails with mkdir's not a directory.
TEST(NovoLogger, PastaImpossivelFalha) {
  PastaTemporaria t;
  t.Gravar("arquivo", "x");
  Config cfg;
  cfg.DirDados = t.Caminho("arquivo");
  auto aberto = NovoLogger(nullptr, cfg);
  ASSERT_FALSE(aberto);
  EXPECT_EQ(aberto.error().Texto(), "mkdir " + t.Caminho("arquivo") + ": not a directory");
}

}  // namespace
}  // namespace estacao
