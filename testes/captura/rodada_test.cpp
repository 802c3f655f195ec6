// A rodada de envio: ordem, vencimento, recuo, parada, registros deixados no meio por uma
// queda, e o fim dos envios nas pastas de enviados e de erros.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <atomic>
#include <thread>

#include "estacao/arquivos/arquivos.h"
#include "testes/captura/entrega_apoio.h"

namespace estacao {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using teste::AgenteTeste;
using teste::Entrega;
using teste::Existe;
using teste::LerTudo;
using V = std::vector<std::string>;

const std::string kA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kB = "bbbbbbbb-0000-4000-8000-000000000002";

TEST(Backoff, TabelaDeRecuos) {
  struct Caso {
    int tentativas;
    double jitter;
    Duracao esperado;
  } casos[] = {
      {1, 0.5, 5s},  {3, 0.0, 16s},  {100, 0.5, 900s},  // os três valores exatos
      {0, 0.0, 4s},  {-7, 0.0, 4s},  {1, 0.999999, Duracao(5999998000)},
      {2, 0.0, 8s},  {4, 0.0, 32s},  {5, 0.0, 64s},    {6, 0.0, 128s},
      {7, 0.0, 256s}, {8, 0.0, 512s}, {9, 0.0, 720s},  {INT_MAX, 0.0, 720s},
      // Jitter fora de [0, 1) é preso às pontas.
      {1, -3.0, 4s}, {1, 1.0, Duracao(5999998000)}, {1, 7.5, Duracao(5999998000)}, {1, std::nan(""), 4s},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(Backoff(c.tentativas, c.jitter), c.esperado) << c.tentativas << " " << c.jitter;
  }
  // Nunca passa de 18 minutos, mesmo no teto com o maior jitter.
  EXPECT_LT(Backoff(50, 0.9999999), 1080s);
}

TEST(EnviarPendentes, FilaVaziaOuAusente) {
  Entrega x;
  auto [n, err] = x.Rodada();
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(err);
  EXPECT_TRUE(x.srv.ChamadasDeEntrega().empty());
  EXPECT_TRUE(x.t.Registros("há registros ilegíveis na fila").empty());
}

TEST(EnviarPendentes, MaisAntigoPrimeiroEORegistroNaoDevidoFicaParaDepois) {
  Entrega x;
  x.Enfileirar(kB, {{"b.pdf", "bbbb"}}, 2s);
  Envio a = x.Enfileirar(kA, {{"a.pdf", "aaaa"}}, 1s);
  Envio c = x.Enfileirar("cccccccc-0000-4000-8000-000000000003", {{"c.pdf", "cccc"}}, 0s);
  c.ProximaEm = teste::InicioRelogio().Mais(1min);  // o mais antigo ainda não venceu
  x.Salvar(c);

  auto [n, err] = x.RodadaEm(2s);
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(n, 2);
  EXPECT_EQ(x.srv.Chaves(), (V{kA, kB}));
  ASSERT_EQ(x.t.Envios().size(), 1u);
  EXPECT_EQ(x.t.Envios()[0], c);
}

TEST(EnviarPendentes, FalhaARepetirContaAtrasaParaARodadaEDepoisEntregaComAMesmaChave) {
  Entrega x;
  x.srv.C().erroMultipart = teste::RespostaErro{503, R"({"mensagem":"manutenção"})"};
  x.Enfileirar(kA, {{"a.pdf", "aaaa"}}, 0s);
  x.Enfileirar(kB, {{"b.pdf", "bbbb"}}, 1s);

  auto [n, err] = x.Rodada();
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Texto(), "manutenção");
  EXPECT_EQ(x.srv.Chaves(), V{kA});  // o segundo espera a próxima rodada
  Envio a = x.Carregar(kA);
  EXPECT_EQ(a.Situacao, kPendente);
  EXPECT_EQ(a.Tentativas, 1);
  EXPECT_EQ(a.UltimoErro, "manutenção");
  EXPECT_EQ(a.ProximaEm, teste::InicioRelogio().Mais(5s));
  EXPECT_TRUE(a.Conferido);
  EXPECT_EQ(a.Arquivos[0].SHA256, teste::SHA256Hex("aaaa"));
  EXPECT_EQ(x.t.a->ultimoErro, "manutenção");
  auto log = x.t.Registros("envio falhou; vai repetir");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["level"], "WARN");
  EXPECT_EQ(AgenteTeste::Atributos(log[0]).dump(), json({{"envio", kA},
                                                         {"item", "ABC-123"},
                                                         {"tentativa", 1},
                                                         {"proxima_em", "2026-03-05T14:07:14-03:00"},
                                                         {"erro", "manutenção"}})
                                                       .dump());

  // Antes da hora, o primeiro é pulado e o segundo (devido) falha do mesmo jeito.
  x.RodadaEm(4s);
  EXPECT_EQ(x.srv.Chaves(), (V{kA, kB}));
  EXPECT_EQ(x.Carregar(kB).Tentativas, 1);

  x.srv.C().erroMultipart.reset();
  auto [n2, err2] = x.RodadaEm(10s);
  ASSERT_FALSE(err2) << err2.Texto();
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(x.srv.Chaves(), (V{kA, kB, kA, kB}));
  // O item foi conferido uma vez por envio.
  auto chamadas = x.srv.ChamadasDeEntrega();
  EXPECT_EQ(std::count(chamadas.begin(), chamadas.end(), "ConsultarItemCaptura ABC-123"), 2);
  EXPECT_EQ(x.t.Registros("captura enviada").at(0)["tentativas"], 2);
  EXPECT_TRUE(x.t.Envios().empty());
}

