/*
 * Tests Fila, the disk queue that keeps each Envio as <id>.json inside its folder, next to a
 * same-named subfolder for that record's files. Each test builds a queue inside a PastaTemporaria
 * and checks paths, permissions, listing order, the reporting of damaged records, removal and
 * cleanup of temporaries. A PlataformaFalha redirects writes, renames or removals to injected
 * errors; one test scopes it to a block so only the second Salvar fails. Fila methods return an
 * Erro that is false on success, hence the many ASSERT_FALSE checks.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "estacao/fila/fila.h"
#include "testes/arquivos/apoio.h"

namespace estacao {
namespace {

using teste::ErroSistemaDe;
using teste::LerTudo;
using teste::Modo;
using teste::ModoNoSistema;
using teste::Nomes;
using teste::PastaTemporaria;
using teste::PlataformaFalha;
namespace fs = std::filesystem;

Tempo Ler(const char* texto) {
  auto t = LerRFC3339(texto);
  EXPECT_TRUE(t) << texto;
  return t.value_or(Tempo{});
}

// Builds a pending record whose ItemCodigo comes from the id and whose CriadoEm and ProximaEm are
// the same time. Each origin becomes a file entry named by its last path component; for example,
// /obs/a.pdf gives a.pdf.
Envio Novo(const std::string& id, const char* criado, std::vector<std::string> origens = {}) {
  Envio e;
  e.ID = id;
  e.ItemCodigo = "ITEM-" + id;
  e.Situacao = kPendente;
  e.CriadoEm = e.ProximaEm = Ler(criado);
  for (const auto& o : origens) e.Arquivos.push_back({fs::path(o).filename().string(), o, "/fila/" + id, "pdf", 0, "", 1});
  return e;
}

// Reduces a listing to its ids so that order can be compared directly.
std::vector<std::string> IDs(const std::vector<Envio>& envios) {
  std::vector<std::string> r;
  for (const auto& e : envios) r.push_back(e.ID);
  return r;
}

TEST(Fila, SalvaECarregaCriandoAPasta) {
  PastaTemporaria pasta;
  // The queue path sits two levels below the temporary folder and does not exist yet, so the first
  // Salvar must create it.
  Fila fila(pasta.Caminho("dados/fila"));
  Envio e = Novo("3f2b8c1e-7d4a-4e5b-9c6d-0a1b2c3d4e5f", "2026-03-05T14:00:00.5-03:00", {"/obs/a.pdf"});

  ASSERT_FALSE(fila.Salvar(e));
  EXPECT_EQ(fila.caminho(e.ID), pasta.Caminho("dados/fila/3f2b8c1e-7d4a-4e5b-9c6d-0a1b2c3d4e5f.json"));
  EXPECT_EQ(fila.DirArquivos(e.ID), pasta.Caminho("dados/fila/3f2b8c1e-7d4a-4e5b-9c6d-0a1b2c3d4e5f"));
  // The folder must be private (0700) and the record readable only by its owner (0600);
  // ModoNoSistema gives the mode expected on this platform.
  EXPECT_EQ(Modo(fila.Dir), ModoNoSistema(0700));
  EXPECT_EQ(Modo(fila.caminho(e.ID)), ModoNoSistema(0600));
  // The file holds exactly the encoder's output, with nothing added around it.
  EXPECT_EQ(LerTudo(fila.caminho(e.ID)), CodificarEnvio(e));

  auto lido = fila.Carregar(e.ID);
  ASSERT_TRUE(lido) << lido.error().Texto();
  EXPECT_EQ(*lido, e);

  auto ausente = fila.Carregar("nenhum");
  ASSERT_FALSE(ausente);
  // A missing record returns the platform's not-exists error, without the fila: prefix that
  // damaged records carry.
  EXPECT_TRUE(ausente.error().Eh(plataforma::ErrNaoExiste));
  EXPECT_FALSE(ausente.error().Texto().starts_with("fila:")) << ausente.error().Texto();
}

// For either failing step, the earlier content of a.json must stay byte for byte, and no temporary
// file from the failed write may remain in the folder.
TEST(Fila, SalvarQueFalhaPreservaORegistroAnterior) {
  struct Caso {
    const char* nome;
    void (*preparar)(PlataformaFalha&);
  } casos[] = {
      {"escrita", [](PlataformaFalha& p) {
         p.escrever = [](const std::string& c) { return ErroSistemaDe("write", c, ENOSPC, "no space left on device"); };
       }},
      {"renomear", [](PlataformaFalha& p) {
         p.renomear = [](const std::string& de, const std::string&) {
           return ErroSistemaDe("rename", de, EIO, "input/output error");
         };
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemporaria pasta;
    Fila fila(pasta.Dir());
    Envio e = Novo("a", "2026-03-05T14:00:00Z");
    ASSERT_FALSE(fila.Salvar(e));
    std::string antes = LerTudo(fila.caminho("a"));

    e.Tentativas = 7;
    {
      PlataformaFalha p;
      c.preparar(p);
      // The failure is injected only inside this block, so this Salvar must return an error while
      // the one before it succeeded.
      EXPECT_TRUE(fila.Salvar(e));
    }
    EXPECT_EQ(LerTudo(fila.caminho("a")), antes);
    // The failed write leaves no stray file next to a.json.
    EXPECT_EQ(Nomes(pasta.Dir()), std::vector<std::string>{"a.json"});
  }
}

// Empty, dot, dot-dot and any id containing a slash are rejected by both Salvar and Remover before
// anything is created, so the queue folder never appears and nothing escapes it.
TEST(Fila, IdQueNaoEhNomeSimplesEhRecusado) {
  PastaTemporaria pasta;
  Fila fila(pasta.Caminho("fila"));
  for (const char* id : {"", ".", "..", "../fora", "a/b"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(fila.Salvar(Novo(id, "2026-03-05T14:00:00Z")));
    EXPECT_TRUE(fila.Remover(id));
  }
  EXPECT_FALSE(fs::exists(pasta.Caminho("fila")));
  EXPECT_FALSE(fs::exists(pasta.Caminho("fora.json")));
}

// A queue folder that does not exist is an empty queue, not an error; Origens is empty too.
TEST(Fila, PastaAusenteEhFilaVazia) {
  PastaTemporaria pasta;
  Fila fila(pasta.Caminho("nao-existe"));
  auto l = fila.Listar();
  EXPECT_TRUE(l.envios.empty());
  EXPECT_FALSE(l.erro);
  EXPECT_TRUE(fila.Origens().empty());
}

// A file standing where the folder should be is a read error, and the listing returns no records.
TEST(Fila, PastaIlegivelEhErroSemLista) {
  PastaTemporaria pasta;
  Fila fila(pasta.Gravar("fila", "um arquivo, não uma pasta"));
  auto l = fila.Listar();
  EXPECT_TRUE(l.envios.empty());
  ASSERT_TRUE(l.erro);
#ifdef _WIN32
  // The platform's wording varies here, so only the prefix is fixed.
  EXPECT_TRUE(l.erro.Texto().starts_with("open " + fila.Dir + ": ")) << l.erro.Texto();  // texto do sistema
#else
  EXPECT_EQ(l.erro.Texto(), "open " + fila.Dir + ": not a directory");
#endif
}

// Record e is one nanosecond before 16:00Z, so it comes first. Then come c at 16:00:00Z and the
// pair a and b, which share a timestamp and are ordered by id. Record d is 17:00 UTC, so it comes
// last.
TEST(Fila, ListaPorCriacaoDepoisPorIdIgnorandoOQueNaoEhRegistro) {
  PastaTemporaria pasta;
  Fila fila(pasta.Dir());
  // 14:00-03:00 é 17:00 UTC: depois de 16:00Z apesar do texto menor.
  for (const Envio& e : {Novo("d", "2026-03-05T14:00:00-03:00"), Novo("c", "2026-03-05T16:00:00Z"),
                         Novo("b", "2026-03-05T16:00:00.000000001Z"), Novo("a", "2026-03-05T16:00:00.000000001Z"),
                         Novo("e", "2026-03-05T15:59:59.999999999Z")})
    ASSERT_FALSE(fila.Salvar(e));
  fs::create_directory(pasta.Caminho("a"));        // pasta de arquivos
  // A directory named like a record must be skipped, not read as one.
  fs::create_directory(pasta.Caminho("x.json"));   // pasta com nome de registro
  pasta.Gravar(".a.json.123.tmp", "{");            // temporário de uma gravação
  pasta.Gravar(".oculto.json", "{");               // começa com ponto
  pasta.Gravar("notas.txt", "{");

  auto l = fila.Listar();
  EXPECT_FALSE(l.erro) << l.erro.Texto();
  EXPECT_EQ(IDs(l.envios), (std::vector<std::string>{"e", "c", "a", "b", "d"}));
}

TEST(Fila, RegistrosDanificadosSaoRelatadosEFicamIntactos) {
  PastaTemporaria pasta;
  Fila fila(pasta.Dir());
  ASSERT_FALSE(fila.Salvar(Novo("bom-1", "2026-03-05T14:00:00Z", {"/obs/1.pdf"})));
  ASSERT_FALSE(fila.Salvar(Novo("bom-2", "2026-03-05T13:00:00Z", {"/obs/2.pdf"})));
  // Half of a valid encoding gives truncated JSON.
  std::string inteiro = CodificarEnvio(Novo("cortado", "2026-03-05T14:00:00Z"));
  std::map<std::string, std::string> danificados = {
      {"cortado", inteiro.substr(0, inteiro.size() / 2)},
      {"tipo", R"({"id": "tipo", "conferido": "sim"})"},
      {"texto", "não é json"},
      {"vazio", ""},
  };
  for (const auto& [id, dados] : danificados) pasta.Gravar(id + ".json", dados);

  auto l = fila.Listar();
  // Damaged records do not stop the listing; the good ones are still ordered by CriadoEm, with
  // bom-2 at 13:00 before bom-1 at 14:00.
  EXPECT_EQ(IDs(l.envios), (std::vector<std::string>{"bom-2", "bom-1"}));
  ASSERT_TRUE(l.erro);

  // Um por linha, na ordem dos nomes de arquivo.
  std::vector<std::string> linhas;
  std::string texto = l.erro.Texto();
  // The ini <= size bound lets a trailing newline produce an empty last line, which would break
  // the count of four.
  for (size_t ini = 0, fim; ini <= texto.size(); ini = fim + 1) {
    fim = texto.find('\n', ini);
    if (fim == std::string::npos) fim = texto.size();
    linhas.push_back(texto.substr(ini, fim - ini));
  }
  ASSERT_EQ(linhas.size(), 4u) << texto;
  // Messages follow the file-name order: cortado, texto, tipo, vazio.
  EXPECT_TRUE(linhas[0].starts_with("fila: cortado ilegível: ")) << linhas[0];
  EXPECT_TRUE(linhas[1].starts_with("fila: texto ilegível: ")) << linhas[1];
  EXPECT_EQ(linhas[2], "fila: tipo ilegível: json: cannot unmarshal string into field Envio.conferido of type bool");
  EXPECT_TRUE(linhas[3].starts_with("fila: vazio ilegível: ")) << linhas[3];

  auto carregado = fila.Carregar("tipo");
  ASSERT_FALSE(carregado);
  // Carregar reports the same message that the listing gave for the same record.
  EXPECT_EQ(carregado.error().Texto(), linhas[2]);

  // Damaged files are reported only; none is removed or rewritten.
  for (const auto& [id, dados] : danificados) EXPECT_EQ(LerTudo(fila.caminho(id)), dados) << id;
  // Origens skips damaged records and reads only the two good ones.
  EXPECT_EQ(fila.Origens(), (std::set<std::string>{"/obs/1.pdf", "/obs/2.pdf"}));
}

// Origens collects origins from both files and attachments across all records; the attachment
// added twice appears once, because the result is a set.
TEST(Fila, OrigensJuntaArquivosEAnexos) {
  PastaTemporaria pasta;
  Fila fila(pasta.Dir());
  Envio a = Novo("a", "2026-03-05T14:00:00Z", {"/obs/a1.pdf", "/obs/a2.pdf"});
  a.Anexos.push_back({"a.json", "/obs/a.json", "/fila/a/a.json", "", 0, "", 0});
  a.Anexos.push_back({"a.json", "/obs/a.json", "/fila/a/a.json", "", 0, "", 0});
  ASSERT_FALSE(fila.Salvar(a));
  ASSERT_FALSE(fila.Salvar(Novo("b", "2026-03-05T14:00:00Z", {"/obs/b.pdf"})));
  EXPECT_EQ(fila.Origens(), (std::set<std::string>{"/obs/a.json", "/obs/a1.pdf", "/obs/a2.pdf", "/obs/b.pdf"}));
}

// Remover deletes the record and its empty files folder, but leaves a folder that still holds
// files. Removing an id that never existed is not an error.
TEST(Fila, RemoverApagaRegistroEPastaVaziaMasNuncaArquivos) {
  PastaTemporaria pasta;
  Fila fila(pasta.Dir());
  ASSERT_FALSE(fila.Salvar(Novo("cheio", "2026-03-05T14:00:00Z")));
  ASSERT_FALSE(fila.Salvar(Novo("vazio", "2026-03-05T14:00:00Z")));
  pasta.Gravar("cheio/lote.pdf", "%PDF");
  fs::create_directory(pasta.Caminho("vazio"));

  EXPECT_FALSE(fila.Remover("cheio"));
  EXPECT_FALSE(fila.Remover("vazio"));
  EXPECT_FALSE(fila.Remover("nunca-existiu"));
  // Only the non-empty files folder survives, with its content intact.
  EXPECT_EQ(Nomes(pasta.Dir()), std::vector<std::string>{"cheio"});
  EXPECT_EQ(LerTudo(pasta.Caminho("cheio/lote.pdf")), "%PDF");
}

// Only hidden files ending in .tmp that sit directly in the queue folder are removed. Directories,
// non-hidden names and files inside a record's folder stay.
TEST(Fila, LimparTemporariosApagaSoOsRestosDeGravacoes) {
  PastaTemporaria pasta;
  Fila fila(pasta.Dir());
  EXPECT_FALSE(fila.LimparTemporarios());  // pasta ausente: nada a limpar
  ASSERT_FALSE(fila.Salvar(Novo("a", "2026-03-05T14:00:00Z")));
  pasta.Gravar(".a.json.123.tmp", "{\"id\":");  // gravação interrompida por uma queda
  pasta.Gravar(".b.json.456.tmp", "");
  pasta.Gravar("a/.lote.pdf.tmp", "%PDF");       // dentro da pasta de arquivos: não é da fila
  pasta.Gravar("notas.tmp", "x");
  fs::create_directory(pasta.Caminho(".pasta.tmp"));

  EXPECT_FALSE(fila.LimparTemporarios());
  // The hidden directory, the files folder, the record and notas.tmp all survive.
  EXPECT_EQ(Nomes(pasta.Dir()), (std::vector<std::string>{".pasta.tmp", "a", "a.json", "notas.tmp"}));
  EXPECT_EQ(Nomes(pasta.Caminho("a")), std::vector<std::string>{".lote.pdf.tmp"});
  // Cleanup must not damage the real record next to the temporaries.
  EXPECT_TRUE(fila.Carregar("a"));
}

// Only absence is silenced on removal; any other failure comes back with the platform's text
// unchanged.
TEST(Fila, RemoverDevolveFalhaQueNaoEhAusencia) {
  PastaTemporaria pasta;
  Fila fila(pasta.Dir());
  ASSERT_FALSE(fila.Salvar(Novo("a", "2026-03-05T14:00:00Z")));
  PlataformaFalha p;
  p.remover = [](const std::string& c) { return ErroSistemaDe("remove", c, EBUSY, "device or resource busy"); };
  Erro e = fila.Remover("a");
  EXPECT_EQ(e.Texto(), "remove " + fila.caminho("a") + ": device or resource busy");
}

}  // namespace
}  // namespace estacao
