/*
 * Tests the scan of the watched input folder through AgenteTeste. Each test writes files into the
 * input folder and calls VarrerEm with an offset from the fixed test clock. It then checks the
 * queued Envios, the erros folder with its .motivo.txt files, the structured log records and the
 * tracker's set of seen paths. The offsets model the waits the scan applies: a coded file first
 * seen at 0 s is stable at 5 s and is queued at 10 s, after the batch wait. That is why most tests
 * scan at 0, 5 and 10 s. Motivo and MotivoEm rebuild the exact refusal text, and ItensNaOrdemDoLog
 * reads which groups were queued and in what order.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "testes/captura/apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::AgenteTeste;
using teste::Gravar;
using teste::kPDF;
using teste::LerTudo;
using teste::Nomes;
using json = nlohmann::ordered_json;

// O texto inteiro de um arquivo de motivo, com o relógio do teste.
std::string Motivo(const std::string& nome, const std::string& item, const std::string& motivo) {
  // Builds the whole reason text with the timestamp's seconds left as the placeholder %s. The Item
  // line is written only when an item code is known, so an empty item drops that line entirely, as
  // in the format and sidecar refusals.
  return "Arquivo: " + nome + "\n" + (item.empty() ? "" : "Item: " + item + "\n") +
         "Quando: 2026-03-05T14:07:%s-03:00\n" + "Motivo: " + motivo + "\n\n" +
         "O arquivo não foi enviado ao Quelvo. Corrija o motivo (por exemplo, renomeie com o código do item)\n"
         "e mova o arquivo de volta para a pasta observada para tentar de novo. Apague este .motivo.txt.\n";
}
// Ties the reason's timestamp to the scan that refused the file: MotivoEm(5, ...) writes 14 and
// MotivoEm(15, ...) writes 24 in place of the placeholder.
std::string MotivoEm(int segundos, const std::string& nome, const std::string& item, const std::string& motivo) {
  std::string t = Motivo(nome, item, motivo);
  std::string s = std::to_string(9 + segundos);  // o relógio começa em 14:07:09
  // find cannot miss because Motivo always inserts exactly one %s, and replace swaps those two
  // characters for the digits.
  return t.replace(t.find("%s"), 2, s);
}

// Collects the item attribute of each "captura na fila" record in emission order, so tests check
// both which groups were queued and in which order.
std::vector<std::string> ItensNaOrdemDoLog(const AgenteTeste& t) {
  std::vector<std::string> r;
  for (auto& j : t.Registros("captura na fila")) r.push_back(j["item"]);
  return r;
}

// The file's old modification time does not shorten the waits: seen at 0 s, stable at 5 s, queued
// only at 10 s.
TEST(Varrer, ArquivoSoEntraNaFilaDepoisDaEsperaEstavelEDoLote) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_001.pdf"), kPDF);
  // Antigo no disco: não importa, a espera conta do relógio da varredura que o viu.
  teste::fs::last_write_time(t.Entrada("ABC-123_001.pdf"), teste::fs::file_time_type::clock::now() - 24h);

  // An empty Erro converts to false, so ASSERT_FALSE means the scan itself succeeded.
  ASSERT_FALSE(t.VarrerEm(0s));
  EXPECT_TRUE(t.Envios().empty());
  ASSERT_FALSE(t.VarrerEm(5s));  // estável, mas o lote ainda não assentou
  EXPECT_TRUE(t.Envios().empty());
  ASSERT_FALSE(t.VarrerEm(10s));

  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  const Envio& e = envios[0];
  // The envio ID must be a lowercase version-4 UUID: the third group starts with 4 and the fourth
  // with 8, 9, a or b.
  EXPECT_TRUE(RE2::FullMatch(e.ID, "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_EQ(e.ItemCodigo, "ABC-123");
  EXPECT_EQ(e.CodigoLidoDe, "nome_arquivo");
  EXPECT_EQ(e.Situacao, kPendente);
  // Creation time is the time of the queueing scan, not the file's own time set a day back, and
  // the first attempt is due at once.
  EXPECT_EQ(e.CriadoEm, teste::InicioRelogio().Mais(10s));
  EXPECT_EQ(e.ProximaEm, e.CriadoEm);
  EXPECT_EQ(e.Tentativas, 0);
  ASSERT_EQ(e.Arquivos.size(), 1u);
  // The copy lives in a directory named after the envio ID under the queue, keeps the origin path
  // and format, and gets order 1 as the only file of its group.
  EXPECT_EQ(e.Arquivos[0], (ArquivoEnvio{"ABC-123_001.pdf", t.Entrada("ABC-123_001.pdf"),
                                         t.Fila() + "/" + e.ID + "/ABC-123_001.pdf", "pdf", 0, "", 1}));
  EXPECT_TRUE(e.Anexos.empty());
  EXPECT_EQ(LerTudo(e.Arquivos[0].Caminho), kPDF);
  // The input folder ends empty and the tracker holds no path once the file is queued.
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{});
  EXPECT_TRUE(t.a->rastreador.vistos.empty());

  auto logs = t.Registros("captura na fila");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["level"], "INFO");
  // Comparing the dumps of an ordered_json checks the attribute names, the values and their order.
  EXPECT_EQ(AgenteTeste::Atributos(logs[0]).dump(),
            json({{"envio", e.ID}, {"item", "ABC-123"}, {"lido_de", "nome_arquivo"}, {"arquivos", 1}}).dump());
}

// Arquivo crescendo, vazio ou que não abre: nunca é pego nem recusado, e segura o grupo do
// código que o nome dele dá. Quando fica pronto, o grupo inteiro entra.
TEST(Varrer, ArquivoNaoProntoNaoEPegoESeguraOGrupoDoCodigo) {
  AgenteTeste t;
  teste::PlataformaTeste so;
  bool travado = true;
  // Opening fails with an access error only for ABC-400_002.pdf and only while travado is set,
  // imitating a file locked by another program.
  so.abrir = [&](const std::string& c) {
    return travado && c == t.Entrada("ABC-400_002.pdf") ? teste::ErroAcesso("open", c) : Erro();
  };
  for (const char* nome : {"ABC-200_001.pdf", "ABC-300_001.pdf", "ABC-400_001.pdf", "ABC-400_002.pdf"})
    Gravar(t.Entrada(nome), kPDF);
  // ABC-200_002 keeps growing below, ABC-300_002 is empty and ABC-400_002 cannot be opened, so
  // each group has one file that is not ready holding back a ready sibling.
  Gravar(t.Entrada("ABC-200_002.pdf"), kPDF);
  Gravar(t.Entrada("ABC-300_002.pdf"), "");

  // Appending before every scan from 0 s to 60 s keeps ABC-200_002 changing, so it never becomes
  // stable.
  for (int s = 0; s <= 60; s += 5) {
    teste::Anexar(t.Entrada("ABC-200_002.pdf"), "mais uma página\n");
    ASSERT_FALSE(t.VarrerEm(std::chrono::seconds(s)));
  }
  EXPECT_TRUE(t.Envios().empty());
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{});
  // All six files stay in place: none was queued and none was moved to erros.
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada).size(), 6u);

  // Cada um fica pronto: o grupo espera o lote contado do último a assentar.
  travado = false;
  // Writing content into the empty file at 65 s means ABC-300 starts settling only from this scan.
  Gravar(t.Entrada("ABC-300_002.pdf"), kPDF);
  ASSERT_FALSE(t.VarrerEm(65s));
  EXPECT_EQ(ItensNaOrdemDoLog(t), std::vector<std::string>{"ABC-400"});  // o travado não mudou desde 0 s
  ASSERT_FALSE(t.VarrerEm(70s));
  EXPECT_EQ(ItensNaOrdemDoLog(t), (std::vector<std::string>{"ABC-400", "ABC-200"}));  // parou de crescer em 60 s
  // ABC-300 got content at 65 s and is queued at 75 s, the same ten-second span a new file needs.
  ASSERT_FALSE(t.VarrerEm(75s));
  EXPECT_EQ(ItensNaOrdemDoLog(t), (std::vector<std::string>{"ABC-400", "ABC-200", "ABC-300"}));
  // Every group is queued with both its files, so no ready file went ahead of its held sibling.
  for (const Envio& e : t.Envios()) EXPECT_EQ(e.Arquivos.size(), 2u) << e.ItemCodigo;
}

// Numeric parts sort by value, so _10 comes after _2, and Ordem is renumbered 1, 2, 3 from that
// order. Groups are also queued in code order.
TEST(Varrer, AgrupaPorCodigoEmOrdemNatural) {
  AgenteTeste t;
  for (const char* nome : {"ABC-124_001.pdf", "ABC-123_10.pdf", "ABC-123_2.pdf", "ABC-123_1.pdf"})
    Gravar(t.Entrada(nome), kPDF);
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(10s));

  EXPECT_EQ(ItensNaOrdemDoLog(t), (std::vector<std::string>{"ABC-123", "ABC-124"}));
  std::map<std::string, Envio> porItem;
  // Indexing by item code makes the checks independent of the order Envios returns.
  for (Envio& e : t.Envios()) porItem[e.ItemCodigo] = e;
  ASSERT_EQ(porItem.size(), 2u);
  std::vector<std::pair<std::string, int>> ordem;
  for (auto& a : porItem["ABC-123"].Arquivos) ordem.emplace_back(a.Nome, a.Ordem);
  EXPECT_EQ(ordem, (std::vector<std::pair<std::string, int>>{
                       {"ABC-123_1.pdf", 1}, {"ABC-123_2.pdf", 2}, {"ABC-123_10.pdf", 3}}));
  EXPECT_EQ(porItem["ABC-124"].Arquivos.size(), 1u);
}

TEST(Varrer, SemAgruparCadaArquivoEUmEnvioAssimQueEstavel) {
  // With AgruparPorCodigo off there is no batch wait and every file becomes its own envio.
  AgenteTeste t([](Config& c) { c.AgruparPorCodigo = false; });
  for (const char* nome : {"ABC-123_2.pdf", "ABC-123_1.pdf", "ABC-001_x.pdf"}) Gravar(t.Entrada(nome), kPDF);
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(5s));  // sem agrupar não há espera de lote

  std::vector<std::string> itens, nomes;
  for (auto& j : t.Registros("captura na fila")) {
    EXPECT_EQ(j["arquivos"], 1);
    itens.push_back(j["item"]);
    // Loads each envio from the queue by the ID in the log record to learn which file it holds.
    nomes.push_back(t.a->fila.Carregar(j["envio"])->Arquivos.at(0).Nome);
  }
  // Queue order follows the file names in natural order, and the two ABC-123 files land in
  // separate envios.
  EXPECT_EQ(itens, (std::vector<std::string>{"ABC-001", "ABC-123", "ABC-123"}));
  EXPECT_EQ(nomes, (std::vector<std::string>{"ABC-001_x.pdf", "ABC-123_1.pdf", "ABC-123_2.pdf"}));
}

// Só códigos lidos do nome seguram um grupo: um arquivo ainda crescendo cujo código vem do
// sidecar não segura o grupo do mesmo código.
TEST(Varrer, CodigoDeSidecarNaoSegura) {
  // The config's operator is "config", so the envio's operator coming out different shows that the
  // sidecar's value takes precedence.
  AgenteTeste t([](Config& c) { c.Operador = "config"; });
  Gravar(t.Entrada("doc1.pdf"), kPDF);
  // doc1's code comes from a key = value sidecar in lower case, and the envio stores it in upper
  // case.
  Gravar(t.Entrada("doc1.txt"), "item = abc-500\noperador = maria\n");
  Gravar(t.Entrada("doc2.pdf"), kPDF);
  Gravar(t.Entrada("doc2.txt"), "ABC-500\n");
  // doc2 keeps growing through 0, 5 and 10 s, yet doc1 with the same code is queued at 10 s,
  // because a code read from a sidecar holds no group.
  for (int s = 0; s <= 10; s += 5) {
    teste::Anexar(t.Entrada("doc2.pdf"), "x");
    ASSERT_FALSE(t.VarrerEm(std::chrono::seconds(s)));
  }
  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  const Envio& e = envios[0];
  EXPECT_EQ(e.ItemCodigo, "ABC-500");
  // For a code taken from a sidecar, CodigoLidoDe is "informado".
  EXPECT_EQ(e.CodigoLidoDe, "informado");
  EXPECT_EQ(e.Operador, "maria");
  ASSERT_EQ(e.Arquivos.size(), 1u);
  EXPECT_EQ(e.Arquivos[0].Nome, "doc1.pdf");
  ASSERT_EQ(e.Anexos.size(), 1u);
  // The sidecar travels as an attachment copied next to the document, with only name, origin and
  // path set.
  EXPECT_EQ(e.Anexos[0], (ArquivoEnvio{.Nome = "doc1.txt",
                                       .Origem = t.Entrada("doc1.txt"),
                                       .Caminho = t.Fila() + "/" + e.ID + "/doc1.txt"}));
  EXPECT_EQ(Nomes(t.Fila() + "/" + e.ID), (std::vector<std::string>{"doc1.pdf", "doc1.txt"}));
  // doc2 and its sidecar remain in the input folder for a later scan.
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), (std::vector<std::string>{"doc2.pdf", "doc2.txt"}));
}

// An unaccepted extension is not refused at first sight; it is moved to erros with a reason file
// only once it is stable at 5 s.
TEST(Varrer, FormatoNaoAceitoVaiParaErrosComMotivo) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123.docx"), "PK\x03\x04");
  ASSERT_FALSE(t.VarrerEm(0s));
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{});
  ASSERT_FALSE(t.VarrerEm(5s));

  EXPECT_EQ(Nomes(t.Erros()), (std::vector<std::string>{"ABC-123.docx", "ABC-123.docx.motivo.txt"}));
  const std::string motivo = "formato não aceito; a estação envia JPEG, PDF, PNG, TIFF";
  // The reason has no Item line because no code was read, and its seconds come from the 5 s scan.
  EXPECT_EQ(LerTudo(t.Erros("ABC-123.docx.motivo.txt")), MotivoEm(5, "ABC-123.docx", "", motivo));
  auto logs = t.Registros("arquivo recusado");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["level"], "WARN");
  EXPECT_EQ(AgenteTeste::Atributos(logs[0]).dump(),
            json({{"arquivo", "ABC-123.docx"}, {"destino", t.Erros("ABC-123.docx")}, {"motivo", motivo}}).dump());
  // Refused files leave the tracker as well.
  EXPECT_TRUE(t.a->rastreador.vistos.empty());
}

TEST(Varrer, FormatosDaAPIValemNaRecusa) {
  AgenteTeste t;
  ConfigRemota r;
  r.Formatos = {"pdf", "png"};
  // A remote config listing only pdf and png narrows the accepted formats, and the refusal message
  // then names just those, in upper case.
  ASSERT_FALSE(t.a->AplicarConfigRemota(r));
  // Giving std::string an explicit length of 4 keeps the embedded NUL byte in the content.
  Gravar(t.Entrada("ABC-123.tif"), std::string("II*\0", 4));
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(5s));
  EXPECT_EQ(LerTudo(t.Erros("ABC-123.tif.motivo.txt")),
            MotivoEm(5, "ABC-123.tif", "", "formato não aceito; a estação envia PDF, PNG"));
}

// A .pdf whose content fails the PDF check is refused with the item code in its reason, while its
// valid sidecar stays behind.
TEST(Varrer, ConteudoQueNaoBateVaiComOItemEDeixaOSidecar) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_001.pdf"), "não é pdf");
  Gravar(t.Entrada("ABC-123_001.txt"), "ABC-123");
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(5s));
  EXPECT_EQ(Nomes(t.Erros()), (std::vector<std::string>{"ABC-123_001.pdf", "ABC-123_001.pdf.motivo.txt"}));
  EXPECT_EQ(LerTudo(t.Erros("ABC-123_001.pdf.motivo.txt")),
            MotivoEm(5, "ABC-123_001.pdf", "ABC-123",
                     "o conteúdo de ABC-123_001.pdf não é um PDF válido (arquivo corrompido ou extensão trocada)"));
  // erros is created inside the input folder, so it appears in the input listing.
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), (std::vector<std::string>{"ABC-123_001.txt", "erros"}));
}

// A sidecar without a valid item code gets the document refused, and the sidecar goes to erros
// with it, leaving only the erros folder.
TEST(Varrer, SidecarInvalidoVaiJuntoParaErros) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_001.pdf"), kPDF);
  Gravar(t.Entrada("ABC-123_001.txt"), "xyz\n");
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(5s));
  EXPECT_EQ(Nomes(t.Erros()),
            (std::vector<std::string>{"ABC-123_001.pdf", "ABC-123_001.pdf.motivo.txt", "ABC-123_001.txt"}));
  EXPECT_EQ(LerTudo(t.Erros("ABC-123_001.pdf.motivo.txt")),
            MotivoEm(5, "ABC-123_001.pdf", "", "o sidecar ABC-123_001.txt não traz um código de item válido (\"xyz\")"));
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{"erros"});
}

// A file with no code in its name and no sidecar is kept through 14 s and refused at 15 s, later
// than a coded file would be queued, so a sidecar has time to arrive.
TEST(Varrer, SemCodigoEsperaEstavelMaisLoteAntesDeRecusar) {
  AgenteTeste t;
  Gravar(t.Entrada("digitalizacao.pdf"), kPDF);
  for (int s : {0, 5, 10, 14}) ASSERT_FALSE(t.VarrerEm(std::chrono::seconds(s)));
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{});
  ASSERT_FALSE(t.VarrerEm(15s));
  EXPECT_EQ(LerTudo(t.Erros("digitalizacao.pdf.motivo.txt")),
            MotivoEm(15, "digitalizacao.pdf", "",
                     "não encontrei o código do item: o nome do arquivo não segue os padrões configurados e não há "
                     "sidecar"));
}

TEST(Varrer, SidecarEscritoAntesDoPrazoSalvaOArquivo) {
  AgenteTeste t;
  Gravar(t.Entrada("digitalizacao.pdf"), kPDF);
  for (int s : {0, 5, 10}) ASSERT_FALSE(t.VarrerEm(std::chrono::seconds(s)));
  // A JSON sidecar written at 12 s, before the refusal deadline, supplies the item code and the
  // capture software, so the file is queued instead.
  Gravar(t.Entrada("digitalizacao.json"), R"({"item_codigo": "ABC-777", "software_captura": "Scan"})");
  ASSERT_FALSE(t.VarrerEm(12s));
  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  EXPECT_EQ(envios[0].ItemCodigo, "ABC-777");
  EXPECT_EQ(envios[0].SoftwareCaptura, "Scan");
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{});
}

// Temporary, hidden, partial and system names, sidecar extensions, old reason files, a file in a
// subfolder and a symbolic link all stay untouched through a minute of scans.
TEST(Varrer, IgnoradosSidecarsEPastasNuncaSaoTocados) {
  AgenteTeste t;
  for (const char* nome : {"~$rascunho.pdf", ".oculto.pdf", "lote.pdf.part", "THUMBS.DB", "x.xml", "x.json", "x.txt",
                           "velho.pdf.motivo.txt", "sub/ABC-123_001.pdf"})
    Gravar(t.Entrada(nome), kPDF);
  // Um link para um documento de fora: os metadados são lidos sem seguir links.
  Gravar(t.pasta.Dir() + "/fora/ABC-123_009.pdf", kPDF);
  // The link sits in the input folder but points outside it; it is neither queued nor refused.
  teste::fs::create_symlink(t.pasta.Dir() + "/fora/ABC-123_009.pdf", t.Entrada("ABC-123_009.pdf"));
  for (int s = 0; s <= 60; s += 5) ASSERT_FALSE(t.VarrerEm(std::chrono::seconds(s)));
  EXPECT_TRUE(t.Envios().empty());
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{});
  EXPECT_TRUE(t.a->rastreador.vistos.empty());
  // Ten entries: eight files, the sub folder and the link, and no erros folder was created.
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada).size(), 10u);
}

TEST(Varrer, ArquivoQueJaEstaNaFilaEPulado) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_001.pdf"), kPDF);
  Envio preso;
  preso.ID = "00000000-0000-4000-8000-000000000000";
  preso.Situacao = kMovendo;
  preso.Arquivos = {{.Nome = "ABC-123_001.pdf",
                     .Origem = t.Entrada("ABC-123_001.pdf"),
                     .Caminho = t.Fila() + "/x/ABC-123_001.pdf",
                     .Formato = "pdf"}};
  // A saved envio in state kMovendo already claims the file's origin path, so later scans skip
  // that file instead of queueing it twice.
  ASSERT_FALSE(t.a->fila.Salvar(preso));
  for (int s = 0; s <= 30; s += 5) ASSERT_FALSE(t.VarrerEm(std::chrono::seconds(s)));
  // Only the pre-saved envio exists, and the file stays in the input folder.
  EXPECT_EQ(t.Envios().size(), 1u);
  EXPECT_TRUE(t.a->rastreador.vistos.empty());
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{"ABC-123_001.pdf"});
}

TEST(Varrer, PastaIlegivelDevolveErroSemFazerNada) {
  AgenteTeste t;
  teste::fs::remove_all(t.cfg.PastaEntrada);
  // A regular file in place of the input folder makes the scan fail, and the error wraps the open
  // failure with the folder path.
  Gravar(t.cfg.PastaEntrada, "não é pasta");
  Erro e = t.VarrerEm(0s);
  EXPECT_EQ(e.Texto(), "não consegui ler a pasta observada " + t.cfg.PastaEntrada + ": open " + t.cfg.PastaEntrada +
                           ": not a directory");
}

TEST(Varrer, CanceladaNaoPoeNadaNaFilaEGuardaORastreador) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_001.pdf"), kPDF);
  ASSERT_FALSE(t.VarrerEm(0s));
  auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
  cancelar();
  // The first scan put the file in the tracker; the clock moves to 30 s, when the file would
  // otherwise be queued, and Varrer is called with a context that is already cancelled.
  t.agora = teste::InicioRelogio().Mais(30s);
  EXPECT_TRUE(t.a->Varrer(ctx).Eh(ErrCancelado));
  EXPECT_TRUE(t.Envios().empty());
  // After the cancelled scan the file's path is still in the tracker.
  EXPECT_TRUE(t.a->rastreador.vistos.contains(t.Entrada("ABC-123_001.pdf")));
}

TEST(Varrer, FalhaAoPorNaFilaRegistraEDeixaOsArquivos) {
  AgenteTeste t;
  // A regular file in place of the queue directory makes the queueing step fail.
  Gravar(t.Fila(), "a fila não é uma pasta");
  Gravar(t.Entrada("ABC-123_001.pdf"), kPDF);
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(10s));
  auto logs = t.Registros("não consegui pôr na fila");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["level"], "ERROR");
  EXPECT_EQ(logs[0]["item"], "ABC-123");
  EXPECT_FALSE(logs[0]["erro"].get<std::string>().empty());
  // After the failed queueing the document stays in the input folder, and the log record carries
  // the item code and a non-empty error.
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{"ABC-123_001.pdf"});
}

}  // namespace
}  // namespace estacao
