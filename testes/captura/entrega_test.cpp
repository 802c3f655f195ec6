// As estratégias de entrega contra a API de teste (HTTPS com certificado de cliente),
// pelo ClienteAPI de verdade: multipart, upload direto, renovação dos endereços e as
// recusas que a API decide.
#include <gtest/gtest.h>

#include "estacao/captura/hash.h"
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

// Fixed envio id shared by the cases. It names the record's folder in the queue and is the key the
// server records in Chaves.
const std::string kID = "11111111-1111-4111-8111-111111111111";

// hashArquivo returns the hex digest and byte count on success, ErrNaoExiste for a missing path,
// and ErrCancelado when the context is already cancelled, even for a three-byte file.
TEST(HashArquivo, DigestoETamanhoDeArquivosPequenosEGrandes) {
  teste::PastaTemporaria p;
  // 3 × 2^20 + 7 = 3,145,735 bytes, so the reads cross several blocks and end on a partial one.
  std::string grande(3 * (1 << 20) + 7, '\0');
  // Only the low eight bits of i*131+7 are kept, so byte 1 is 138, which gives content that varies
  // along the file.
  for (size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 131 + 7);
  struct Caso {
    std::string conteudo, esperado;
  } casos[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {grande, teste::SHA256Hex(grande)},  // atravessa vários blocos de leitura
  };
  for (const auto& c : casos) {
    // Every case writes to the same name f, overwriting the previous content before hashing.
    auto h = hashArquivo(p.Gravar("f", c.conteudo));
    ASSERT_TRUE(h) << h.error().Texto();
    EXPECT_EQ(h->Hex, c.esperado);
    EXPECT_EQ(h->Bytes, static_cast<int64_t>(c.conteudo.size()));
  }
  auto ausente = hashArquivo(p.Caminho("nada"));
  ASSERT_FALSE(ausente);
  EXPECT_TRUE(ausente.error().Eh(plataforma::ErrNaoExiste));

  auto [ctx, cancelar] = ComCancelamento(Contexto::Fundo());
  cancelar();
  auto cortado = hashArquivo(p.Gravar("f", "abc"), ctx);
  ASSERT_FALSE(cortado);
  EXPECT_TRUE(cortado.error().Eh(ErrCancelado));
}

// Full multipart path: the item check comes first, then one POST keyed by the envio id. The
// announcement lists each file with size, SHA-256 and 1-based order, for example b.pdf with 8
// bytes and order 2. On success the files and the sidecar land in the day folder, the record and
// its queue folder disappear, and the log carries the server's capture id and the attempt count.
TEST(Enviar, MultipartAceitoAnunciaComAChaveEOsHashesEFinalizaNaPastaDoDia) {
  Entrega x;
  Envio e = x.Enfileirar(kID, {{"a.pdf", "primeiro"}, {"b.pdf", "segundo!"}});
  // Um sidecar na pasta do envio vai junto para enviados, mas nunca para a API.
  teste::Gravar(x.t.Fila() + "/" + kID + "/a.json", "{}");
  // An empty format and zero order give this entry the attachment shape, and the record is saved
  // again so that the copy on disk lists it.
  e.Anexos.push_back({"a.json", x.t.Entrada("a.json"), x.t.Fila() + "/" + kID + "/a.json", "", 0, "", 0});
  x.Salvar(e);

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x.srv.ChamadasDeEntrega(), (V{"ConsultarItemCaptura ABC-123", "POST multipart"}));
  EXPECT_EQ(x.srv.Chaves(), V{kID});
  // Only the two main files reach the server, and a.json is absent from Recebidos.
  EXPECT_EQ(x.srv.Recebidos(), (std::map<std::string, std::string>{{"a.pdf", "primeiro"}, {"b.pdf", "segundo!"}}));
  auto anuncio = x.srv.Anuncios().at(0);
  EXPECT_EQ(anuncio.item_codigo(), "ABC-123");
  EXPECT_EQ(anuncio.operador(), "ana");
  ASSERT_EQ(anuncio.arquivos_size(), 2);
  EXPECT_EQ(anuncio.arquivos(1).nome(), "b.pdf");
  EXPECT_EQ(anuncio.arquivos(1).tamanho(), 8);
  EXPECT_EQ(anuncio.arquivos(1).hash_sha256(), teste::SHA256Hex("segundo!"));
  EXPECT_EQ(anuncio.arquivos(1).ordem(), 2);

  EXPECT_EQ(teste::Nomes(x.Enviados()), (V{"a.json", "a.pdf", "b.pdf"}));
  EXPECT_EQ(LerTudo(x.Enviados() + "/b.pdf"), "segundo!");
  EXPECT_TRUE(x.t.Envios().empty());
  EXPECT_FALSE(Existe(x.t.Fila() + "/" + kID));
  auto log = x.t.Registros("captura enviada");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["level"], "INFO");
  EXPECT_EQ(AgenteTeste::Atributos(log[0]).dump(),
            json({{"envio", kID}, {"item", "ABC-123"}, {"captura", "cap-1"}, {"arquivos", 2}, {"tentativas", 1}})
                .dump());
}

