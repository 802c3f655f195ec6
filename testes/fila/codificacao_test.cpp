/*
 * Tests the JSON form of queue records. CodificarEnvio must produce exact indented text with a
 * fixed key order and fixed rules for omitting or nulling empty fields. DecodificarEnvio must read
 * that text back field for field, accept loose hand-written records, and reject wrong types with
 * messages that name the field path. Ler and Completo build the fixtures; Completo fills every
 * field of an Envio, including an UploadDireto, so that one record exercises each encoding rule.
 */
#include <gtest/gtest.h>

#include "estacao/fila/fila.h"

namespace estacao {
namespace {

Tempo Ler(const char* texto) {
  auto t = LerRFC3339(texto);
  EXPECT_TRUE(t) << texto;
  // After a parse failure the EXPECT above has already failed the test; value_or then returns the
  // zero Tempo so the test keeps running instead of crashing.
  return t.value_or(Tempo{});
}

Envio Completo() {
  Envio e;
  e.ID = "3f2b8c1e-7d4a-4e5b-9c6d-0a1b2c3d4e5f";
  e.ItemCodigo = "ABC-123";
  e.CodigoLidoDe = "nome";
  e.Operador = "maria";
  e.SoftwareCaptura = "Captura <Pro> & Cia";
  // The second file has size 0 and an empty hash, so its expected entry lacks tamanho and sha256
  // but keeps formato and ordem.
  e.Arquivos = {{"ABC-123_001.pdf", "/obs/ABC-123_001.pdf", "/fila/id/ABC-123_001.pdf", "pdf", 1234,
                 "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", 1},
                {"ABC-123_002.tif", "/obs/ABC-123_002.tif", "/fila/id/ABC-123_002.tif", "tiff", 0, "", 2}};
  // The attachment has an empty format, zero size, empty hash and zero order, so all four keys
  // drop out of its encoding.
  e.Anexos = {{"ABC-123_001.json", "/obs/ABC-123_001.json", "/fila/id/ABC-123_001.json", "", 0, "", 0}};
  e.Situacao = kPendente;
  e.Tentativas = 3;
  // Nine fractional digits and a -03:00 offset check that the time is written back unchanged,
  // neither rounded nor converted to UTC.
  e.ProximaEm = Ler("2026-03-05T14:07:09.123456789-03:00");
  // Inner quotes must be escaped, while the accented letter is kept as it is.
  e.UltimoErro = "falha \"temporária\"";
  e.CriadoEm = Ler("2026-03-05T14:00:00-03:00");
  e.Conferido = true;
  UploadDireto d;
  d.CapturaID = "cap-1";
  d.ExpiraEm = Tempo{};  // zero: endereços vencidos
  // This key is inserted before the .pdf one, yet the expected output lists the .pdf key first, so
  // map keys come out sorted. An empty header map drops the cabecalhos key entirely.
  d.URLs["ABC-123_002.tif"] = {"https://s3/b?x=1", {}};
  // The output lists Content-Type before x-amz-b, which is byte order: uppercase letters sort
  // before lowercase.
  d.URLs["ABC-123_001.pdf"] = {"https://s3/a", {{"x-amz-b", "2"}, {"Content-Type", "application/pdf"}}};
  d.Enviados["ABC-123_001.pdf"] = true;
  // A false entry is still written, so the decoder can tell a pending upload from an unknown name.
  d.Enviados["ABC-123_002.tif"] = false;
  e.Direto = d;
  e.CapturaID = "cap-final";
  return e;
}

TEST(CodificarEnvio, FormatoCompleto) {
  EXPECT_EQ(CodificarEnvio(Completo()), R"({
  "id": "3f2b8c1e-7d4a-4e5b-9c6d-0a1b2c3d4e5f",
  "item_codigo": "ABC-123",
  "codigo_lido_de": "nome",
  "operador": "maria",
  "software_captura": "Captura \u003cPro\u003e \u0026 Cia",
  "arquivos": [
    {
      "nome": "ABC-123_001.pdf",
      "origem": "/obs/ABC-123_001.pdf",
      "caminho": "/fila/id/ABC-123_001.pdf",
      "formato": "pdf",
      "tamanho": 1234,
      "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
      "ordem": 1
    },
    {
      "nome": "ABC-123_002.tif",
      "origem": "/obs/ABC-123_002.tif",
      "caminho": "/fila/id/ABC-123_002.tif",
      "formato": "tiff",
      "ordem": 2
    }
  ],
  "anexos": [
    {
      "nome": "ABC-123_001.json",
      "origem": "/obs/ABC-123_001.json",
      "caminho": "/fila/id/ABC-123_001.json"
    }
  ],
  "situacao": "pendente",
  "tentativas": 3,
  "proxima_em": "2026-03-05T14:07:09.123456789-03:00",
  "ultimo_erro": "falha \"temporária\"",
  "criado_em": "2026-03-05T14:00:00-03:00",
  "conferido": true,
  "direto": {
    "captura_id": "cap-1",
    "expira_em": "0001-01-01T00:00:00Z",
    "urls": {
      "ABC-123_001.pdf": {
        "url": "https://s3/a",
        "cabecalhos": {
          "Content-Type": "application/pdf",
          "x-amz-b": "2"
        }
      },
      "ABC-123_002.tif": {
        "url": "https://s3/b?x=1"
      }
    },
    "enviados": {
      "ABC-123_001.pdf": true,
      "ABC-123_002.tif": false
    }
  },
  "captura_id": "cap-final"
})");
}

// Some fields are always written: id, item_codigo, codigo_lido_de, situacao, tentativas,
// proxima_em, criado_em, and the inner captura_id and expira_em, even when empty or zero. Empty
// arquivos, urls and enviados become null, while operador, software_captura, ultimo_erro,
// conferido and the outer captura_id disappear.
TEST(CodificarEnvio, VaziosOmitidosOuNull) {
  Envio e;
  e.ID = "a";
  e.Anexos = {{"s.json", "/o/s.json", "/f/a/s.json", "", 0, "", 0}};
  e.Situacao = kRecusado;
  // The .5Z value checks that trailing zeros are trimmed from the fraction and that UTC is written
  // as Z.
  e.ProximaEm = Ler("2026-03-05T14:07:09.5Z");
  // An engaged but empty UploadDireto is still written as an object, unlike an absent one.
  e.Direto = UploadDireto{};
  EXPECT_EQ(CodificarEnvio(e), R"({
  "id": "a",
  "item_codigo": "",
  "codigo_lido_de": "",
  "arquivos": null,
  "anexos": [
    {
      "nome": "s.json",
      "origem": "/o/s.json",
      "caminho": "/f/a/s.json"
    }
  ],
  "situacao": "recusado",
  "tentativas": 0,
  "proxima_em": "2026-03-05T14:07:09.5Z",
  "criado_em": "0001-01-01T00:00:00Z",
  "direto": {
    "captura_id": "",
    "expira_em": "0001-01-01T00:00:00Z",
    "urls": null,
    "enviados": null
  }
})");
}

