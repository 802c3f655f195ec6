// O que só existe no Windows: repositório ROOT, DPAPI, modos de compartilhamento, linha de
// comando, processos e eventos do console. Roda sob o Wine na CI.
#ifdef _WIN32

#include "plataforma/windows/interno.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "plataforma/caminho.h"
#include "testes/apoio/plataforma_teste.h"

namespace plataforma {
namespace {

using estacao::teste::PastaTemporaria;

// Same shortcut to the real system Plataforma as in the portable tests.
Plataforma& Sis() { return DoSistema(); }

// Every certificate from the ROOT store has at least two bytes, so der[0] and der[1] can be read.
TEST(Windows, RepositorioRootTemCertificadosDER) {
  auto r = Sis().CertificadosRaiz();
  ASSERT_TRUE(r) << r.error().Texto();
  ASSERT_FALSE(r->empty());
  for (const auto& der : *r) {
    ASSERT_GE(der.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(der[0]), 0x30);  // SEQUENCE
  }
}

// The entropy must be exactly 23 bytes, and the wrong entropy below is also 23 bytes. The failure
// therefore comes from different content, not a different length.
TEST(Windows, SeloDaMaquinaSoAbreComAMesmaEntropia) {
  const std::string entropia = "entropia-de-23-bytes-ok";
  ASSERT_EQ(entropia.size(), 23u);
  std::string der("\x30\x77\x02\x01\x01\x04\x20", 7);
  // 7 header bytes plus 112 generated bytes make a 119-byte payload.
  for (int i = 0; i < 112; ++i) der += static_cast<char>(i * 37);  // com zeros e bytes altos

  auto selado = Sis().Selar(der, entropia);
  ASSERT_TRUE(selado) << selado.error().Texto();
  // The sealed blob must not contain the plaintext anywhere. Opening it with the same entropy must
  // return the exact bytes.
  EXPECT_EQ(selado->find(der), std::string::npos);
  auto aberto = Sis().AbrirSelado(*selado, entropia);
  ASSERT_TRUE(aberto) << aberto.error().Texto();
  EXPECT_EQ(*aberto, der);

  auto outra = Sis().AbrirSelado(*selado, "outra-entropia-23-bytes");
  ASSERT_FALSE(outra);
  EXPECT_TRUE(outra.error().Texto().starts_with("CryptUnprotectData: ")) << outra.error().Texto();

  // XOR with 0x55 always changes the byte, so the middle of the blob is certainly damaged. Both
  // the wrong entropy and the damaged blob fail with text starting "CryptUnprotectData: ".
  auto danificado = *selado;
  danificado[danificado.size() / 2] ^= 0x55;
  auto erro = Sis().AbrirSelado(danificado, entropia);
  ASSERT_FALSE(erro);
  EXPECT_TRUE(erro.error().Texto().starts_with("CryptUnprotectData: ")) << erro.error().Texto();
}

// O aplicativo de digitalização segura o arquivo enquanto escreve: Abrir não pode abri-lo,
// nem quando ele deixa outros lerem; Stat continua funcionando.
TEST(Windows, ArquivoSeguroPorOutroHandleNaoAbre) {
  PastaTemporaria pasta;
  std::string a = pasta.Gravar("lote.pdf", "%PDF-1.7");
  // Runs once with no sharing and once with FILE_SHARE_READ. Abrir must fail in both cases, even
  // though the second one allows readers.
  for (DWORD compartilha : {DWORD{0}, DWORD{FILE_SHARE_READ}}) {
    SCOPED_TRACE(compartilha);
    janelas::Handle outro(CreateFileW(janelas::Largo(a).c_str(), GENERIC_READ | GENERIC_WRITE, compartilha,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(outro.get(), INVALID_HANDLE_VALUE);
    auto r = Sis().Abrir(a);
    ASSERT_FALSE(r);
    // The wrapped system error is unpacked from the Erro chain so that the raw Win32 code can be
    // compared.
    auto* sistema = dynamic_cast<const ErroSistema*>(r.error().No());
    ASSERT_NE(sistema, nullptr) << r.error().Texto();
    EXPECT_EQ(sistema->Codigo(), ERROR_SHARING_VIOLATION) << r.error().Texto();
    // Stat must still work while the file is held; 8 is the length of "%PDF-1.7".
    auto st = Sis().Stat(a);
    ASSERT_TRUE(st) << st.error().Texto();
    EXPECT_EQ(st->tamanho, 8);
  }
  // After the loop no handle from it is in scope, so Abrir is expected to succeed.
  auto livre = Sis().Abrir(a);
  ASSERT_TRUE(livre) << livre.error().Texto();
}

TEST(Windows, ErrosComOTextoDoSistema) {
  PastaTemporaria pasta;
  auto r = Sis().Abrir(pasta.Caminho("falta.pdf"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Eh(ErrNaoExiste));
  // The error text is "open <path>: " followed by the system's own description, with any trailing
  // newline removed.
  EXPECT_EQ(r.error().Texto(), "open " + pasta.Caminho("falta.pdf") + ": " + janelas::DescricaoSistema(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(janelas::DescricaoSistema(ERROR_FILE_NOT_FOUND).ends_with("\n"));
}

TEST(Windows, CaminhoLongoEUTF8) {
  PastaTemporaria pasta;
  std::string fundo = pasta.Dir();
  // Each level adds 50 letters plus "ção" (5 bytes in UTF-8) and a separator, so 56 bytes per
  // level. Six levels add 336 bytes, well past the classic 260-character MAX_PATH.
  for (int i = 0; i < 6; ++i) fundo = Juntar(fundo, std::string(50, static_cast<char>('a' + i)) + "ção");
  ASSERT_GT(fundo.size(), 300u);
  ASSERT_FALSE(Sis().CriarPastas(fundo, 0755));
  std::string arquivo = Juntar(fundo, "lote ÿ €.pdf");
  auto a = Sis().Criar(arquivo, {});
  ASSERT_TRUE(a) << a.error().Texto();
  ASSERT_FALSE((*a)->Escrever("x", 1));
  ASSERT_FALSE((*a)->Fechar());
  auto lista = Sis().ListarPasta(fundo);
  ASSERT_TRUE(lista) << lista.error().Texto();
  ASSERT_EQ(lista->size(), 1u);
  // The non-ASCII file name must round-trip unchanged through create and list at this depth.
  EXPECT_EQ((*lista)[0].nome, "lote ÿ €.pdf");
}

// Cada argumento volta intacto pelo CommandLineToArgvW, o que o programa filho usa.
TEST(Windows, LinhaDeComandoPelasRegrasDoWindows) {
  // The cases cover an empty argument, spaces, embedded quotes, trailing backslashes, a backslash
  // before a quote, a UNC path, a tab and shell metacharacters.
  const std::vector<std::string> args = {
      "simples", "", "com espaço", "aspas \"dentro\"", R"(C:\Pasta com espaço\)", R"(fim\\)", R"(a\"b)",
      R"(\\servidor\c$)", "tab\taqui", R"(\)", R"(\\")", "*S-1-5-18:(OI)(CI)F", "%PATH% & ^ | <>",
  };
  std::string linha = janelas::LinhaDeComando("C:\\Program Files\\x.exe", args);
  int n = 0;
  wchar_t** lidos = CommandLineToArgvW(janelas::Largo(linha).c_str(), &n);
  ASSERT_NE(lidos, nullptr);
  // The count includes the program name, so an empty argument must still appear as its own entry.
  ASSERT_EQ(n, static_cast<int>(args.size()) + 1) << linha;
  EXPECT_EQ(janelas::Estreito(lidos[0]), "C:\\Program Files\\x.exe");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(janelas::Estreito(lidos[i + 1]), args[i]) << linha;
  // The array from CommandLineToArgvW must be freed with LocalFree.
  LocalFree(lidos);
  // Arguments with nothing special in them pass through without added quotes.
  EXPECT_EQ(janelas::CitarArgumento("icacls"), "icacls");
  EXPECT_EQ(janelas::CitarArgumento("/grant:r"), "/grant:r");
}

// Põe o programa falso no início do PATH com os nomes de icacls e schtasks.
class ProgramaFalso {
 public:
  // Without QUELVO_ECO_ARGUMENTOS, the constructor leaves PATH untouched and pronto_ false.
  // Otherwise it copies the echo program as both tools and adds a batch file. The folder goes in
  // front of PATH, so these copies win over the real tools.
  ProgramaFalso() {
    const char* eco = std::getenv("QUELVO_ECO_ARGUMENTOS");
    if (!eco) return;
    for (const char* nome : {"icacls.exe", "schtasks.exe"})
      std::filesystem::copy_file(eco, pasta_.Caminho(nome));
    pasta_.Gravar("lote.cmd", "@echo %*\r\n");
    anterior_ = Sis().Ambiente("PATH");
    SetEnvironmentVariableW(L"PATH", janelas::Largo(pasta_.Dir() + ";" + anterior_).c_str());
    pronto_ = true;
  }
  // PATH is restored only if the constructor changed it, and this happens before pasta_ and its
  // copies are destroyed.
  ~ProgramaFalso() {
    if (pronto_) SetEnvironmentVariableW(L"PATH", janelas::Largo(anterior_).c_str());
  }
  bool Pronto() const { return pronto_; }

 private:
  // Holds the fake executables and lote.cmd for as long as PATH points at them.
  PastaTemporaria pasta_;
  // PATH as it was before the constructor, kept so the destructor can put it back.
  std::string anterior_;
  bool pronto_ = false;
};

// The fake program writes stdout and then one stderr line. RodarProcesso returns both in saida, in
// that order. An empty argument shows up as "[]".
TEST(Windows, RodarProcessoAchaNoPathEPassaOsArgumentos) {
  ProgramaFalso falso;
  ASSERT_TRUE(falso.Pronto()) << "QUELVO_ECO_ARGUMENTOS não aponta o programa falso; rode pelo ctest "
                                 "(scripts/testar-windows.sh)";
  auto r = Sis().RodarProcesso("icacls", {R"(C:\ProgramData\Quelvo\Estação 1\credencial)", "/inheritance:r",
                                          "/grant:r", "*S-1-5-18:(OI)(CI)F", "com \"aspas\"", R"(fim\)", ""});
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->saida,
            "[C:\\ProgramData\\Quelvo\\Estação 1\\credencial]\n[/inheritance:r]\n[/grant:r]\n"
            "[*S-1-5-18:(OI)(CI)F]\n[com \"aspas\"]\n[fim\\]\n[]\nna saida de erro\n");

  // "/sair:3" makes the fake exit with 3, which must appear as status 3 while the call itself
  // still succeeds.
  auto falha = Sis().RodarProcesso("schtasks", {"/Run", "/TN", R"(\Quelvo\EstacaoDigitalizacao)", "/sair:3"});
  ASSERT_TRUE(falha) << falha.error().Texto();
  EXPECT_EQ(falha->status, 3);
  EXPECT_EQ(falha->saida, "[/Run]\n[/TN]\n[\\Quelvo\\EstacaoDigitalizacao]\n[/sair:3]\nna saida de erro\n");

  // A name not found on PATH is an error whose text names the program.
  auto ausente = Sis().RodarProcesso("programa-que-nao-existe", {});
  ASSERT_FALSE(ausente);
  EXPECT_NE(ausente.error().Texto().find("programa-que-nao-existe"), std::string::npos);

  // "lote" resolves to lote.cmd on PATH. RodarProcesso refuses to run it, with an error mentioning
  // "arquivos de lote".
  auto lote = Sis().RodarProcesso("lote", {"a & b"});
  ASSERT_FALSE(lote);
  EXPECT_NE(lote.error().Texto().find("arquivos de lote"), std::string::npos) << lote.error().Texto();
}

TEST(Windows, CtrlCEhPedidoDeParada) {
  // Counts how many times the stop callback has run.
  std::atomic<int> avisos{0};
  auto inscricao = Sis().InscreverParada([&] { ++avisos; });
  ASSERT_TRUE(inscricao) << inscricao.error().Texto();
  // Ctrl+C and Ctrl+Break are both reported as handled (true), and each runs the callback once.
  EXPECT_TRUE(janelas::TratarEventoConsole(CTRL_C_EVENT));
  EXPECT_TRUE(janelas::TratarEventoConsole(CTRL_BREAK_EVENT));
  EXPECT_EQ(avisos.load(), 2);
  inscricao->reset();
  // Sem inscrição, o evento fica com o tratamento padrão (encerrar).
  EXPECT_FALSE(janelas::TratarEventoConsole(CTRL_C_EVENT));
  EXPECT_EQ(avisos.load(), 2);
}

// Fechar a janela (e sair da sessão, desligar): o Windows encerra o processo quando o
// tratador volta, então ele só volta depois que o agente parou e soltou a inscrição.
TEST(Windows, FecharSeguraOProcessoAteOAgenteParar) {
  // Close, logoff and shutdown are each checked with a fresh subscription.
  for (DWORD evento : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(evento);
    std::promise<void> avisado;
    // set_value throws if it is called twice, so the callback must run only once per event.
    auto inscricao = Sis().InscreverParada([&] { avisado.set_value(); });
    ASSERT_TRUE(inscricao);
    // The handler runs on its own thread because it blocks until the subscription is released.
    auto tratador = std::async(std::launch::async, [evento] { return janelas::TratarEventoConsole(evento); });
    avisado.get_future().wait();
    // 200 ms after the callback has run, the handler must still be blocked, because the
    // subscription is still held.
    EXPECT_EQ(tratador.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    inscricao->reset();
    // Once the subscription is released, the handler returns and reports the event as handled.
    EXPECT_TRUE(tratador.get());
  }
}

}  // namespace
}  // namespace plataforma

#endif