// O limite é 10 bytes: um total igual cabe no multipart, um byte a mais vai direto, e um
// registro que já tem upload direto segue direto mesmo pequeno.
TEST(Enviar, EscolhaDaEstrategiaNoLimite) {
  // The limit is compared with the total bytes of the main files: exactly 10 keeps multipart, and
  // 11 opens a direct upload.
  struct Caso {
    const char* nome;
    std::string conteudo;
    bool comDireto;
    V chamadas;
  } casos[] = {
      {"igual ao limite", "0123456789", false, {"POST multipart"}},
      {"um byte acima", "0123456789A", false, {"IniciarCaptura", "PUT cap-d/a.pdf", "ConcluirCaptura cap-d"}},
      {"pequeno com Direto", "01", true, {"IniciarCaptura", "PUT cap-d/a.pdf", "ConcluirCaptura cap-d"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Entrega x([](Config& cfg) { cfg.LimiteMultipart = 10; });
    Envio e = x.Enfileirar(kID, {{"a.pdf", c.conteudo}});
    // Conferido skips the item check, so each expected call list starts with the chosen strategy.
    e.Conferido = true;
    // A Direto whose expiry is the zero Tempo counts as expired, so IniciarCaptura reopens it
    // before the PUT.
    if (c.comDireto) e.Direto = UploadDireto{"cap-d", Tempo{}, {}, {}};  // vencido: reabre
    x.Salvar(e);
    auto [n, err] = x.Rodada();
    ASSERT_FALSE(err) << err.Texto();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(x.srv.ChamadasDeEntrega(), c.chamadas);
    EXPECT_EQ(x.srv.Recebidos().at("a.pdf"), c.conteudo);
  }
}

// A 413 on the multipart makes the same attempt fall back to direct upload. That upload sends the
// envio id again as key, which is why kID appears twice in Chaves.
TEST(Enviar, MultipartGrandeViraUploadDiretoNaMesmaTentativa) {
  Entrega x;
  x.srv.C().erroMultipart = teste::RespostaErro{413, R"({"mensagem":"lote grande demais"})"};
  x.Enfileirar(kID, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbbbb"}});

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(n, 1);
  EXPECT_EQ(x.srv.ChamadasDeEntrega(), (V{"ConsultarItemCaptura ABC-123", "POST multipart", "IniciarCaptura",
                                          "PUT cap-d/a.pdf", "PUT cap-d/b.pdf", "ConcluirCaptura cap-d"}));
  EXPECT_EQ(x.srv.Chaves(), (V{kID, kID}));
  EXPECT_EQ(x.srv.Recebidos(), (std::map<std::string, std::string>{{"a.pdf", "aaaa"}, {"b.pdf", "bbbbbb"}}));
  // A conclusão leva a mesma lista do anúncio.
  ASSERT_EQ(x.srv.Conclusoes().size(), 1u);
  EXPECT_EQ(x.srv.Conclusoes()[0].arquivos(0).hash_sha256(), teste::SHA256Hex("aaaa"));
  auto log = x.t.Registros("lote acima do limite do multipart; usando upload direto");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["level"], "INFO");
  // bytes is the total of the main files: 4 + 6 = 10.
  EXPECT_EQ(AgenteTeste::Atributos(log[0]).dump(), json({{"envio", kID}, {"bytes", 10}}).dump());
  EXPECT_EQ(x.t.Registros("captura enviada").at(0)["captura"], "cap-d");
  EXPECT_EQ(teste::Nomes(x.Enviados()), (V{"a.pdf", "b.pdf"}));
}

// Um registro no meio de um upload direto: a.pdf já subiu para cap-d, e os endereços vencem
// em 1 minuto, dentro da margem de 2 minutos, então são renovados antes de subir.
Envio MeioDoUploadDireto(Entrega& x, Duracao validade) {
  Envio e = x.Enfileirar(kID, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}, {"c.pdf", "cccc"}});
  Entrega::Hashear(e);
  e.Conferido = true;
  // Only a.pdf is marked in Enviados, and the expiry is the fake clock's start plus validade.
  e.Direto = UploadDireto{"cap-d", teste::InicioRelogio().Mais(validade), {}, {{"a.pdf", true}}};
  for (const char* nome : {"a.pdf", "b.pdf", "c.pdf"})
    e.Direto->URLs[nome] = URLUpload{"http://127.0.0.1:1/vencido/" + std::string(nome), {}};
  x.Salvar(e);
  return e;
}

