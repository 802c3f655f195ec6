#include <gtest/gtest.h>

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

candidato Candidato(const AgenteTeste& t, const std::string& nome, Leitura l = {}) {
  if (l.Codigo.empty()) l = Leitura{.Codigo = "ABC-123", .LidoDe = "nome_arquivo"};
  return candidato{t.Entrada(nome), nome, "pdf", l};
}

ArquivoEnvio Entrada(const AgenteTeste& t, const std::string& id, const std::string& nome, int ordem) {
  return ArquivoEnvio{.Nome = nome,
                      .Origem = t.Entrada(nome),
                      .Caminho = t.Fila() + "/" + id + "/" + nome,
                      .Formato = ordem ? "pdf" : "",
                      .Ordem = ordem};
}

// Queda no meio da movimentação: parte dos arquivos já está na fila, parte não. Retomar
// deixa cada arquivo na fila exatamente uma vez e nada para trás; retomar de novo não muda nada.
TEST(ConcluirMovimento, RetomaRegistroMovendoSemPerderNemDuplicar) {
  AgenteTeste t;
  const std::string id = "11111111-2222-4333-8444-555555555555";
  Envio e;
  e.ID = id;
  e.ItemCodigo = "ABC-123";
  e.CodigoLidoDe = "informado";
  e.Situacao = kMovendo;
  e.CriadoEm = e.ProximaEm = t.agora;
  e.Arquivos = {Entrada(t, id, "ABC-123_1.pdf", 7), Entrada(t, id, "ABC-123_2.pdf", 7),
                Entrada(t, id, "ABC-123_3.pdf", 7)};
  e.Anexos = {Entrada(t, id, "ABC-123.txt", 0)};
  ASSERT_FALSE(t.a->fila.Salvar(e));
  for (const char* nome : {"ABC-123_1.pdf", "ABC-123_2.pdf", "ABC-123_3.pdf", "ABC-123.txt"})
    Gravar(t.Entrada(nome), std::string("conteúdo de ") + nome);
  // Já movidos antes da queda: o primeiro arquivo e o anexo.
  teste::fs::create_directories(t.Fila() + "/" + id);
  teste::fs::rename(t.Entrada("ABC-123_1.pdf"), t.Fila() + "/" + id + "/ABC-123_1.pdf");
  teste::fs::rename(t.Entrada("ABC-123.txt"), t.Fila() + "/" + id + "/ABC-123.txt");

  auto carregado = t.a->fila.Carregar(id);
  ASSERT_TRUE(carregado);
  ASSERT_FALSE(t.a->concluirMovimento(*carregado));

  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{});
  EXPECT_EQ(Nomes(t.Fila() + "/" + id),
            (std::vector<std::string>{"ABC-123.txt", "ABC-123_1.pdf", "ABC-123_2.pdf", "ABC-123_3.pdf"}));
  for (const char* nome : {"ABC-123_1.pdf", "ABC-123_2.pdf", "ABC-123_3.pdf", "ABC-123.txt"})
    EXPECT_EQ(LerTudo(t.Fila() + "/" + id + "/" + nome), std::string("conteúdo de ") + nome);

  Envio esperado = e;
  esperado.Situacao = kPendente;
  for (int i = 0; i < 3; ++i) esperado.Arquivos[i].Ordem = i + 1;
  auto disco = t.a->fila.Carregar(id);
  ASSERT_TRUE(disco);
  EXPECT_EQ(*disco, esperado);
  EXPECT_EQ(*carregado, esperado);

  // De novo: tudo já está no lugar.
  ASSERT_FALSE(t.a->concluirMovimento(*disco));
  EXPECT_EQ(*t.a->fila.Carregar(id), esperado);
  EXPECT_EQ(Nomes(t.Fila() + "/" + id).size(), 4u);
  EXPECT_TRUE(t.Registros("arquivo sumiu antes de entrar na fila").empty());
}

