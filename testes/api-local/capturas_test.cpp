// Capturas: consulta do item, upload direto com endereços assinados, multipart, as
// conferências de tamanho e SHA-256, o limite do multipart e a chave de idempotência.
#include <openssl/evp.h>

#include <fmt/format.h>

#include "apoio.h"

namespace apilocal::teste {
namespace {

using estacao::ArquivoEnvio;
using estacao::Contexto;

// Each test gets a fresh local API whose folder sets the multipart limit to 4096 bytes and refuses
// item ABC-999 with a reason, plus one activated station and its mutual-TLS client. api_ is
// declared before estacao_ and cli_, so it already exists when the constructor body asks it for a
// station and a client.
class Capturas : public ::testing::Test {
 protected:
  Capturas() : api_(R"({"limite_multipart_bytes": 4096, "itens_recusados": {"ABC-999": "item já digitalizado"}})") {
    estacao_ = api_.NovaEstacao();
    cli_ = api_.Cliente(estacao_);
  }

  // The returned entry carries the file's SHA256 and Tamanho, which later tests copy and alter to
  // build announcements that do not match the bytes.
  ArquivoEnvio Arquivo(const std::string& nome, const std::string& conteudo, int32_t ordem) {
    return ArquivoEscrito(trabalho_.Caminho(), nome, conteudo, ordem);
  }
  // Upload direto completo: abre, manda cada arquivo e conclui.
  estacao::Resultado<pb::ConcluirCapturaResponse> Direto(const pb::IniciarCapturaRequest& req,
                                                         const std::vector<ArquivoEnvio>& arquivos) {
    // Any failure, whether opening the capture, uploading a file or concluding, is returned as is
    // and stops the sequence. The i-th upload address is paired with the i-th file.
    auto ini = cli_->IniciarCaptura(Contexto::Fundo(), req);
    if (!ini) return estacao::Falha(ini.error());
    for (size_t i = 0; i < arquivos.size(); ++i) {
      estacao::URLUpload u;
      u.URL = ini->uploads(static_cast<int>(i)).url();
      if (estacao::Erro e = cli_->EnviarArquivo(Contexto::Fundo(), u, arquivos[i])) return estacao::Falha(e);
    }
    pb::ConcluirCapturaRequest c;
    c.set_captura_id(ini->captura().id());
    *c.mutable_arquivos() = req.arquivos();
    return cli_->ConcluirCaptura(Contexto::Fundo(), c);
  }
  // Reads the bytes the server keeps under its folder, at capturas/<id>/arquivos/<nome>. Tests
  // compare with "" to show that nothing was written.
  std::string Guardado(const std::string& id, const std::string& nome) {
    return Ler(api_.Pasta() + "/capturas/" + id + "/arquivos/" + nome);
  }