TEST(EnviarDireto, RenovacaoPertoDoVencimentoComAMesmaCapturaSobeSoOsNaoMarcados) {
  Entrega x;
  // A 2-minute validity already triggers renewal. The renewal returns the same capture id, so
  // Enviados is kept and a.pdf is not uploaded again.
  MeioDoUploadDireto(x, 2min);  // exatamente na margem: já renova
  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(x.srv.ChamadasDeEntrega(),
            (V{"IniciarCaptura", "PUT cap-d/b.pdf", "PUT cap-d/c.pdf", "ConcluirCaptura cap-d"}));
}

TEST(EnviarDireto, RenovacaoComOutraCapturaSobeTudoDeNovo) {
  Entrega x;
  MeioDoUploadDireto(x, 1min);
  // A different capture id from the renewal voids the marks in Enviados, so all three files go to
  // cap-nova.
  x.srv.C().capturaDireta = "cap-nova";
  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(x.srv.ChamadasDeEntrega(), (V{"IniciarCaptura", "PUT cap-nova/a.pdf", "PUT cap-nova/b.pdf",
                                          "PUT cap-nova/c.pdf", "ConcluirCaptura cap-nova"}));
}

TEST(EnviarDireto, EnderecosValidosNaoSaoRenovadosEConclusaoSemCapturaUsaADoUpload) {
  Entrega x;
  Envio e = MeioDoUploadDireto(x, 10min);
  // With 10 minutes left no renewal happens, so the URLs are pointed at the test storage to make
  // the stored ones usable.
  for (auto& [nome, url] : e.Direto->URLs) url.URL = x.srv.URLArmazenamento() + "/balde/cap-d/" + nome;
  x.Salvar(e);
  // The conclusion response then carries no capture id, and the logged capture falls back to cap-d
  // from the upload.
  x.srv.C().concluirComCaptura = false;

  auto [n, err] = x.Rodada();
  ASSERT_FALSE(err) << err.Texto();
  EXPECT_EQ(x.srv.ChamadasDeEntrega(), (V{"PUT cap-d/b.pdf", "PUT cap-d/c.pdf", "ConcluirCaptura cap-d"}));
  EXPECT_EQ(x.t.Registros("captura enviada").at(0)["captura"], "cap-d");
}