TEST(EnviarPendentes, ParadaDuranteOEnvioDevolveOErroDoContextoENaoContaATentativa) {
  Entrega x;
  std::atomic<bool> liberado{false};
  auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
  // A resposta fica presa (no máximo 5 s) até o agente desistir pela parada.
  x.srv.C().antes = [&](const std::string& chamada) {
    if (chamada != "POST multipart") return;
    cancelar();
    for (int i = 0; i < 500 && !liberado; ++i) std::this_thread::sleep_for(10ms);
  };
  x.Enfileirar(kA, {{"a.pdf", "aaaa"}});
  auto [n, err] = x.t.a->EnviarPendentes(ctx);
  liberado = true;
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(err.Eh(ErrCancelado)) << err.Texto();
  Envio a = x.Carregar(kA);
  EXPECT_EQ(a.Tentativas, 0);
  EXPECT_EQ(a.UltimoErro, "");
  EXPECT_EQ(a.ProximaEm, teste::InicioRelogio());
  EXPECT_EQ(x.t.a->ultimoErro, "");
  EXPECT_TRUE(x.t.Registros("envio falhou; vai repetir").empty());
}

TEST(EnviarPendentes, EnviadoOuRecusadoTerminamSemFalarComAAPI) {
  Entrega x;
  Envio a = x.Enfileirar(kA, {{"a.pdf", "aaaa"}});
  a.Situacao = kEnviado;
  x.Salvar(a);
  Envio b = x.Enfileirar(kB, {{"b.pdf", "bbbb"}}, 1s);
  b.Situacao = kRecusado;
  b.UltimoErro = "item cancelado";
  x.Salvar(b);
  // A data é a do momento em que terminam, na hora local: 01:30 UTC do dia 7 é dia 6 aqui.
  x.t.agora = Tempo::De(teste::InicioRelogio().ComoInstante() + 32h + 23min, -3 * 3600);

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(x.srv.Chamadas().empty());
  EXPECT_TRUE(x.t.Envios().empty());
  EXPECT_EQ(teste::Nomes(x.Enviados("2026-03-06")), V{"a.pdf"});
  EXPECT_EQ(LerTudo(x.t.Erros("b.pdf.motivo.txt")), textoMotivo("b.pdf", "ABC-123", "item cancelado", x.t.agora));
}

TEST(EnviarPendentes, NomeOcupadoNoDestinoGanhaNumeroEOMotivoSegueONome) {
  Entrega x;
  x.srv.C().aceita = false;
  x.srv.C().motivo = "sem pedido";
  teste::Gravar(x.t.Erros("a.pdf"), "antigo");
  x.Enfileirar(kA, {{"a.pdf", "novo"}});

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err);
  EXPECT_EQ(teste::Nomes(x.t.Erros()), (V{"a (2).pdf", "a (2).pdf.motivo.txt", "a.pdf"}));
  EXPECT_EQ(LerTudo(x.t.Erros("a.pdf")), "antigo");
  EXPECT_EQ(LerTudo(x.t.Erros("a (2).pdf.motivo.txt")), textoMotivo("a (2).pdf", "ABC-123", "sem pedido", x.t.agora));
}

