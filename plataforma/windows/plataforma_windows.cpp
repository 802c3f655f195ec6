// Implementação Windows da plataforma: arquivos, pastas, relógio, máquina e travas.
// Processos, selo e eventos do console ficam nos arquivos ao lado.
#include "plataforma/windows/interno.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <limits>

#include "plataforma/caminho.h"

namespace plataforma {
namespace {

using estacao::Falha;
using janelas::CaminhoLargo;
using janelas::ErroDe;
using janelas::Estreito;
using janelas::Handle;
using janelas::Largo;

// FILETIME conta intervalos de 100 ns desde 1601-01-01.
constexpr int64_t kEpocaFiletime = 116444736000000000LL;

Instante InstanteDe(FILETIME ft) {
  int64_t t = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return Instante(std::chrono::nanoseconds((t - kEpocaFiletime) * 100));
}

FILETIME FiletimeDe(Instante t) {
  int64_t v = t.time_since_epoch().count() / 100 + kEpocaFiletime;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
  return ft;
}

InfoArquivo InfoDe(DWORD atributos, DWORD tamAlto, DWORD tamBaixo, FILETIME escrita, bool segueLinks) {
  InfoArquivo i;
  bool link = !segueLinks && (atributos & FILE_ATTRIBUTE_REPARSE_POINT);
  i.pasta = (atributos & FILE_ATTRIBUTE_DIRECTORY) && !link;
  i.regular = !(atributos & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) && !link;
  i.tamanho = (static_cast<int64_t>(tamAlto) << 32) | tamBaixo;
  i.mtime = InstanteDe(escrita);
  return i;
}

Resultado<InfoArquivo> InfoDoHandle(HANDLE h, const std::string& caminho) {
  BY_HANDLE_FILE_INFORMATION d;
  if (!GetFileInformationByHandle(h, &d)) return Falha(ErroDe("stat", caminho, GetLastError()));
  InfoArquivo i = InfoDe(d.dwFileAttributes, d.nFileSizeHigh, d.nFileSizeLow, d.ftLastWriteTime, true);
  // Pipes e dispositivos abertos pelo nome não são arquivos comuns.
  if (GetFileType(h) != FILE_TYPE_DISK) i.regular = false;
  return i;
}

class ArquivoWindows final : public Arquivo {
 public:
  ArquivoWindows(HANDLE h, std::string caminho) : h_(h), caminho_(std::move(caminho)) {}
  ~ArquivoWindows() override { (void)Fechar(); }  // quem quer o erro chama Fechar antes

  Resultado<size_t> Ler(void* dados, size_t n) override {
    DWORD lidos = 0;
    DWORD pedido = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!ReadFile(h_, dados, pedido, &lidos, nullptr)) {
      DWORD e = GetLastError();
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return size_t{0};
      return Falha(ErroDe("read", caminho_, e));
    }
    return static_cast<size_t>(lidos);
  }

  Erro Escrever(const void* dados, size_t n) override {
    const char* p = static_cast<const char*>(dados);
    while (n > 0) {
      DWORD escritos = 0;
      DWORD pedido = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
      if (!WriteFile(h_, p, pedido, &escritos, nullptr)) return ErroDe("write", caminho_, GetLastError());
      p += escritos;
      n -= escritos;
    }
    return {};
  }

  Erro Sincronizar() override {
    if (!FlushFileBuffers(h_)) return ErroDe("sync", caminho_, GetLastError());
    return {};
  }

  Resultado<InfoArquivo> Info() override { return InfoDoHandle(h_, caminho_); }

  Erro Fechar() override {
    if (h_ == INVALID_HANDLE_VALUE) return {};
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return ErroDe("close", caminho_, GetLastError());
    return {};
  }

 private:
  HANDLE h_;
  std::string caminho_;
};

// A trava vive no handle aberto: fechá-lo a solta.
class TravaWindows final : public Plataforma::Trava {
 public:
  explicit TravaWindows(Handle h) : h_(std::move(h)) {}