TEST(EnviarDireto, SemExpiracaoOsEnderecosValemUmaHora) {
  Entrega x([](Config& cfg) { cfg.LimiteMultipart = 1; });
  // Limit 1 forces direct upload. A 500 on b.pdf stops the round after a.pdf and leaves Direto
  // saved on the record.
  x.srv.C().statusPUT["b.pdf"] = 500;  // para no meio, com o Direto salvo
  x.Enfileirar(kID, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}});
  auto [n, err] = x.Rodada();
  ASSERT_TRUE(err);
  Envio e = x.Carregar(kID);
  ASSERT_TRUE(e.Direto);
  // Without expira_em from the API, the URLs are given one hour from the fake clock's start.
  EXPECT_EQ(e.Direto->ExpiraEm, teste::InicioRelogio().Mais(1h));
  EXPECT_EQ(e.Direto->Enviados, (std::map<std::string, bool>{{"a.pdf", true}}));
  EXPECT_EQ(e.Direto->URLs.at("a.pdf").Cabecalhos.at("x-amz-meta-captura"), "cap-d");

  // Com expira_em, vale o que a API diz.
  x.srv.C().statusPUT.clear();
  x.srv.C().expiraEm = EmUTC(teste::InicioRelogio().ComoInstante() + 3h);
  x.srv.C().capturaDireta = "cap-2";
  // At 1h the stored expiry is reached, so the agent renews, gets cap-2 with an expiry 3h after
  // the start, and finishes with that capture.
  auto [n2, err2] = x.RodadaEm(1h);  // vencido: renova
  ASSERT_FALSE(err2) << err2.Texto();
  EXPECT_EQ(x.srv.ChamadasDeEntrega().back(), "ConcluirCaptura cap-2");
}

// A 403 from storage zeroes ExpiraEm so that the next attempt must reopen. With jitter fixed at
// 0.5, the first retry comes exactly 5s later.
TEST(EnviarDireto, ArmazenamentoRecusaOEnderecoEAProximaTentativaReabre) {
  Entrega x([](Config& cfg) { cfg.LimiteMultipart = 1; });
  x.srv.C().statusPUT["b.pdf"] = 403;
  x.Enfileirar(kID, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}});

  auto [n, err] = x.Rodada();
  ASSERT_TRUE(err);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(err.Texto(), "o armazenamento respondeu 403 ao upload de b.pdf: <Error>AccessDenied</Error>");
  Envio e = x.Carregar(kID);
  ASSERT_TRUE(e.Direto);
  EXPECT_TRUE(e.Direto->ExpiraEm.Zero());
  EXPECT_EQ(e.Tentativas, 1);
  EXPECT_EQ(e.ProximaEm, teste::InicioRelogio().Mais(5s));

  x.srv.C().statusPUT.clear();
  auto [n2, err2] = x.RodadaEm(5s);
  ASSERT_FALSE(err2) << err2.Texto();
  EXPECT_EQ(n2, 1);
  // The second round has no new item check. It reopens with the same cap-d and re-uploads only
  // b.pdf, since a.pdf stays marked.
  EXPECT_EQ(x.srv.ChamadasDeEntrega(),
            (V{"ConsultarItemCaptura ABC-123", "IniciarCaptura", "PUT cap-d/a.pdf", "PUT cap-d/b.pdf",
               "IniciarCaptura", "PUT cap-d/b.pdf", "ConcluirCaptura cap-d"}));
  EXPECT_EQ(x.t.Registros("captura enviada").at(0)["tentativas"], 2);
}

