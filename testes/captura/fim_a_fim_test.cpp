// O agente inteiro: arquivos gravados na pasta observada, o laço com relógio falso pelas
// esperas de estabilidade e de lote, e a entrega à API de teste em HTTPS com o certificado
// de cliente da estação, até os arquivos saírem da fila.
#include <gtest/gtest.h>

#include "testes/captura/entrega_apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using teste::Entrega;
using teste::LerTudo;
using V = std::vector<std::string>;

TEST(FimAFim, DigitalizacaoChegaAAPIUmaVezETerminaNaPastaCerta) {
  struct Caso {
    const char* nome;
    bool aceita;
    std::string pasta;  // relativa à pasta observada
  } casos[] = {
      {"aceita", true, "enviados/2026-03-05"},
      {"recusada", false, "erros"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Entrega x;
    x.srv.C().aceita = c.aceita;
    x.srv.C().motivo = "item sem pedido digital";
    teste::Gravar(x.t.Entrada("ABC-123_002.pdf"), teste::kPDF + "2");
    teste::Gravar(x.t.Entrada("ABC-123_001.pdf"), teste::kPDF + "1");

    auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
    int passadas = 0;
    x.t.a->Versao = "0.1.0";
    x.t.a->Pausar = [&](const Contexto& ctx, Duracao d) {
      x.t.agora = x.t.agora.Mais(d);
      // Para quando a fila esvaziou depois de algo ter entrado nela, ou em 60 passadas.
      bool terminou = !x.t.Registros("captura na fila").empty() && x.t.Envios().empty();
      if (terminou || ++passadas >= 60) cancelar();
      return ctx.Err();
    };
    ASSERT_FALSE(x.t.a->Executar(ctx));

    const std::string destino = x.t.cfg.PastaEntrada + "/" + c.pasta;
    if (c.aceita) {
      EXPECT_EQ(teste::Nomes(destino), (V{"ABC-123_001.pdf", "ABC-123_002.pdf"}));
      ASSERT_EQ(x.srv.Anuncios().size(), 1u);
      const auto anuncio = x.srv.Anuncios()[0];
      EXPECT_EQ(anuncio.arquivos(0).nome(), "ABC-123_001.pdf");
      EXPECT_EQ(anuncio.arquivos(0).hash_sha256(), teste::SHA256Hex(teste::kPDF + "1"));
      EXPECT_EQ(anuncio.arquivos(1).ordem(), 2);
      EXPECT_EQ(x.srv.Recebidos().at("ABC-123_002.pdf"), teste::kPDF + "2");
      EXPECT_EQ(x.t.Registros("captura enviada").size(), 1u);
    } else {
      EXPECT_EQ(teste::Nomes(destino), (V{"ABC-123_001.pdf", "ABC-123_001.pdf.motivo.txt", "ABC-123_002.pdf",
                                          "ABC-123_002.pdf.motivo.txt"}));
      EXPECT_NE(LerTudo(destino + "/ABC-123_001.pdf.motivo.txt").find("Motivo: item sem pedido digital\n"),
                std::string::npos);
      EXPECT_TRUE(x.srv.Anuncios().empty());
    }
    EXPECT_EQ(x.srv.ChamadasDeEntrega().front(), "ConsultarItemCaptura ABC-123");
    EXPECT_TRUE(x.t.Envios().empty());
    EXPECT_EQ(teste::Nomes(x.t.Fila()), V{});
    // Fora o que saiu, a pasta observada fica vazia.
    EXPECT_EQ(teste::Nomes(x.t.cfg.PastaEntrada), V{c.aceita ? "enviados" : "erros"});
    // Heartbeats e a configuração também passaram pelo TLS mútuo.
    auto todas = x.srv.Chamadas();
    EXPECT_NE(std::find(todas.begin(), todas.end(), "HeartbeatEstacao"), todas.end());
    EXPECT_NE(std::find(todas.begin(), todas.end(), "ObterConfigEstacao"), todas.end());
  }
}

}  // namespace
}  // namespace estacao