TEST(EnviarPendentes, ArquivoQueNaoSaiDaFilaFicaNoRegistroEATentativaSeRepete) {
  Entrega x;
  Envio e = x.Enfileirar(kA, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}});
  teste::Gravar(x.t.Fila() + "/" + kA + "/a.json", "{}");
  e.Anexos.push_back({"a.json", x.t.Entrada("a.json"), x.t.Fila() + "/" + kA + "/a.json", "", 0, "", 0});
  x.Salvar(e);
  const std::string preso = e.Arquivos[1].Caminho;
  // b.pdf fica preso na fila depois de entregue (o servidor já leu o corpo todo).
  std::atomic<bool> falhar{false};
  x.srv.C().antes = [&](const std::string& chamada) {
    if (chamada == "POST multipart") falhar = true;
  };
  {
    teste::PlataformaTeste p;
    auto bloqueia = [&](const std::string& c) {
      return falhar && c == preso ? teste::ErroAcesso("open", c) : Erro();
    };
    p.abrir = bloqueia;
    p.renomear = [&](const std::string& de, const std::string&) { return bloqueia(de); };

    auto [n, err] = x.Rodada();
    ASSERT_FALSE(err);
    EXPECT_EQ(n, 1);
    auto log = x.t.Registros("não consegui mover o arquivo");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["level"], "ERROR");
    EXPECT_EQ(AgenteTeste::Atributos(log[0]).dump(),
              json({{"arquivo", preso}, {"destino", x.Enviados()}, {"erro", "open " + preso + ": permission denied"}})
                  .dump());
    // O registro encolhe para o que ficou e continua "enviado".
    Envio resto = x.Carregar(kA);
    EXPECT_EQ(resto.Situacao, kEnviado);
    ASSERT_EQ(resto.Arquivos.size(), 1u);
    EXPECT_EQ(resto.Arquivos[0].Nome, "b.pdf");
    EXPECT_TRUE(resto.Anexos.empty());
    EXPECT_EQ(teste::Nomes(x.Enviados()), (V{"a.json", "a.pdf"}));

    falhar = false;
    auto [n2, err2] = x.Rodada();
    ASSERT_FALSE(err2);
    EXPECT_EQ(n2, 0);  // terminar não é aceitar de novo
  }
  EXPECT_EQ(teste::Nomes(x.Enviados()), (V{"a.json", "a.pdf", "b.pdf"}));
  EXPECT_TRUE(x.t.Envios().empty());
  EXPECT_EQ(x.srv.Chaves(), V{kA});
}

TEST(EnviarPendentes, RegistroIlegivelEhAvisadoEOsOutrosSeguem) {
  Entrega x;
  teste::Gravar(x.t.Fila() + "/quebrado.json", "{");
  x.Enfileirar(kA, {{"a.pdf", "aaaa"}});
  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err);
  EXPECT_EQ(n, 1);
  auto log = x.t.Registros("há registros ilegíveis na fila");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["level"], "ERROR");
  EXPECT_TRUE(std::string(log[0]["erro"]).starts_with("fila: quebrado ilegível: ")) << log[0]["erro"];
}

TEST(EnviarPendentes, MovendoRetomadoEntregaNaMesmaRodada) {
  Entrega x;
  Envio e = x.Enfileirar(kA, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}});
  // Queda no meio da entrada: b.pdf ainda está na pasta observada.
  teste::Gravar(e.Arquivos[1].Origem, "bbbb");
  teste::fs::remove(e.Arquivos[1].Caminho);
  e.Situacao = kMovendo;
  x.Salvar(e);

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x.srv.Recebidos(), (std::map<std::string, std::string>{{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}}));
  EXPECT_FALSE(Existe(e.Arquivos[1].Origem));
}

// Quando nenhum arquivo digitalizado de um registro "movendo" existe mais, a entrada apaga
// o registro; a rodada não anuncia um envio vazio à API.
TEST(EnviarPendentes, MovendoSemNenhumArquivoNaoEhAnunciado) {
  Entrega x;
  Envio e = x.Enfileirar(kA, {{"a.pdf", "aaaa"}});
  teste::fs::remove(e.Arquivos[0].Caminho);
  e.Situacao = kMovendo;
  x.Salvar(e);

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(x.srv.Chamadas().empty());
  EXPECT_TRUE(x.t.Envios().empty());
  EXPECT_FALSE(Existe(x.t.Fila() + "/" + kA + ".json"));
}

TEST(EnviarPendentes, RecuperacaoQueFalhaEhAvisadaESegueParaOProximo) {
  Entrega x;
  Envio a = x.Enfileirar(kA, {{"a.pdf", "aaaa"}});
  teste::fs::remove(a.Arquivos[0].Caminho);
  teste::Gravar(a.Arquivos[0].Origem, "aaaa");
  a.Situacao = kMovendo;
  x.Salvar(a);
  x.Enfileirar(kB, {{"b.pdf", "bbbb"}}, 1s);
  teste::PlataformaTeste p;
  p.renomear = [&](const std::string& de, const std::string&) {
    return de == a.Arquivos[0].Origem ? teste::ErroAcesso("rename", de) : Erro();
  };
  p.abrir = [&](const std::string& c) { return c == a.Arquivos[0].Origem ? teste::ErroAcesso("open", c) : Erro(); };

  auto [n, err] = x.RodadaEm(1s);
  ASSERT_FALSE(err);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x.srv.Chaves(), V{kB});
  auto log = x.t.Registros("recuperação da fila");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["level"], "WARN");
  EXPECT_EQ(log[0]["envio"], kA);
  EXPECT_EQ(x.Carregar(kA).Situacao, kMovendo);
}