// Each case makes the API refuse for good. The round returns no error and counts no delivery, both
// files move to the errors folder with a motivo.txt each, the record leaves the queue, one WARN is
// logged, and ultimoErro stays empty.
TEST(Enviar, RecusasDefinitivas) {
  struct Caso {
    const char* nome;
    std::function<void(Entrega&)> preparar;
    std::string motivo;
  } casos[] = {
      {"item sem motivo", [](Entrega& x) { x.srv.C().aceita = false; },
       "a API não aceita captura para este item agora (sem pedido digital aguardando captura nesta unidade)"},
      {"item com motivo",
       [](Entrega& x) {
         x.srv.C().aceita = false;
         x.srv.C().motivo = "item já digitalizado";
       },
       "item já digitalizado"},
      {"item inexistente",
       [](Entrega& x) {
         // A 404 body with a message field supplies the reason as written.
         x.srv.C().erroConsultar = teste::RespostaErro{404, R"({"code":"not_found","message":"item não existe"})"};
       },
       "item não existe"},
      {"sem endereço para um arquivo",
       [](Entrega& x) {
         x.srv.C().erroMultipart = teste::RespostaErro{413, ""};
         // After the 413 fallback only a.pdf gets a URL, and the missing one for b.pdf is a
         // refusal, not a retry.
         x.srv.C().comURL = V{"a.pdf"};
       },
       "a API não devolveu URL de upload para b.pdf"},
      {"multipart recusado", [](Entrega& x) {
         // With codigo_suporte and mensagem present, the reason becomes the code in brackets
         // followed by the message.
         x.srv.C().erroMultipart = teste::RespostaErro{422, R"({"codigo_suporte":"QLV-CAP-07","mensagem":"PDF corrompido"})"};
       },
       "[QLV-CAP-07] PDF corrompido"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Entrega x;
    c.preparar(x);
    x.Enfileirar(kID, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}});
    auto [n, err] = x.Rodada();
    ASSERT_FALSE(err) << err.Texto();  // uma recusa não para a rodada
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(x.t.Envios().empty());
    EXPECT_EQ(teste::Nomes(x.t.Erros()), (V{"a.pdf", "a.pdf.motivo.txt", "b.pdf", "b.pdf.motivo.txt"}));
    // The reason must appear as its own Motivo line followed by a blank line inside the longer
    // file text.
    EXPECT_NE(LerTudo(x.t.Erros("b.pdf.motivo.txt")).find("\nMotivo: " + c.motivo + "\n\n"), std::string::npos)
        << LerTudo(x.t.Erros("b.pdf.motivo.txt"));
    auto log = x.t.Registros("captura recusada pela API");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["level"], "WARN");
    EXPECT_EQ(AgenteTeste::Atributos(log[0]).dump(),
              json({{"envio", kID}, {"item", "ABC-123"}, {"erro", c.motivo}}).dump());
    EXPECT_EQ(x.t.a->ultimoErro, "");  // recusa não é erro do agente
  }
}

// Um arquivo que sumiu da fila nunca será entregue: em qualquer ponto, a recusa é definitiva
// (antes, um arquivo que sumia depois do hash fazia o envio ser repetido para sempre).
TEST(Enviar, ArquivoQueSumiuDaFilaRecusaOEnvioUmaVez) {
  // A local limit of 0 counts as unset, so a larger limit applies and the multipart path is taken,
  // while 1 forces direct upload.
  struct Caso {
    const char* nome;
    bool hasheado;
    int64_t limite;
  } casos[] = {
      {"antes do hash", false, 0},
      {"depois do hash, no multipart", true, 0},
      {"depois do hash, no upload direto", true, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Entrega x([&](Config& cfg) { cfg.LimiteMultipart = c.limite; });
    Envio e = x.Enfileirar(kID, {{"a.pdf", "aaaa"}, {"b.pdf", "bbbb"}});
    if (c.hasheado) Entrega::Hashear(e);
    x.Salvar(e);
    // b.pdf is removed only after the record is saved, so the record still lists it.
    teste::fs::remove(e.Arquivos[1].Caminho);

    auto [n, err] = x.Rodada();
    ASSERT_FALSE(err) << err.Texto();
    EXPECT_TRUE(x.t.Envios().empty());
    // Only a.pdf, still present, moves to errors with its reason, and no retry message appears, so
    // the refusal happens once.
    EXPECT_EQ(teste::Nomes(x.t.Erros()), (V{"a.pdf", "a.pdf.motivo.txt"}));
    auto log = x.t.Registros("captura recusada pela API");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::string(log[0]["erro"]).starts_with("o arquivo sumiu da fila antes do envio: ")) << log[0]["erro"];
    EXPECT_TRUE(x.t.Registros("envio falhou; vai repetir").empty());
  }
}

}  // namespace
}  // namespace estacao
