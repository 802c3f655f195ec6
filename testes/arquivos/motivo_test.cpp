/*
 * Tests of the reason text written for a file that was not sent. textoMotivo builds the text from
 * the file name, an optional item, the reason and a time, and every result ends with the fixed
 * paragraph kFixas. gravarMotivo writes that text as the file name plus ".motivo.txt" in the same
 * folder. Ler turns RFC 3339 strings into Tempo values for these calls.
 */
#include <gtest/gtest.h>

#include "estacao/arquivos/arquivos.h"
#include "testes/arquivos/apoio.h"

namespace estacao {
namespace {

using teste::LerTudo;
using teste::PastaTemporaria;

const std::string kFixas =
    "O arquivo não foi enviado ao Quelvo. Corrija o motivo (por exemplo, renomeie com o código do item)\n"
    "e mova o arquivo de volta para a pasta observada para tentar de novo. Apague este .motivo.txt.\n";

// A parse failure fails the test but still returns a default Tempo, so the case keeps running.
Tempo Ler(const char* texto) {
  auto t = LerRFC3339(texto);
  EXPECT_TRUE(t) << texto;
  return t.value_or(Tempo{});
}

// Pins the byte length of each fixed line: 101 for the first including its newline, and 95 for the
// rest. Accented letters take more than one byte each.
TEST(Motivo, LinhasFixasTemOTamanhoCombinado) {
  auto quebra = kFixas.find('\n');
  EXPECT_EQ(quebra + 1, 101u);
  EXPECT_EQ(kFixas.size() - quebra - 1, 95u);
}

TEST(Motivo, TextoByteAByte) {
  struct Caso {
    const char* nome;
    std::string arquivo, item, motivo;
    const char* quando;
    std::string esperado;
  } casos[] = {
      {"sem item, nome numerado", "lote (2).pdf", "", "código do item não encontrado", "2026-03-05T14:07:09.75-03:00",
       "Arquivo: lote (2).pdf\nQuando: 2026-03-05T14:07:09-03:00\nMotivo: código do item não encontrado\n\n" + kFixas},
      {"com item, motivo vazio, UTC", "ABC-123_001.pdf", "ABC-123", "", "2026-03-05T17:07:09Z",
       "Arquivo: ABC-123_001.pdf\nItem: ABC-123\nQuando: 2026-03-05T17:07:09Z\nMotivo: \n\n" + kFixas},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(textoMotivo(c.arquivo, c.item, c.motivo, Ler(c.quando)), c.esperado);
  }
}

TEST(Motivo, GravaAoLadoDoArquivoSubstituindoOAnterior) {
  PastaTemporaria pasta;
  std::string arquivo = pasta.Gravar("erros/lote (2).pdf", "%PDF");
  // The old reason file is 5000 bytes with mode 0600; the exact-text check proves the shorter new
  // text replaced it whole.
  std::string motivo = pasta.Gravar("erros/lote (2).pdf.motivo.txt", std::string(5000, 'x'));
  teste::MudarModo(motivo, 0600);

  ASSERT_FALSE(gravarMotivo(arquivo, "", "formato não aceito", Ler("2026-03-05T14:07:09-03:00")));
  EXPECT_EQ(LerTudo(motivo),
            "Arquivo: lote (2).pdf\nQuando: 2026-03-05T14:07:09-03:00\nMotivo: formato não aceito\n\n" + kFixas);

  // Novo arquivo de motivo nasce com 0644.
  std::string outro = pasta.Gravar("erros/outro.pdf", "x");
  ASSERT_FALSE(gravarMotivo(outro, "A", "m", Ler("2026-03-05T14:07:09Z")));
  EXPECT_EQ(teste::Modo(outro + ".motivo.txt"), teste::ModoNoSistema(0644));
}

TEST(Motivo, PastaAusenteEhErro) {
  PastaTemporaria pasta;
  // The missing folder is not created; the check looks at the error class, not at its text.
  Erro e = gravarMotivo(pasta.Caminho("nao/lote.pdf"), "", "m", Ler("2026-03-05T14:07:09Z"));
  EXPECT_TRUE(e.Eh(plataforma::ErrNaoExiste)) << e.Texto();
}

}  // namespace
}  // namespace estacao