TEST(Enfileirar, ArquivoQueSumiuSaiDoEnvioComAviso) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_1.pdf"), kPDF);
  Gravar(t.Entrada("ABC-123_2.pdf"), kPDF);
  auto grupo = std::vector<candidato>{Candidato(t, "ABC-123_1.pdf"), Candidato(t, "ABC-123_2.pdf")};
  teste::fs::remove(t.Entrada("ABC-123_1.pdf"));  // o operador apagou entre a varredura e a movimentação

  ASSERT_FALSE(t.a->enfileirar(grupo, t.agora));
  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  const Envio& e = envios[0];
  EXPECT_EQ(e.Situacao, kPendente);
  ASSERT_EQ(e.Arquivos.size(), 1u);
  EXPECT_EQ(e.Arquivos[0].Nome, "ABC-123_2.pdf");
  EXPECT_EQ(e.Arquivos[0].Ordem, 1);

  auto avisos = t.Registros("arquivo sumiu antes de entrar na fila");
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0]["level"], "WARN");
  EXPECT_EQ(AgenteTeste::Atributos(avisos[0]).dump(),
            json({{"envio", e.ID}, {"arquivo", t.Entrada("ABC-123_1.pdf")}}).dump());
  auto fila = t.Registros("captura na fila");
  ASSERT_EQ(fila.size(), 1u);
  EXPECT_EQ(fila[0]["arquivos"], 1);
}

// Sem nenhum arquivo principal o registro sai da fila; o sidecar que já tinha entrado volta
// para o lugar de onde veio em vez de ficar perdido numa pasta sem registro.
TEST(Enfileirar, SemArquivoPrincipalRemoveORegistroEDevolveOsAnexos) {
  AgenteTeste t;
  Gravar(t.Entrada("doc.txt"), "ABC-123");
  Leitura l{.Codigo = "ABC-123", .LidoDe = "informado", .Sidecar = t.Entrada("doc.txt")};
  auto grupo = std::vector<candidato>{Candidato(t, "doc.pdf", l)};  // doc.pdf já não existe

  ASSERT_FALSE(t.a->enfileirar(grupo, t.agora));
  EXPECT_TRUE(t.Envios().empty());
  EXPECT_EQ(Nomes(t.Fila()), std::vector<std::string>{});
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{"doc.txt"});
  EXPECT_EQ(LerTudo(t.Entrada("doc.txt")), "ABC-123");
}

TEST(Enfileirar, FalhaDeMovimentoDeixaMovendoERetomaDepois) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_1.pdf"), kPDF);
  Gravar(t.Entrada("ABC-123_2.pdf"), kPDF);
  teste::PlataformaTeste so;
  bool travado = true;
  auto trava = [&](const std::string& c) {
    return travado && c == t.Entrada("ABC-123_2.pdf") ? teste::ErroAcesso("op", c) : Erro();
  };
  so.renomear = [&](const std::string& de, const std::string&) { return trava(de); };
  so.abrir = trava;

  Erro err = t.a->enfileirar({Candidato(t, "ABC-123_1.pdf"), Candidato(t, "ABC-123_2.pdf")}, t.agora);
  EXPECT_EQ(err.Texto(), "movimento para a fila incompleto (ABC-123_2.pdf): vai tentar de novo");
  EXPECT_TRUE(t.Registros("captura na fila").empty());
  auto envios = t.Envios();
  ASSERT_EQ(envios.size(), 1u);
  Envio e = envios[0];
  EXPECT_EQ(e.Situacao, kMovendo);
  EXPECT_EQ(e.Arquivos.size(), 2u);
  EXPECT_EQ(Nomes(t.Fila() + "/" + e.ID), std::vector<std::string>{"ABC-123_1.pdf"});
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{"ABC-123_2.pdf"});

  travado = false;
  ASSERT_FALSE(t.a->concluirMovimento(e));
  EXPECT_EQ(t.a->fila.Carregar(e.ID)->Situacao, kPendente);
  EXPECT_EQ(Nomes(t.Fila() + "/" + e.ID), (std::vector<std::string>{"ABC-123_1.pdf", "ABC-123_2.pdf"}));
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{});
}