// Um agente novo sobre a mesma pasta de dados continua o upload direto de onde o anterior
// parou: hashes guardados, item já conferido, endereços ainda válidos, dois de três
// arquivos no armazenamento. Só o terceiro sobe, e a captura é concluída uma vez.
TEST(Reinicio, AgenteNovoContinuaOUploadDiretoEEntregaUmaVez) {
  Entrega x([](Config& cfg) { cfg.LimiteMultipart = 1; });
  x.srv.C().statusPUT["c.pdf"] = 500;
  x.Enfileirar(kA, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}, {"c.pdf", "cccc"}});
  auto [n, err] = x.Rodada();
  ASSERT_TRUE(err);
  Envio meio = x.Carregar(kA);
  ASSERT_TRUE(meio.Direto);
  EXPECT_EQ(meio.Direto->Enviados, (std::map<std::string, bool>{{"a.pdf", true}, {"b.pdf", true}}));
  EXPECT_EQ(meio.Arquivos[2].SHA256, teste::SHA256Hex("cccc"));

  // O agente antigo some; o novo começa sobre a mesma configuração e a mesma fila.
  x.t.a.reset();
  auto novo = NovoAgente(nullptr, std::make_shared<Logger>(x.t.saida, static_cast<int>(Nivel::Debug)), x.t.cfg);
  ASSERT_TRUE(novo);
  x.t.a = std::move(*novo);
  x.t.a->Agora = [&] { return x.t.agora; };
  x.Ligar(*x.t.a);
  x.srv.C().statusPUT.clear();
  size_t antes = x.srv.ChamadasDeEntrega().size();

  auto [n2, err2] = x.RodadaEm(10s);
  ASSERT_FALSE(err2) << err2.Texto();
  EXPECT_EQ(n2, 1);
  auto chamadas = x.srv.ChamadasDeEntrega();
  EXPECT_EQ(V(chamadas.begin() + static_cast<long>(antes), chamadas.end()),
            (V{"PUT cap-d/c.pdf", "ConcluirCaptura cap-d"}));
  EXPECT_EQ(x.srv.Chaves(), V{kA});
  ASSERT_EQ(x.srv.Conclusoes().size(), 1u);
  EXPECT_EQ(x.srv.Conclusoes()[0].arquivos(2).hash_sha256(), teste::SHA256Hex("cccc"));
  EXPECT_EQ(teste::Nomes(x.Enviados()), (V{"a.pdf", "b.pdf", "c.pdf"}));
  EXPECT_TRUE(x.t.Envios().empty());

  // Nada mais a fazer numa rodada seguinte.
  x.RodadaEm(1h);
  EXPECT_EQ(x.srv.ChamadasDeEntrega().size(), chamadas.size());
}

// O agente novo depois de uma falha no multipart: o item não é conferido de novo e a
// entrega leva a mesma chave de idempotência.
TEST(Reinicio, AgenteNovoRepeteOMultipartComAMesmaChave) {
  Entrega x;
  x.srv.C().erroMultipart = teste::RespostaErro{502, ""};
  x.Enfileirar(kA, {{"a.pdf", "aaaa"}});
  x.Rodada();

  auto novo = NovoAgente(nullptr, std::make_shared<Logger>(x.t.saida, static_cast<int>(Nivel::Debug)), x.t.cfg);
  ASSERT_TRUE(novo);
  x.t.a = std::move(*novo);
  x.t.a->Agora = [&] { return x.t.agora; };
  x.Ligar(*x.t.a);
  x.srv.C().erroMultipart.reset();
  auto [n, err] = x.RodadaEm(1min);
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(x.srv.ChamadasDeEntrega(), (V{"ConsultarItemCaptura ABC-123", "POST multipart", "POST multipart"}));
  EXPECT_EQ(x.srv.Chaves(), (V{kA, kA}));
}

// As conexões com a API ficam abertas entre as chamadas: uma rodada de muitos envios não
// paga um aperto de mão TLS por pedido.
TEST(EnviarPendentes, RodadaReaproveitaAConexaoComAAPI) {
  Entrega x;
  for (int i = 0; i < 8; ++i)
    x.Enfileirar("cccccccc-0000-4000-8000-00000000000" + std::to_string(i), {{"f.pdf", "conteúdo"}}, i * 1s);
  auto [n, err] = x.RodadaEm(1min);
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(n, 8);
  EXPECT_EQ(x.srv.ChamadasDeEntrega().size(), 16u);
  EXPECT_EQ(x.srv.Conexoes(), 1u);
}

}  // namespace
}  // namespace estacao
