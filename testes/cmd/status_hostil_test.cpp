// `status` diante de pastas que não se leem e de textos forjados nos registros e nos nomes.
#include <gtest/gtest.h>

#include "cmd/quelvo-estacao/status.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

using teste::PastaTemporaria;

// The listarPasta hook fails only for the watched folder; for every other path it returns an empty
// Erro, which counts as success.
TEST(StatusHostil, PastaQueNaoSeLeEhDitaEAusenteContaZero) {
  PastaTemporaria t;
  teste::PlataformaTeste p;
  Config cfg;
  cfg.DirDados = t.Caminho("dados");
  cfg.PastaEntrada = t.Caminho("saida");
  t.Gravar("saida/a.pdf", "x");
  p.listarPasta = [&](const std::string& c) {
    return c == cfg.PastaEntrada ? teste::ErroSistema("open", c, "permission denied") : Erro();
  };
  cmd::Status s = cmd::LerStatus(cfg);
  std::string texto = cmd::TextoStatus("c.json", cfg, s, AgoraLocal());
  // When the folder cannot be listed, the report shows the system error where the count of waiting
  // files would go.
  EXPECT_NE(texto.find("Pasta:         " + cfg.PastaEntrada + " (não consegui ler: open " + cfg.PastaEntrada +
                       ": permission denied)\n"),
            std::string::npos)
      << texto;
  // A pasta de erros ainda não existe: nada recusado, sem alarme.
  EXPECT_NE(texto.find("Erros:         0 arquivo(s) recusado(s)\n"), std::string::npos) << texto;

  // The second case swaps the failure: now only the errors folder fails, so the real a.pdf in the
  // watched folder is counted.
  p.listarPasta = [&](const std::string& c) {
    return c == cfg.erros() ? teste::ErroSistema("open", c, "input/output error") : Erro();
  };
  texto = cmd::TextoStatus("c.json", cfg, cmd::LerStatus(cfg), AgoraLocal());
  EXPECT_NE(texto.find("Pasta:         " + cfg.PastaEntrada + " (1 arquivo(s) aguardando)\n"), std::string::npos);
  EXPECT_NE(texto.find("Erros:         não consegui ler " + cfg.erros() + ": open " + cfg.erros() +
                       ": input/output error\n"),
            std::string::npos)
      << texto;
}

// Any text that contains control characters (in a queue record, a folder name or an error) comes
// out quoted with its escapes visible, so it cannot move the cursor or forge extra lines in the
// terminal.
TEST(StatusHostil, ControlesSaemEscapados) {
  Tempo agora = *LerRFC3339("2026-03-05T14:00:00-03:00");
  Envio e;
  e.ID = "0f3c2a9e-7b1d";
  e.ItemCodigo = "ABC\n  falso";
  e.Situacao = "pend\x1b[2J";
  e.UltimoErro = "erro\rapagado";
  // The fields with control characters are quoted and escaped, and the ID is still cut to its
  // first 8 characters.
  EXPECT_EQ(cmd::Resumo(e, agora),
            "0f3c2a9e  \"ABC\\n  falso\" \"pend\\x1b[2J\" 0 arquivo(s), 0 tentativa(s)\n"
            "            último erro: \"erro\\rapagado\"");

  Config cfg;
  cfg.PastaEntrada = "/srv/sa\x1b]0;x\x07ida";
  cmd::Status s;
  s.ErroFila = "fila: a ilegível: x\nfila: b\x1b ilegível: y";
  std::string texto = cmd::TextoStatus("c.json", cfg, s, agora);
  // A BEL byte is shown as \a, and the other escape bytes as \x followed by their hex code.
  EXPECT_NE(texto.find("Pasta:         \"/srv/sa\\x1b]0;x\\aida\" (0 arquivo(s) aguardando)\n"), std::string::npos)
      << texto;
  // ErroFila is handled line by line: the first line has no control characters and stays plain,
  // while only the second line, which has an ESC byte, is quoted.
  EXPECT_NE(texto.find("  registros ilegíveis: fila: a ilegível: x\n\"fila: b\\x1b ilegível: y\"\n"),
            std::string::npos)
      << texto;
  // No raw ESC byte may survive anywhere in the report.
  EXPECT_EQ(texto.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace estacao