// Entre volumes o mover copia e depois apaga a origem. Se apagar falha, há uma cópia
// completa na fila e a origem continua na pasta observada: o registro não pode passar a
// "pendente" (a varredura tomaria a origem de novo depois do envio). A chamada seguinte
// reconhece a sobra (mesmo tamanho e data da cópia) e a apaga.
TEST(Enfileirar, OrigemQueNaoSaiDepoisDaCopiaEhApagadaNaRetomada) {
  AgenteTeste t;
  Gravar(t.Entrada("ABC-123_1.pdf"), kPDF);
  const std::string origem = t.Entrada("ABC-123_1.pdf");
  Envio e;
  {
    teste::PlataformaTeste so;
    auto trava = [&](const std::string& c) { return c == origem ? teste::ErroAcesso("op", c) : Erro(); };
    so.renomear = [&](const std::string& de, const std::string&) { return trava(de); };  // outro volume: cai na cópia
    so.remover = trava;

    Erro err = t.a->enfileirar({Candidato(t, "ABC-123_1.pdf")}, t.agora);
    EXPECT_EQ(err.Texto(), "movimento para a fila incompleto (ABC-123_1.pdf): vai tentar de novo");
    auto envios = t.Envios();
    ASSERT_EQ(envios.size(), 1u);
    e = envios[0];
    EXPECT_EQ(e.Situacao, kMovendo);
    EXPECT_EQ(Nomes(t.Fila() + "/" + e.ID), std::vector<std::string>{"ABC-123_1.pdf"});
    EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{"ABC-123_1.pdf"});

    // Enquanto apagar continuar falhando, continua "movendo".
    EXPECT_TRUE(t.a->concluirMovimento(e));
    EXPECT_EQ(t.a->fila.Carregar(e.ID)->Situacao, kMovendo);
  }

  ASSERT_FALSE(t.a->concluirMovimento(e));
  EXPECT_EQ(t.a->fila.Carregar(e.ID)->Situacao, kPendente);
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), std::vector<std::string>{});
  EXPECT_EQ(Nomes(t.Fila() + "/" + e.ID), std::vector<std::string>{"ABC-123_1.pdf"});
  EXPECT_EQ(LerTudo(t.Fila() + "/" + e.ID + "/ABC-123_1.pdf"), kPDF);
}

// Um arquivo na origem que não se prova a cópia (tamanho ou data diferentes) pode ser uma
// digitalização nova com o mesmo nome: fica intocado, e o registro segue para "pendente".
TEST(ConcluirMovimento, OrigemDiferenteDaCopiaFicaIntocada) {
  struct Caso {
    const char* nome;
    std::string conteudoOrigem;
    std::chrono::seconds depoisDaCopia;  // data da origem em relação à da cópia
  };
  const Caso casos[] = {
      {"tamanho diferente", kPDF + "mais", 0s},
      {"data diferente", kPDF, 1s},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    AgenteTeste t;
    const std::string id = "11111111-2222-4333-8444-555555555555";
    Envio e;
    e.ID = id;
    e.ItemCodigo = "ABC-123";
    e.Situacao = kMovendo;
    e.CriadoEm = e.ProximaEm = t.agora;
    e.Arquivos = {Entrada(t, id, "ABC-123_1.pdf", 1)};
    ASSERT_FALSE(t.a->fila.Salvar(e));
    const std::string copia = t.Fila() + "/" + id + "/ABC-123_1.pdf";
    Gravar(copia, kPDF);
    Gravar(t.Entrada("ABC-123_1.pdf"), caso.conteudoOrigem);
    teste::fs::last_write_time(t.Entrada("ABC-123_1.pdf"), teste::fs::last_write_time(copia) + caso.depoisDaCopia);

    ASSERT_FALSE(t.a->concluirMovimento(e));
    EXPECT_EQ(t.a->fila.Carregar(id)->Situacao, kPendente);
    EXPECT_EQ(LerTudo(t.Entrada("ABC-123_1.pdf")), caso.conteudoOrigem);
    EXPECT_EQ(LerTudo(copia), kPDF);
  }
}