  PastaTemporaria trabalho_;
  APILocal api_;
  APILocal::EstacaoAtivada estacao_;
  std::unique_ptr<estacao::ClienteAPI> cli_;
};

TEST_F(Capturas, ConsultarItemPeloFormatoPelaListaEComMotivo) {
  // Adds "especial1" to the accepted list, so it is accepted although it does not follow the
  // ABC-123 pattern.
  api_.Ajustar({{"itens", {"especial1"}}});
  struct {
    const char* codigo;
    bool aceita;
    const char* motivo;
  } casos[] = {{"ABC-123", true, ""},
               {"especial1", true, ""},
               {"ABC-999", false, "item já digitalizado"},
               {"abc-123", false, "nenhum pedido digital"}};
  for (const auto& c : casos) {
    auto r = cli_->ConsultarItem(Contexto::Fundo(), c.codigo);
    ASSERT_TRUE(r) << r.error().Texto();
    EXPECT_EQ(r->aceita(), c.aceita) << c.codigo;
    // An empty expected reason always matches, because find("") returns 0. Accepted cases
    // therefore pass whatever reason text comes back.
    EXPECT_NE(r->motivo().find(c.motivo), std::string::npos) << c.codigo << ": " << r->motivo();
  }
}

TEST_F(Capturas, UploadDiretoGuardaOsArquivosEAMesmaChaveDaAMesmaCaptura) {
  std::vector<ArquivoEnvio> arqs{Arquivo("ABC-123_001.pdf", "%PDF-1 um", 1), Arquivo("ABC-123_002.pdf", "%PDF-2", 2)};
  auto req = Anuncio("chave-1", arqs);
  auto r = Direto(req, arqs);
  ASSERT_TRUE(r) << r.error().Texto();
  std::string id = r->captura().id();
  EXPECT_EQ(Guardado(id, "ABC-123_001.pdf"), "%PDF-1 um");
  EXPECT_EQ(Guardado(id, "ABC-123_002.pdf"), "%PDF-2");

  // Tudo de novo com a mesma chave (a estação reiniciada no meio): mesma captura, uma só.
  auto deNovo = Direto(req, arqs);
  ASSERT_TRUE(deNovo) << deNovo.error().Texto();
  EXPECT_EQ(deNovo->captura().id(), id);
  // E pelo multipart, com a mesma chave: a mesma captura, nada regravado.
  auto mp = cli_->EnviarMultipart(Contexto::Fundo(), req, arqs);
  ASSERT_TRUE(mp) << mp.error().Texto();
  EXPECT_EQ(mp->captura().id(), id);
  auto lista = api_.S().N().capturas->Listar();
  ASSERT_EQ(lista.size(), 1u);
  // Exactly one capture exists, and it still says "upload direto". The later multipart with the
  // same key neither made a new capture nor replaced this one.
  EXPECT_EQ(lista[0]["situacao"], "recebida");
  EXPECT_EQ(lista[0]["via"], "upload direto");
}

TEST_F(Capturas, EnderecoVencidoRecusadoComoURLVencida) {
  std::vector<ArquivoEnvio> arqs{Arquivo("ABC-123_001.pdf", "%PDF conteúdo", 1)};
  // A negative validity signs addresses that expire 5 seconds before they are issued.
  api_.Ajustar({{"validade_upload_s", -5}});  // endereços que nascem vencidos
  auto ini = cli_->IniciarCaptura(Contexto::Fundo(), Anuncio("chave-v", arqs));
  ASSERT_TRUE(ini) << ini.error().Texto();
  estacao::URLUpload u;
  u.URL = ini->uploads(0).url();
  estacao::Erro e = cli_->EnviarArquivo(Contexto::Fundo(), u, arqs[0]);
  ASSERT_TRUE(Envio(e)) << e.Texto();
  EXPECT_TRUE(Envio(e)->URLVencida);
  EXPECT_EQ(Envio(e)->Status, 403);
  EXPECT_NE(e.Texto().find("venceu"), std::string::npos) << e.Texto();

  // Assinatura adulterada: a mesma resposta, e nada se grava.
  api_.Ajustar({{"validade_upload_s", 900}});
  ini = cli_->IniciarCaptura(Contexto::Fundo(), Anuncio("chave-v", arqs));
  ASSERT_TRUE(ini);
  u.URL = ini->uploads(0).url();
  // Changes the last character of the signed URL: '0' becomes '1' and anything else becomes '0',
  // so the signature never matches.
  u.URL.back() = u.URL.back() == '0' ? '1' : '0';
  e = cli_->EnviarArquivo(Contexto::Fundo(), u, arqs[0]);
  ASSERT_TRUE(Envio(e)) << e.Texto();
  EXPECT_TRUE(Envio(e)->URLVencida);
  EXPECT_EQ(Guardado(ini->captura().id(), "ABC-123_001.pdf"), "");
}

TEST_F(Capturas, TamanhoOuHashQueNaoConferemSaoRecusaDefinitiva) {
  auto arq = Arquivo("ABC-123_001.pdf", "%PDF conteúdo", 1);
  auto outroHash = arq;
  // The hash comes from a separate file "x" with other content. outroHash keeps arq's name and
  // size but announces a digest the sent bytes cannot match.
  outroHash.SHA256 = ArquivoEscrito(trabalho_.Caminho(), "x", "outro conteúdo", 1).SHA256;
  auto outroTamanho = Arquivo("ABC-123_002.pdf", "%PDF dois", 2);
  auto anuncioTamanho = outroTamanho;
  // Announces one byte more than the file really has.
  anuncioTamanho.Tamanho += 1;

  // Upload direto: a conclusão confere o que chegou.
  auto r = Direto(Anuncio("chave-h", {outroHash}), {arq});
  ASSERT_FALSE(r);
  ASSERT_TRUE(Envio(r.error())) << r.error().Texto();
  EXPECT_TRUE(Envio(r.error())->Definitivo);
  EXPECT_NE(r.error().Texto().find("SHA-256"), std::string::npos) << r.error().Texto();

  // Multipart: a mesma conferência, resposta 400 com código de suporte.
  auto mp = cli_->EnviarMultipart(Contexto::Fundo(), Anuncio("chave-h2", {outroHash}), {arq});
  ASSERT_FALSE(mp);
  ASSERT_TRUE(Envio(mp.error()));
  EXPECT_TRUE(Envio(mp.error())->Definitivo);
  EXPECT_EQ(Envio(mp.error())->Codigo, "QLV-LOCAL-HASH");

  mp = cli_->EnviarMultipart(Contexto::Fundo(), Anuncio("chave-t", {anuncioTamanho}), {outroTamanho});
  ASSERT_FALSE(mp);
  ASSERT_TRUE(Envio(mp.error()));
  EXPECT_TRUE(Envio(mp.error())->Definitivo);
  EXPECT_NE(mp.error().Texto().find("bytes"), std::string::npos);

  // Arquivo anunciado que nunca subiu.
  auto ini = cli_->IniciarCaptura(Contexto::Fundo(), Anuncio("chave-f", {arq}));
  ASSERT_TRUE(ini);
  pb::ConcluirCapturaRequest c;
  c.set_captura_id(ini->captura().id());
  // The conclusion lists no files, yet the capture opened above announced one that was never
  // uploaded, and the server refuses definitively.
  auto conc = cli_->ConcluirCaptura(Contexto::Fundo(), c);
  ASSERT_FALSE(conc);
  EXPECT_TRUE(Envio(conc.error())->Definitivo);
  EXPECT_NE(conc.error().Texto().find("não chegou"), std::string::npos);

  // None of the refused attempts may leave a capture marked as received.
  for (const auto& cap : api_.S().N().capturas->Listar()) EXPECT_NE(cap["situacao"], "recebida") << cap.dump();
}

TEST_F(Capturas, MultipartEntregaRecusaItemEPassaDoLimiteCom413) {
  std::vector<ArquivoEnvio> arqs{Arquivo("ABC-123_001.pdf", "%PDF pequeno", 1)};
  auto r = cli_->EnviarMultipart(Contexto::Fundo(), Anuncio("chave-m", arqs), arqs);
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(Guardado(r->captura().id(), "ABC-123_001.pdf"), "%PDF pequeno");
  auto deNovo = cli_->EnviarMultipart(Contexto::Fundo(), Anuncio("chave-m", arqs), arqs);
  ASSERT_TRUE(deNovo);
  EXPECT_EQ(deNovo->captura().id(), r->captura().id());

  auto recusado = cli_->EnviarMultipart(Contexto::Fundo(), Anuncio("chave-r", arqs, "ABC-999"), arqs);
  ASSERT_FALSE(recusado);
  EXPECT_TRUE(Envio(recusado.error())->Definitivo);
  EXPECT_NE(recusado.error().Texto().find("item já digitalizado"), std::string::npos);

  // 5000 bytes exceed the 4096-byte multipart limit set in the fixture.
  std::vector<ArquivoEnvio> grandes{Arquivo("ABC-123_003.pdf", std::string(5000, 'x'), 1)};
  auto g = cli_->EnviarMultipart(Contexto::Fundo(), Anuncio("chave-g", grandes), grandes);
  ASSERT_FALSE(g);
  ASSERT_TRUE(Envio(g.error()));
  EXPECT_TRUE(Envio(g.error())->Grande);
  EXPECT_EQ(Envio(g.error())->Status, 413);
  // Depois do 413, a estação manda o mesmo envio por upload direto.
  auto d = Direto(Anuncio("chave-g", grandes), grandes);
  ASSERT_TRUE(d) << d.error().Texto();
  EXPECT_EQ(Guardado(d->captura().id(), "ABC-123_003.pdf").size(), 5000u);
}

TEST_F(Capturas, AnunciosInvalidosSaoRecusados) {
  auto arq = Arquivo("ABC-123_001.pdf", "%PDF", 1);
  auto comPasta = arq;
  comPasta.Nome = "../fora.pdf";
  auto semFormato = arq;
  semFormato.Formato = "exe";
  struct {
    const char* nome;
    pb::IniciarCapturaRequest req;
  } casos[] = {{"nome com pasta", Anuncio("k1", {comPasta})},
               {"formato desconhecido", Anuncio("k2", {semFormato})},
               {"sem chave", Anuncio("", {arq})},
               {"sem arquivos", Anuncio("k3", {})},
               {"arquivo repetido", Anuncio("k4", {arq, arq})}};
  for (const auto& c : casos) {
    auto r = cli_->IniciarCaptura(Contexto::Fundo(), c.req);
    ASSERT_FALSE(r) << c.nome;
    EXPECT_TRUE(Envio(r.error())->Definitivo) << c.nome;
  }
  // A mesma chave com outros arquivos não mexe na captura que ela abriu.
  ASSERT_TRUE(cli_->IniciarCaptura(Contexto::Fundo(), Anuncio("k5", {arq})));
  auto outro = Arquivo("ABC-123_009.pdf", "%PDF outro", 1);
  // Key k5 already opened a capture for ABC-123_001.pdf. Announcing a different file under it is a
  // definitive refusal.
  auto r = cli_->IniciarCaptura(Contexto::Fundo(), Anuncio("k5", {outro}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(Envio(r.error())->Definitivo);
}

}  // namespace
}  // namespace apilocal::teste

namespace apilocal::teste {
namespace {

// Restarting the server over the same folder keeps the CA, the activated station, the captures and
// the station counter.
TEST(Reinicio, CAEstacoesECapturasFicamNaPasta) {
  APILocal api;
  std::string ca = api.CA();
  auto e = api.NovaEstacao();
  PastaTemporaria trabalho;
  std::vector<estacao::ArquivoEnvio> arqs{ArquivoEscrito(trabalho.Caminho(), "ABC-123_001.pdf", "%PDF um", 1)};
  auto primeira = api.Cliente(e)->EnviarMultipart(estacao::Contexto::Fundo(), Anuncio("chave-r", arqs), arqs);
  ASSERT_TRUE(primeira) << primeira.error().Texto();

  api.Reiniciar();
  EXPECT_EQ(api.CA(), ca);
  // A estação ativada antes continua valendo, e a mesma chave continua na mesma captura.
  auto segunda = api.Cliente(e)->EnviarMultipart(estacao::Contexto::Fundo(), Anuncio("chave-r", arqs), arqs);
  ASSERT_TRUE(segunda) << segunda.error().Texto();
  EXPECT_EQ(segunda->captura().id(), primeira->captura().id());
  EXPECT_EQ(api.S().N().capturas->Listar().size(), 1u);
  // A próxima estação ganha um código novo, não um repetido.
  EXPECT_EQ(api.NovaEstacao().Codigo, "EST-0002");
}

}  // namespace
}  // namespace apilocal::teste
