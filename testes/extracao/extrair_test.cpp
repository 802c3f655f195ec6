/*
 * Tests the order in which Extrair looks for an item code. A sidecar file next to the document
 * comes first, then the file name, and the QR reader only when the fourth argument is true. A
 * sidecar decides even over a valid name. An invalid sidecar fails with no fallback. A matching
 * name keeps the QR reader from being called. QR failures come back wrapped. A missing reader, a
 * pending reader, or a false fourth argument all end in errCodigoNaoEncontrado. LeitorFalso counts
 * its calls so the tests can show that QR was never consulted.
 */
#include <gtest/gtest.h>

#include "estacao/configuracao/remota.h"
#include "estacao/extracao/extrator.h"
#include "testes/extracao/pasta_teste.h"

namespace estacao {
namespace {

// Leitor de QR de mentira: devolve o texto ou o erro configurado e conta as chamadas.
class LeitorFalso : public LeitorQR {
 public:
  explicit LeitorFalso(Resultado<std::string> r) : r_(std::move(r)) {}
  Resultado<std::string> LerQR(const std::string&) override {
    ++chamadas;
    return r_;
  }
  int chamadas = 0;

 private:
  Resultado<std::string> r_;
};

class Extrair : public ::testing::Test {
 protected:
  // Built from the default and empty remote configs; value() throws if the construction fails.
  std::shared_ptr<const Extrator> ext = NovoExtrator(Config{}, ConfigRemota{}).value();
  teste::PastaTeste pasta;
};

TEST_F(Extrair, SidecarDecideSozinho) {
  const std::string doc = pasta.Gravar("ABC-123_001.pdf", "%PDF");
  // The item line is lowercase, and the expected code shows that Extrair uppercases it.
  const std::string sc = pasta.Gravar("ABC-123_001.pdf.txt", "item = xyz-999\noperador = op1\nsoftware = S\n");
  LeitorFalso qr(std::string("QUELVO|X|QRX-111"));
  auto l = ext->Extrair(doc, &qr, true);
  ASSERT_TRUE(l.has_value()) << l.error().Texto();
  EXPECT_EQ(*l, (Leitura{.Codigo = "XYZ-999", .LidoDe = "informado", .Operador = "op1", .Software = "S", .Sidecar = sc}));

  // Sidecar inválido: a falha dele volta e o nome válido não é usado.
  pasta.Gravar("ABC-123_001.json", "{\"codigo\":\"nada\"}");
  // The new .json sidecar comes ahead of the .pdf.txt one, so its bad code is reported and the
  // valid file name is not used.
  auto e = ext->Extrair(doc, &qr, true);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().Texto(), "o sidecar ABC-123_001.json não traz um código de item válido (\"nada\")");
  pasta.Gravar("ABC-123_001.json", "{\"codigo\":");
  e = ext->Extrair(doc, &qr, true);
  ASSERT_FALSE(e.has_value());
  EXPECT_TRUE(e.error().Texto().starts_with("sidecar ABC-123_001.json não é um JSON válido: ")) << e.error().Texto();
  // Counted across all three extractions, since the sidecar settles each one.
  EXPECT_EQ(qr.chamadas, 0);
}

TEST_F(Extrair, NomeDepoisQR) {
  LeitorFalso qr(std::string("QUELVO|X|qrx-111"));
  // The default "{codigo} *" model matches, so the QR reader is never consulted.
  auto l = ext->Extrair(pasta.Caminho("abc-123 (2).pdf"), &qr, true);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l, (Leitura{.Codigo = "ABC-123", .LidoDe = "nome_arquivo"}));
  EXPECT_EQ(qr.chamadas, 0);

  // No default model matches this name, so the QR label is read and its code uppercased.
  l = ext->Extrair(pasta.Caminho("scan_001.pdf"), &qr, true);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l, (Leitura{.Codigo = "QRX-111", .LidoDe = "qr_separacao"}));
}

TEST_F(Extrair, FalhasDoQR) {
  const std::string doc = pasta.Caminho("scan_001.pdf");
  const Erro io = NovoErro("scanner desligado");
  struct {
    Resultado<std::string> lido;
    std::string erro;
  } casos[] = {
      {Falha(io), "não consegui ler o QR da folha de separação: scanner desligado"},
      {std::string("QUELVO|END|ABC-123"),
       "o QR da folha de separação (\"QUELVO|END|ABC-123\") não é uma etiqueta de item Quelvo"},
      {std::string(" lixo\n"), "o QR da folha de separação (\" lixo\\n\") não é uma etiqueta de item Quelvo"},
      {Falha(errQRIndisponivel), errCodigoNaoEncontrado.Texto()},
      {Falha(Envolver("leitor", errQRIndisponivel)), errCodigoNaoEncontrado.Texto()},
  };
  // A fresh reader for each case, returning either the error or the text under test.
  for (const auto& c : casos) {
    LeitorFalso qr(c.lido);
    auto r = ext->Extrair(doc, &qr, true);
    ASSERT_FALSE(r.has_value()) << c.erro;
    EXPECT_EQ(r.error().Texto(), c.erro);
  }
  // Even with added text, the original I/O error must stay reachable through Eh.
  LeitorFalso falha(Falha(io));
  auto r = ext->Extrair(doc, &falha, true);
  EXPECT_TRUE(r.error().Eh(io));
}

TEST_F(Extrair, SemCodigo) {
  const std::string doc = pasta.Caminho("scan_001.pdf");
  LeitorQRPendente pendente;
  LeitorFalso valido(std::string("ABC-123"));
  struct {
    LeitorQR* leitor;
    bool folha;
  } casos[] = {{nullptr, true}, {nullptr, false}, {&pendente, true}, {&pendente, false}, {&valido, false}};
  // A null reader, a pending reader, and a false fourth argument with a valid reader all give the
  // same error.
  for (const auto& c : casos) {
    auto r = ext->Extrair(doc, c.leitor, c.folha);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().Eh(errCodigoNaoEncontrado));
    EXPECT_EQ(r.error().Texto(),
              "não encontrei o código do item: o nome do arquivo não segue os padrões configurados e não há sidecar");
  }
  // With the fourth argument false, the valid reader is never called.
  EXPECT_EQ(valido.chamadas, 0);
}

}  // namespace
}  // namespace estacao
