// O relatório de `status`.
#include "cmd/quelvo-estacao/status.h"

#include <gtest/gtest.h>

#include "estacao/fila/fila.h"
#include "testes/apoio/plataforma_teste.h"
#include "testes/cmd/apoio_cmd.h"

namespace estacao {
namespace {

using teste::PastaTemporaria;
using teste::Rodar;

// Of the five files written, only lote.pdf and lote.json count: the hidden file and the
// .motivo.txt file are skipped, and the errors subfolder is not walked. A missing folder counts 0.
TEST(Status, ContaArquivosQueAguardam) {
  PastaTemporaria t;
  for (std::string nome : {"lote.pdf", "lote.pdf.motivo.txt", ".oculto.pdf", "lote.json", "erros/x.pdf"})
    t.Gravar("saida/" + nome, "x");
  EXPECT_EQ(cmd::contarArquivos(t.Caminho("saida")), 2);
  EXPECT_EQ(cmd::contarArquivos(t.Caminho("saida/erros")), 1);
  EXPECT_EQ(cmd::contarArquivos(t.Caminho("nada")), 0);
}

// The columns are the ID cut to 8 characters, the item padded to 10 and the status padded to 9;
// the file count uses Arquivos only, so the 2 attachments do not add to it.
TEST(Status, ResumoDeUmEnvio) {
  Tempo agora = *LerRFC3339("2026-03-05T14:00:00-03:00");
  Envio e;
  e.ID = "0f3c2a9e-7b1d-4c55-9a0e-2b7f1c3d4e5f";
  e.ItemCodigo = "ABC-123";
  e.Situacao = "pendente";
  e.Arquivos.resize(3);
  e.Anexos.resize(2);
  e.Tentativas = 2;
  // 270400ms is 4m30.4s, which rounds to the whole second and is shown as "4m30s".
  e.ProximaEm = agora.Mais(std::chrono::milliseconds(270400));
  EXPECT_EQ(cmd::Resumo(e, agora), "0f3c2a9e  ABC-123    pendente  3 arquivo(s), 2 tentativa(s), próxima em 4m30s");

  // A retry time already past is left out, and the last error goes on its own line, indented 12
  // spaces.
  e.ProximaEm = agora.Mais(std::chrono::milliseconds(-1));
  // An item longer than 10 characters is not cut; it only pushes the next column out by one space.
  e.ItemCodigo = "ABCD-1234567";
  e.ID = "curto";
  e.Situacao = "movendo";
  e.UltimoErro = "API fora do ar";
  EXPECT_EQ(cmd::Resumo(e, agora),
            "curto  ABCD-1234567 movendo   3 arquivo(s), 2 tentativa(s)\n            último erro: API fora do ar");

  // With zero attempts, the next-retry part is left out even though ProximaEm is an hour ahead.
  e.Tentativas = 0;
  e.UltimoErro.clear();
  e.ProximaEm = agora.Mais(std::chrono::hours(1));
  e.ItemCodigo = "ÇÃ-1";  // a largura conta caracteres, não bytes
  EXPECT_EQ(cmd::Resumo(e, agora), "curto  ÇÃ-1       movendo   3 arquivo(s), 0 tentativa(s)");
}

// The time left is rounded to the nearest second, with exact halves rounding up.
TEST(Status, ProximaTentativaArredondadaAoSegundo) {
  Tempo agora = *LerRFC3339("2026-03-05T14:00:00-03:00");
  Envio e;
  e.ID = "0f3c2a9e";
  e.ItemCodigo = "ABC-123";
  e.Situacao = "pendente";
  e.Tentativas = 1;
  struct Caso {
    std::string proximaEm, falta;
  } casos[] = {
      {"2026-03-05T14:00:44.5-03:00", "45s"},  // a metade sobe
      {"2026-03-05T14:00:44.499-03:00", "44s"},
      {"2026-03-05T14:00:00.4-03:00", "0s"},
      {"2026-03-05T15:02:00.6-03:00", "1h2m1s"},
      // Além do que uma duração alcança: satura em vez de estourar.
      {"2426-03-05T14:00:00-03:00", "2562047h47m16.854775807s"},
  };
  for (const auto& c : casos) {
    e.ProximaEm = *LerRFC3339(c.proximaEm);
    EXPECT_EQ(cmd::Resumo(e, agora), "0f3c2a9e  ABC-123    pendente  0 arquivo(s), 1 tentativa(s), próxima em " + c.falta)
        << c.proximaEm;
  }
}

// The machine's time zone is fixed at UTC-3, and the expiry date is shown in that local time.
TEST(Status, CredencialCarregadaVenceNaDataLocal) {
  teste::PlataformaTeste p;
  p.deslocamento = -3 * 3600;
  Config c;
  c.DirDados = "/dados";
  c.PastaEntrada = "/saida";
  cmd::Status s;
  s.Ativada = true;
  s.Sujeito = "CN=EST-7,O=Quelvo";
  struct Caso {
    std::string validaAte, data;
  } casos[] = {
      {"2026-03-05T02:00:00Z", "04/03/2026"},  // ainda dia 4 no fuso da máquina
      {"2031-01-09T12:00:00+05:00", "09/01/2031"},
      {"9999-12-31T23:59:59Z", "31/12/9999"},  // certificado "sem vencimento"
  };
  for (const auto& caso : casos) {
    s.ValidaAte = *LerRFC3339(caso.validaAte);
    std::string texto = cmd::TextoStatus("/c.json", c, s, *LerRFC3339("2026-03-05T14:00:00-03:00"));
    EXPECT_NE(texto.find("\nCredencial:    CN=EST-7,O=Quelvo, válida até " + caso.data + "\nPasta:"), std::string::npos)
        << texto;
  }
}

// An empty API URL prints as blank, an empty station or unit code prints as "-", and the log and
// errors folder default to paths under the data folder and the watched folder.
TEST(Status, RelatorioDeEstacaoSemAtivacao) {
  PastaTemporaria t;
  Config c;
  c.DirDados = t.Caminho("dados");
  c.PastaEntrada = t.Caminho("saida");
  for (std::string nome : {"lote.pdf", "lote.pdf.motivo.txt", ".oculto.pdf", "lote.json", "erros/x.pdf",
                           "erros/x.pdf.motivo.txt"})
    t.Gravar("saida/" + nome, "x");
  std::string caminho = t.Caminho("estacao.json");
  // SalvarConfig returns a falsy value on success.
  ASSERT_FALSE(SalvarConfig(caminho, c));

  auto r = Rodar({"status", "--config", caminho});
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.erros, "");
  EXPECT_EQ(r.saida, "quelvo-estacao 0.1.0\n"
                     "Configuração:  " + caminho + "\n"
                     "API:           \n"
                     "Estação:       - (unidade -)\n"
                     "Credencial:    não ativada (quelvo-estacao ativar --codigo <CÓDIGO>)\n"
                     "Pasta:         " + t.Caminho("saida") + " (2 arquivo(s) aguardando)\n"
                     "Erros:         1 arquivo(s) recusado(s)\n"
                     "Log:           " + t.Caminho("dados/estacao.log") + "\n"
                     "Fila:          0 envio(s)\n");
}

// The certificate file exists but its key does not, so the credential is reported with the key's
// open error and status exits with 1. The queue holds one valid record and one unreadable file.
TEST(Status, CredencialComProblemaEFilaComRegistros) {
  PastaTemporaria t;
  Config c;
  c.APIURL = "https://api.exemplo";
  c.EstacaoCodigo = "EST-7";
  c.UnidadeCodigo = "UN-1";
  c.DirDados = t.Caminho("dados");
  c.PastaEntrada = t.Caminho("saida");
  // The errors folder is set outside the watched folder, so its count is 0 there.
  c.PastaErros = t.Caminho("recusados");
  c.LogArquivo = "/var/log/q.log";
  std::string caminho = t.Caminho("estacao.json");
  ASSERT_FALSE(SalvarConfig(caminho, c));
  t.Gravar("dados/credencial/estacao.crt", "-----BEGIN CERTIFICATE-----\n");

  Envio e;
  e.ID = "0f3c2a9e-7b1d-4c55-9a0e-2b7f1c3d4e5f";
  e.ItemCodigo = "ABC-123";
  e.Situacao = "pendente";
  e.Arquivos.resize(1);
  e.CriadoEm = *LerRFC3339("2026-03-05T10:00:00-03:00");
  // The record is saved under dirFila, the same folder status reads the queue from.
  ASSERT_FALSE(Fila(c.dirFila()).Salvar(e));
  t.Gravar("dados/fila/ruim.json", "{");

  auto r = Rodar({"status", "--config", caminho});
  EXPECT_EQ(r.codigo, 1);
  std::string esperado_inicio = "quelvo-estacao 0.1.0\n"
                                "Configuração:  " + caminho + "\n"
                                "API:           https://api.exemplo\n"
                                "Estação:       EST-7 (unidade UN-1)\n"
                                "Credencial:    com problema: open " + t.Caminho("dados/credencial/estacao.key") +
                                ": no such file or directory\n"
                                "Pasta:         " + t.Caminho("saida") + " (0 arquivo(s) aguardando)\n"
                                "Erros:         0 arquivo(s) recusado(s)\n"
                                "Log:           /var/log/q.log\n"
                                "Fila:          1 envio(s)\n"
                                "  0f3c2a9e  ABC-123    pendente  1 arquivo(s), 0 tentativa(s)\n"
                                "  registros ilegíveis: fila: ruim ilegível: ";
  // Only the start is compared, because the text after "ruim ilegível: " is the JSON parser's
  // message.
  EXPECT_TRUE(r.saida.starts_with(esperado_inicio)) << r.saida;
  EXPECT_TRUE(r.saida.ends_with("\n"));
}

}  // namespace
}  // namespace estacao