TEST(DecodificarEnvio, VoltaIgualCampoACampo) {
  Envio original = Completo();
  auto lido = DecodificarEnvio(CodificarEnvio(original));
  ASSERT_TRUE(lido) << lido.error().Texto();
  EXPECT_EQ(*lido, original);
  // -3 * 3600 = -10800 seconds: decoding keeps the offset from the text rather than normalizing it
  // to UTC.
  EXPECT_EQ(lido->ProximaEm.deslocamento, -3 * 3600);
  // The zero time, written as 0001-01-01T00:00:00Z, must read back as zero.
  EXPECT_TRUE(lido->Direto->ExpiraEm.Zero());

  Envio minimo;
  minimo.ID = "b";
  auto lidoMinimo = DecodificarEnvio(CodificarEnvio(minimo));
  ASSERT_TRUE(lidoMinimo);
  EXPECT_EQ(*lidoMinimo, minimo);
  // With no direto key the optional stays empty, so an absent UploadDireto and an empty one
  // survive the round trip as distinct values.
  EXPECT_FALSE(lidoMinimo->Direto.has_value());
}

// Checks the decoder's tolerance. Keys may come in any order, and unknown keys such as extra are
// skipped. Item_Codigo shows that key names match without regard to case. A null list, object or
// number leaves the default, and a null array element becomes a default ArquivoEnvio.
TEST(DecodificarEnvio, RegistroEscritoAMao) {
  auto lido = DecodificarEnvio(R"({
    "situacao": "movendo", "extra": {"qualquer": [1, 2]}, "anexos": null,
    "criado_em": "2026-03-05T14:00:00.25+05:30", "id": "x", "Item_Codigo": "K-1",
    "arquivos": [{"ordem": 1, "nome": "a.pdf"}, null],
    "direto": {"urls": {"a.pdf": {"url": "u", "cabecalhos": null}}, "enviados": null},
    "tentativas": null
  })");
  ASSERT_TRUE(lido) << lido.error().Texto();
  EXPECT_EQ(lido->ID, "x");
  EXPECT_EQ(lido->ItemCodigo, "K-1");
  EXPECT_EQ(lido->Situacao, kMovendo);
  EXPECT_EQ(lido->CriadoEm, Ler("2026-03-05T14:00:00.25+05:30"));
  // +05:30 gives 5 * 3600 + 1800 = 19800 seconds.
  EXPECT_EQ(lido->CriadoEm.deslocamento, 5 * 3600 + 1800);
  // proxima_em is missing, so it keeps the zero time.
  EXPECT_TRUE(lido->ProximaEm.Zero());
  ASSERT_EQ(lido->Arquivos.size(), 2u);
  EXPECT_EQ(lido->Arquivos[0].Nome, "a.pdf");
  EXPECT_EQ(lido->Arquivos[0].Ordem, 1);
  EXPECT_EQ(lido->Arquivos[1], ArquivoEnvio{});
  EXPECT_TRUE(lido->Anexos.empty());
  ASSERT_TRUE(lido->Direto.has_value());
  EXPECT_EQ(lido->Direto->URLs.at("a.pdf").URL, "u");
  EXPECT_TRUE(lido->Direto->Enviados.empty());
}