 private:
  Handle h_;
};

// A trava cobre um byte muito além do conteúdo: o trecho travado no Windows não pode ser
// lido por outros, e quem não conseguiu a trava precisa ler o número do processo.
constexpr DWORD kTravaAlto = 0x7FFFFFFF;

class PlataformaWindows final : public Plataforma {
 public:
  Resultado<std::unique_ptr<Arquivo>> Abrir(const std::string& caminho) override {
    // Sem FILE_SHARE_WRITE: um arquivo que outro programa ainda tem aberto para escrita (o
    // aplicativo de digitalização, por exemplo) não abre, e a varredura espera por ele.
    HANDLE h = CreateFileW(CaminhoLargo(caminho).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Falha(ErroDe("open", caminho, GetLastError()));
    return std::unique_ptr<Arquivo>(new ArquivoWindows(h, caminho));
  }

  Resultado<std::unique_ptr<Arquivo>> Criar(const std::string& caminho, const OpcoesCriar& op) override {
    DWORD acesso = op.anexar ? FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES : GENERIC_WRITE | GENERIC_READ;
    DWORD disposicao = op.exclusivo ? CREATE_NEW : (op.truncar && !op.anexar ? CREATE_ALWAYS : OPEN_ALWAYS);
    return criar(caminho, acesso, disposicao, op.modo);
  }

  Resultado<std::pair<std::unique_ptr<Arquivo>, std::string>> CriarTemporario(const std::string& pasta,
                                                                              const std::string& padrao,
                                                                              uint32_t modo) override {
    size_t estrela = padrao.rfind('*');
    std::string antes = estrela == std::string::npos ? padrao : padrao.substr(0, estrela);
    std::string depois = estrela == std::string::npos ? "" : padrao.substr(estrela + 1);
    for (int tentativa = 0; tentativa < 10000; ++tentativa) {
      uint32_t n = 0;
      if (Erro e = BytesAleatorios(&n, sizeof n)) return Falha(e);
      std::string caminho = Juntar(pasta.empty() ? "." : pasta, antes + std::to_string(n) + depois);
      auto a = criar(caminho, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, modo);
      if (a) return std::make_pair(std::move(*a), caminho);
      if (!a.error().Eh(ErrJaExiste)) return Falha(a.error());
    }
    return Falha(ErroDe("createtemp", Juntar(pasta, padrao), ERROR_FILE_EXISTS));
  }

  Resultado<std::string> LerArquivo(const std::string& caminho, size_t limite) override {
    // BACKUP_SEMANTICS abre também pastas, para recusá-las com a mensagem certa; um pipe
    // ou dispositivo não é arquivo de disco e é recusado antes de qualquer leitura.
    HANDLE h = CreateFileW(CaminhoLargo(caminho).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Falha(ErroDe("open", caminho, GetLastError()));
    ArquivoWindows a(h, caminho);
    auto info = a.Info();
    if (!info) return Falha(info.error());
    if (!info->regular) return Falha(estacao::NovoErro("read " + caminho + ": não é um arquivo comum"));
    if (static_cast<uint64_t>(info->tamanho) > limite) return Falha(grandeDemais(caminho, limite));
    std::string dados;
    char buf[65536];
    for (;;) {
      auto n = a.Ler(buf, sizeof buf);
      if (!n) return Falha(n.error());
      if (*n == 0) break;
      if (dados.size() + *n > limite) return Falha(grandeDemais(caminho, limite));
      dados.append(buf, *n);
    }
    return dados;
  }

  // Sem recursão: um caminho com milhares de componentes não pode estourar a pilha. Sobe até
  // a primeira pasta que existe e cria as que faltam de cima para baixo. Além do limite do
  // Windows para um caminho (32767 caracteres largos) falha logo, sem subir nível a nível.
  Erro CriarPastas(const std::string& caminho, uint32_t modo) override {
    (void)modo;  // no Windows a pasta nova herda as permissões da de cima
    if (CaminhoLargo(caminho).size() >= 32767) return ErroDe("mkdir", caminho, ERROR_FILENAME_EXCED_RANGE);
    std::vector<std::string> faltam;
    for (std::string atual = caminho;;) {
      DWORD atributos = GetFileAttributesW(CaminhoLargo(atual).c_str());
      if (atributos != INVALID_FILE_ATTRIBUTES) {
        if (!(atributos & FILE_ATTRIBUTE_DIRECTORY)) return ErroDe("mkdir", atual, ERROR_DIRECTORY);
        break;
      }
      // Só "não existe" (ou um arquivo no meio, achado ao subir) manda subir; qualquer outro
      // erro é o do caminho pedido.
      DWORD e = GetLastError();
      if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND && e != ERROR_DIRECTORY)
        return ErroDe("mkdir", atual, e);
      faltam.push_back(atual);
      std::string pai = Dir(atual);
      if (pai == atual || pai == "." || pai == Limpar(atual)) break;
      atual = std::move(pai);
    }
    for (auto it = faltam.rbegin(); it != faltam.rend(); ++it) {
      if (CreateDirectoryW(CaminhoLargo(*it).c_str(), nullptr)) continue;
      DWORD erro = GetLastError();
      // Outro processo pode tê-la criado no meio tempo.
      auto agora = Lstat(*it);
      if (agora && agora->pasta) continue;
      return ErroDe("mkdir", *it, erro);
    }
    return {};
  }

  Erro Renomear(const std::string& de, const std::string& para) override {
    if (!MoveFileExW(CaminhoLargo(de).c_str(), CaminhoLargo(para).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return ErroDe("rename", de + " " + para, GetLastError());
    return {};
  }

  Erro Remover(const std::string& caminho) override {
    std::wstring w = CaminhoLargo(caminho);
    if (DeleteFileW(w.c_str())) return {};
    DWORD e = GetLastError();
    if (RemoveDirectoryW(w.c_str())) return {};
    DWORD e1 = GetLastError();
    // As duas falharam: o erro que vale depende do que está no caminho. Um arquivo só de
    // leitura perde o atributo e é removido, como no POSIX (onde o modo não impede).
    if (e1 != e) {
      DWORD atributos = GetFileAttributesW(w.c_str());
      if (atributos == INVALID_FILE_ATTRIBUTES) {
        e = GetLastError();
      } else if (atributos & FILE_ATTRIBUTE_DIRECTORY) {
        e = e1;
      } else if (atributos & FILE_ATTRIBUTE_READONLY) {
        if (SetFileAttributesW(w.c_str(), atributos & ~FILE_ATTRIBUTE_READONLY)) {
          if (DeleteFileW(w.c_str())) return {};
          e = GetLastError();
        }
      }
    }
    return ErroDe("remove", caminho, e);
  }

  Erro MudarModo(const std::string& caminho, uint32_t modo) override {
    // No Windows o modo só decide o atributo de somente leitura.
    std::wstring w = CaminhoLargo(caminho);
    DWORD atributos = GetFileAttributesW(w.c_str());
    if (atributos == INVALID_FILE_ATTRIBUTES) return ErroDe("chmod", caminho, GetLastError());
    DWORD novos = (modo & 0200) ? atributos & ~FILE_ATTRIBUTE_READONLY : atributos | FILE_ATTRIBUTE_READONLY;
    if (novos != atributos && !SetFileAttributesW(w.c_str(), novos)) return ErroDe("chmod", caminho, GetLastError());
    return {};
  }

  Erro MudarTempos(const std::string& caminho, Instante acesso, Instante modificacao) override {
    Handle h(CreateFileW(CaminhoLargo(caminho).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return ErroDe("chtimes", caminho, GetLastError());
    FILETIME a = FiletimeDe(acesso), m = FiletimeDe(modificacao);
    if (!SetFileTime(h.get(), nullptr, &a, &m)) return ErroDe("chtimes", caminho, GetLastError());
    return {};
  }

  Resultado<InfoArquivo> Stat(const std::string& caminho) override {
    // Abrir segue os links; só os atributos são pedidos, então nem um arquivo travado por
    // outro programa impede o stat.
    Handle h(CreateFileW(CaminhoLargo(caminho).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e == ERROR_SHARING_VIOLATION) return Lstat(caminho);
      return Falha(ErroDe("stat", caminho, e));
    }
    return InfoDoHandle(h.get(), caminho);
  }

  Resultado<InfoArquivo> Lstat(const std::string& caminho) override {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExW(CaminhoLargo(caminho).c_str(), GetFileExInfoStandard, &d))
      return Falha(ErroDe("lstat", caminho, GetLastError()));
    return InfoDe(d.dwFileAttributes, d.nFileSizeHigh, d.nFileSizeLow, d.ftLastWriteTime, false);
  }

  Resultado<std::vector<EntradaPasta>> ListarPasta(const std::string& caminho) override {
    std::wstring padrao = CaminhoLargo(caminho);
    if (!padrao.empty() && padrao.back() != L'\\' && padrao.back() != L'/') padrao += L'\\';
    padrao += L'*';
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileExW(padrao.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    std::vector<EntradaPasta> entradas;
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      // Uma pasta vazia na raiz de um volume não tem nem "." nem "..".
      auto st = Stat(caminho);
      if (e == ERROR_FILE_NOT_FOUND && st && st->pasta) return entradas;
      // Um arquivo no lugar da pasta: "nome de pasta inválido", não "nome inválido".
      if (st && !st->pasta) e = ERROR_DIRECTORY;
      return Falha(ErroDe("open", caminho, e));
    }
    do {
      std::string nome = Estreito(d.cFileName);
      if (nome == "." || nome == "..") continue;
      bool pasta = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
      entradas.push_back({std::move(nome), pasta});
    } while (FindNextFileW(h, &d));
    DWORD e = GetLastError();
    FindClose(h);
    if (e != ERROR_NO_MORE_FILES) return Falha(ErroDe("readdir", caminho, e));
    std::sort(entradas.begin(), entradas.end(),
              [](const EntradaPasta& a, const EntradaPasta& b) { return a.nome < b.nome; });
    return entradas;
  }

  // As mudanças de pasta já são gravadas com escrita direta (MOVEFILE_WRITE_THROUGH); o
  // Windows não tem como sincronizar uma pasta.
  Erro SincronizarPasta(const std::string&) override { return {}; }

  Resultado<std::unique_ptr<Trava>> Travar(const std::string& caminho) override {
    Handle h(CreateFileW(CaminhoLargo(caminho).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h.get() == INVALID_HANDLE_VALUE) return Falha(ErroDe("open", caminho, GetLastError()));
    OVERLAPPED ov{};
    ov.OffsetHigh = kTravaAlto;
    if (!LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
      DWORD e = GetLastError();
      if (e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING)
        return Falha(estacao::Envolver("LockFileEx " + caminho, ErrTravado));
      return Falha(ErroDe("LockFileEx", caminho, e));
    }
    // O número do processo ajuda quem não conseguiu a trava a dizer quem a tem.
    std::string pid = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD escritos = 0;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(h.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h.get()) ||
        !WriteFile(h.get(), pid.data(), static_cast<DWORD>(pid.size()), &escritos, nullptr))
      return Falha(ErroDe("write", caminho, GetLastError()));
    return std::unique_ptr<Trava>(new TravaWindows(std::move(h)));
  }

  std::string Ambiente(const std::string& nome) override {
    std::wstring n = Largo(nome);
    std::wstring v(256, L'\0');
    for (;;) {
      SetLastError(ERROR_SUCCESS);
      DWORD r = GetEnvironmentVariableW(n.c_str(), v.data(), static_cast<DWORD>(v.size()));
      if (r == 0) return "";
      if (r < v.size()) {
        v.resize(r);
        return Estreito(v);
      }
      v.resize(r);
    }
  }

  Instante RelogioUTC() override {
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    return InstanteDe(ft);
  }

  int32_t DeslocamentoLocal(Instante quando) override {
    // As regras de horário de verão do ano do instante, não as de hoje.
    FILETIME ft = FiletimeDe(std::chrono::floor<std::chrono::seconds>(quando));
    SYSTEMTIME utc, local;
    TIME_ZONE_INFORMATION fuso;
    if (!FileTimeToSystemTime(&ft, &utc)) return 0;
    if (!GetTimeZoneInformationForYear(utc.wYear, nullptr, &fuso) &&
        GetTimeZoneInformation(&fuso) == TIME_ZONE_ID_INVALID)
      return 0;
    if (!SystemTimeToTzSpecificLocalTime(&fuso, &utc, &local)) return 0;
    FILETIME ftLocal;
    if (!SystemTimeToFileTime(&local, &ftLocal)) return 0;
    auto diferenca = InstanteDe(ftLocal) - InstanteDe(ft);
    return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::seconds>(diferenca).count());
  }

  Erro BytesAleatorios(void* dados, size_t n) override {
    auto* p = static_cast<unsigned char*>(dados);
    while (n > 0) {
      ULONG pedaco = static_cast<ULONG>(std::min<size_t>(n, std::numeric_limits<ULONG>::max()));
      NTSTATUS s = BCryptGenRandom(nullptr, p, pedaco, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
      if (s < 0) return estacao::NovoErro("BCryptGenRandom: falhou com o código " + std::to_string(s));
      p += pedaco;
      n -= pedaco;
    }
    return {};
  }

  Resultado<std::string> NomeMaquina() override {
    DWORD n = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &n);
    std::wstring buf(n + 1, L'\0');
    n = static_cast<DWORD>(buf.size());
    if (!GetComputerNameExW(ComputerNameDnsHostname, buf.data(), &n))
      return Falha(ErroDe("GetComputerNameEx", "", GetLastError()));
    buf.resize(n);
    return Estreito(buf);
  }

  Resultado<std::string> CaminhoPrograma() override {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
      if (n == 0) return Falha(ErroDe("GetModuleFileName", "", GetLastError()));
      if (n < buf.size()) {
        buf.resize(n);
        return Estreito(buf);
      }
      buf.resize(buf.size() * 2);
    }
  }

  Resultado<std::vector<std::string>> CertificadosRaiz() override {
    HCERTSTORE loja = CertOpenSystemStoreW(0, L"ROOT");
    if (!loja) return Falha(ErroDe("CertOpenSystemStore", "ROOT", GetLastError()));
    std::vector<std::string> certificados;
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(loja, nullptr); c;
         c = CertEnumCertificatesInStore(loja, c)) {
      certificados.emplace_back(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
    }
    CertCloseStore(loja, 0);
    return certificados;
  }

  Resultado<std::string> Selar(const std::string& dados, const std::string& entropia) override {
    return janelas::Dpapi(true, dados, entropia);
  }
  Resultado<std::string> AbrirSelado(const std::string& selado, const std::string& entropia) override {
    return janelas::Dpapi(false, selado, entropia);
  }

  Resultado<Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args) override {
    return janelas::RodarProcesso(programa, args);
  }

  Resultado<std::unique_ptr<Inscricao>> InscreverParada(std::function<void()> aoParar) override {
    return janelas::InscreverParada(std::move(aoParar));
  }

 private:
  static Erro grandeDemais(const std::string& caminho, size_t limite) {
    return estacao::NovoErro("read " + caminho + ": arquivo grande demais (mais de " + std::to_string(limite) +
                             " bytes)");
  }

  static Resultado<std::unique_ptr<Arquivo>> criar(const std::string& caminho, DWORD acesso, DWORD disposicao,
                                                   uint32_t modo) {
    // Sem o bit de escrita do dono, o arquivo nasce só de leitura (o que o modo quer dizer
    // no Windows); o handle aberto ainda escreve.
    DWORD atributos = (modo & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    HANDLE h = CreateFileW(CaminhoLargo(caminho).c_str(), acesso, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           disposicao, atributos, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Falha(ErroDe("open", caminho, GetLastError()));
    return std::unique_ptr<Arquivo>(new ArquivoWindows(h, caminho));
  }
};

}  // namespace

Plataforma& DoSistema() {
  static PlataformaWindows p;
  return p;
}

}  // namespace plataforma