TEST(Enfileirar, OrdemNaturalEOperadorDoUltimoArquivo) {
  AgenteTeste t([](Config& c) {
    c.Operador = "da-config";
    c.SoftwareCaptura = "Scan 1";
  });
  for (const char* nome : {"pag01.pdf", "pag1.pdf", "pag10.pdf", "pag2.pdf"}) Gravar(t.Entrada(nome), kPDF);
  auto com = [](std::string op) { return Leitura{.Codigo = "ABC-123", .LidoDe = "informado", .Operador = op}; };
  // Na ordem da varredura (bytes dos nomes).
  std::vector<candidato> grupo = {Candidato(t, "pag01.pdf", com("")), Candidato(t, "pag1.pdf", com("")),
                                  Candidato(t, "pag10.pdf", com("beto")), Candidato(t, "pag2.pdf", com("ana"))};
  ASSERT_FALSE(t.a->enfileirar(grupo, t.agora));
  Envio e = t.Envios().at(0);
  std::vector<std::string> nomes;
  for (auto& a : e.Arquivos) nomes.push_back(a.Nome + "#" + std::to_string(a.Ordem));
  EXPECT_EQ(nomes, (std::vector<std::string>{"pag01.pdf#1", "pag1.pdf#2", "pag2.pdf#3", "pag10.pdf#4"}));
  EXPECT_EQ(e.Operador, "beto");
  EXPECT_EQ(e.SoftwareCaptura, "Scan 1");
  EXPECT_EQ(e.CodigoLidoDe, "informado");
}

TEST(RecusarNaEntrada, NomeOcupadoGanhaNumeroEOMotivoOAcompanha) {
  AgenteTeste t;
  Gravar(t.Erros("lote.pdf"), "antigo");
  Gravar(t.Entrada("lote.pdf"), "novo");
  t.a->recusarNaEntrada(t.Entrada("lote.pdf"), "", "", "motivo qualquer");
  EXPECT_EQ(Nomes(t.Erros()), (std::vector<std::string>{"lote (2).pdf", "lote (2).pdf.motivo.txt", "lote.pdf"}));
  EXPECT_TRUE(LerTudo(t.Erros("lote (2).pdf.motivo.txt")).starts_with("Arquivo: lote (2).pdf\nQuando: "));
  EXPECT_EQ(t.Registros("arquivo recusado").at(0)["destino"], t.Erros("lote (2).pdf"));
}

TEST(RecusarNaEntrada, FalhaAoMoverRegistraEDeixaOArquivo) {
  AgenteTeste t;
  Gravar(t.Entrada("x.docx"), "conteúdo");
  Gravar(t.Entrada("x.txt"), "ABC-123");
  teste::PlataformaTeste so;
  auto trava = [&](const std::string& c) { return c == t.Entrada("x.docx") ? teste::ErroAcesso("op", c) : Erro(); };
  so.renomear = [&](const std::string& de, const std::string&) { return trava(de); };
  so.abrir = trava;
  t.a->rastreador.Observar(t.Entrada("x.docx"), 8, Instante{}, t.agora);

  t.a->recusarNaEntrada(t.Entrada("x.docx"), "ABC-123", t.Entrada("x.txt"), "motivo");
  auto erros = t.Registros("não consegui mover para erros");
  ASSERT_EQ(erros.size(), 1u);
  EXPECT_EQ(erros[0]["level"], "ERROR");
  EXPECT_EQ(erros[0]["arquivo"], t.Entrada("x.docx"));
  EXPECT_FALSE(erros[0]["erro"].get<std::string>().empty());
  EXPECT_TRUE(t.Registros("arquivo recusado").empty());
  EXPECT_EQ(Nomes(t.cfg.PastaEntrada), (std::vector<std::string>{"erros", "x.docx", "x.txt"}));
  EXPECT_EQ(Nomes(t.Erros()), std::vector<std::string>{});
  EXPECT_FALSE(t.a->rastreador.vistos.contains(t.Entrada("x.docx")));  // julgado de novo quando assentar
}

}  // namespace
}  // namespace estacao
