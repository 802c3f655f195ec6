// Arquivos hostis na pasta observada: um sidecar enorme, um nome fora do UTF-8 e um arquivo
// de motivo que não pode ser criado. Nenhum derruba a varredura; cada um é explicado.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testes/captura/apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::AgenteTeste;
using teste::Gravar;
using teste::kPDF;
using teste::LerTudo;
using teste::Nomes;

TEST(Hostis, SidecarGrandeDemaisRecusaODocumentoComMotivo) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_001.pdf"), kPDF);
  Gravar(t.Entrada("ABC-123_001.json"), "");
  // 6 GB esparsos: lidos inteiros, derrubariam o agente a cada reinício.
  ASSERT_EQ(::truncate(t.Entrada("ABC-123_001.json").c_str(), 6LL << 30), 0);

  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(5s));
  EXPECT_TRUE(t.Envios().empty());
  EXPECT_EQ(Nomes(t.Erros()),
            (std::vector<std::string>{"ABC-123_001.json", "ABC-123_001.pdf", "ABC-123_001.pdf.motivo.txt"}));
  std::string motivo = LerTudo(t.Erros("ABC-123_001.pdf.motivo.txt"));
  EXPECT_NE(motivo.find("Motivo: read " + t.Entrada("ABC-123_001.json") + ": arquivo grande demais"),
            std::string::npos)
      << motivo;
}

TEST(Hostis, NomeForaDoUTF8EhRecusadoPedindoParaRenomear) {
  AgenteTeste t;
  const std::string nome = "ABC-123_\xE7\xE3o.pdf";  // Latin-1, não UTF-8
  Gravar(t.Entrada(nome), kPDF);
  Gravar(t.Entrada("ABC-123_002.pdf"), kPDF);

  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(10s));
  // O outro arquivo do item entra; o de nome inválido vai para erros com o nome intacto.
  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  ASSERT_EQ(envios[0].Arquivos.size(), 1u);
  EXPECT_EQ(envios[0].Arquivos[0].Nome, "ABC-123_002.pdf");
  EXPECT_EQ(Nomes(t.Erros()), (std::vector<std::string>{nome, nome + ".motivo.txt"}));
  std::string motivo = LerTudo(t.Erros(nome + ".motivo.txt"));
  EXPECT_NE(motivo.find("Arquivo: ABC-123_\uFFFD\uFFFDo.pdf\n"), std::string::npos) << motivo;
  EXPECT_NE(motivo.find("Motivo: o nome do arquivo não é um texto UTF-8 válido; renomeie o arquivo\n"),
            std::string::npos)
      << motivo;
}

TEST(Hostis, MotivoQueNaoPodeSerGravadoFicaNoLog) {
  AgenteTeste t;
  // 251 bytes: o arquivo cabe no limite de 255 do nome; o ".motivo.txt" ao lado dele, não.
  const std::string nome = std::string(247, 'x') + ".doc";
  Gravar(t.Entrada(nome), "conteúdo");
  ASSERT_FALSE(t.VarrerEm(0s));
  ASSERT_FALSE(t.VarrerEm(5s));
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{nome});
  auto logs = t.Registros("não consegui gravar o arquivo de motivo");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0]["arquivo"], t.Erros(nome));
  EXPECT_NE(logs[0]["erro"].get<std::string>().find("file name too long"), std::string::npos) << logs[0].dump();
}

}  // namespace
}  // namespace estacao