// Cases with an empty erro only require a failure; the others also pin the message, which joins
// the field path with dots. 4294967296 is 2^32, which does not fit int32. The last few cases cover
// a non-object root, truncated JSON, empty input and trailing garbage.
TEST(DecodificarEnvio, TiposErradosSaoErro) {
  struct Caso {
    const char* json;
    const char* erro;  // vazio: só exige que falhe
  } casos[] = {
      {R"({"tentativas": "3"})", ""},
      {R"({"tentativas": 1.5})", ""},
      {R"({"tentativas": 4294967296})", "json: cannot unmarshal number into field Envio.tentativas of type int32"},
      {R"({"arquivos": {}})", "json: cannot unmarshal object into field Envio.arquivos of type []ArquivoEnvio"},
      {R"({"arquivos": [{"tamanho": "1"}]})",
       "json: cannot unmarshal string into field Envio.arquivos.tamanho of type int64"},
      {R"({"conferido": "sim"})", "json: cannot unmarshal string into field Envio.conferido of type bool"},
      {R"({"criado_em": 5})", "json: cannot unmarshal number into field Envio.criado_em of type time.Time"},
      {R"({"criado_em": "ontem"})", ""},
      {R"({"direto": []})", ""},
      {R"({"direto": {"enviados": {"a": 1}}})",
       "json: cannot unmarshal number into field Envio.direto.enviados of type bool"},
      {R"({"direto": {"urls": {"a": "u"}}})", ""},
      {R"([])", ""},
      {R"({"id": "x")", ""},
      {"", ""},
      {"não é json", ""},
      {R"({"id": "x"} lixo)", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.json);
    auto r = DecodificarEnvio(c.json);
    ASSERT_FALSE(r);
    // An empty literal makes *c.erro the terminating zero, so those cases skip the text
    // comparison.
    if (*c.erro) {
      EXPECT_EQ(r.error().Texto(), c.erro);
    }
  }
}

// Attachment sizes are excluded: the 1000 set on the attachment leaves the total at 1234 + 0 from
// the two files.
TEST(TamanhoTotal, SomaSoOsArquivos) {
  Envio e = Completo();
  e.Anexos[0].Tamanho = 1000;
  EXPECT_EQ(e.TamanhoTotal(), 1234);
}

}  // namespace
}  // namespace estacao
