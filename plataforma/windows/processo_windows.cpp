// Processos filhos no Windows: o programa achado no PATH, a linha de comando montada pelas
// regras que CommandLineToArgvW desfaz, e as duas saídas num único pipe.
#include <algorithm>

#include "plataforma/caminho.h"
#include "plataforma/windows/interno.h"

namespace plataforma::janelas {

namespace {

using estacao::Falha;

bool ExisteArquivo(const std::wstring& caminho) {
  DWORD a = GetFileAttributesW(caminho.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Minusculas(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Procura como o LookPath do Go: só o PATH (a pasta atual fica de fora), com as extensões
// de PATHEXT quando o nome não tem uma. Um nome com separador é usado como está.
Resultado<std::string> Procurar(const std::string& programa) {
  std::string pathext = Minusculas(Estreito(std::wstring(_wgetenv(L"PATHEXT") ? _wgetenv(L"PATHEXT") : L"")));
  if (pathext.empty()) pathext = ".com;.exe;.bat;.cmd";
  std::vector<std::string> extensoes;
  for (size_t i = 0; i <= pathext.size();) {
    size_t j = std::min(pathext.find(';', i), pathext.size());
    if (j > i && pathext[i] == '.') extensoes.push_back(pathext.substr(i, j - i));
    i = j + 1;
  }
  auto comExtensao = [&](const std::string& base) -> std::string {
    std::string ext = Minusculas(base.substr(std::min(base.size(), base.rfind('.') == std::string::npos
                                                                          ? base.size()
                                                                          : base.rfind('.'))));
    if (std::find(extensoes.begin(), extensoes.end(), ext) != extensoes.end() && ExisteArquivo(Largo(base)))
      return base;
    for (const auto& e : extensoes)
      if (ExisteArquivo(Largo(base + e))) return base + e;
    return "";
  };
  if (programa.find_first_of("\\/:") != std::string::npos) {
    std::string achado = comExtensao(programa);
    if (!achado.empty()) return achado;
  } else {
    const wchar_t* path = _wgetenv(L"PATH");
    std::string pastas = path ? Estreito(path) : "";
    for (size_t i = 0; i <= pastas.size();) {
      size_t j = std::min(pastas.find(';', i), pastas.size());
      std::string pasta = pastas.substr(i, j - i);
      if (pasta.size() >= 2 && pasta.front() == '"' && pasta.back() == '"') pasta = pasta.substr(1, pasta.size() - 2);
      i = j + 1;
      if (pasta.empty() || !EhAbsoluto(pasta)) continue;
      std::string achado = comExtensao(Juntar({pasta, programa}));
      if (!achado.empty()) return achado;
    }
  }
  return Falha(estacao::NovoErro("exec: \"" + programa + "\": executable file not found in %PATH%"));
}

}  // namespace

std::string CitarArgumento(std::string_view s) {
  if (s.empty()) return "\"\"";
  bool barraOuAspa = s.find_first_of("\"\\") != std::string_view::npos;
  bool espaco = s.find_first_of(" \t") != std::string_view::npos;
  if (!barraOuAspa && !espaco) return std::string(s);
  if (!barraOuAspa) return "\"" + std::string(s) + "\"";
  // Barras invertidas só são especiais antes de aspas: dobram ali e antes da aspa final.
  std::string r;
  if (espaco) r += '"';
  size_t barras = 0;
  for (char c : s) {
    if (c == '\\') {
      ++barras;
    } else {
      if (c == '"') r.append(barras + 1, '\\');
      barras = 0;
    }
    r += c;
  }
  if (espaco) {
    r.append(barras, '\\');
    r += '"';
  }
  return r;
}

std::string LinhaDeComando(const std::string& programa, const std::vector<std::string>& args) {
  std::string linha = CitarArgumento(programa);
  for (const auto& a : args) linha += " " + CitarArgumento(a);
  return linha;
}

Resultado<Plataforma::Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args) {
  auto caminho = Procurar(programa);
  if (!caminho) return Falha(caminho.error());
  // Um arquivo de lote roda pelo cmd.exe, que interpreta os argumentos com outras regras
  // (%, ^, &): com argumentos vindos de caminhos, isso não é seguro.
  std::string ext = Minusculas(caminho->substr(std::min(caminho->size(), caminho->rfind('.'))));
  if (ext == ".bat" || ext == ".cmd")
    return Falha(estacao::NovoErro(programa + ": arquivos de lote não são executados (" + *caminho + ")"));

  SECURITY_ATTRIBUTES herdavel{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE leitura = nullptr, escrita = nullptr;
  if (!CreatePipe(&leitura, &escrita, &herdavel, 0)) return Falha(ErroDe("CreatePipe", "", GetLastError()));
  Handle hLeitura(leitura), hEscrita(escrita);
  SetHandleInformation(leitura, HANDLE_FLAG_INHERIT, 0);
  Handle nulo(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &herdavel, OPEN_EXISTING, 0,
                          nullptr));

  // Só os três handles passam ao filho, nem que outra thread crie processos ao mesmo tempo.
  HANDLE herdados[2] = {escrita, nulo.get()};
  SIZE_T tamanho = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tamanho);
  std::vector<char> memoria(tamanho);
  auto* lista = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
  bool comLista = InitializeProcThreadAttributeList(lista, 1, 0, &tamanho) &&
                  UpdateProcThreadAttribute(lista, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, herdados,
                                            nulo.get() != INVALID_HANDLE_VALUE ? 2 * sizeof(HANDLE) : sizeof(HANDLE),
                                            nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nulo.get() != INVALID_HANDLE_VALUE ? nulo.get() : nullptr;
  si.StartupInfo.hStdOutput = escrita;
  si.StartupInfo.hStdError = escrita;
  if (comLista) si.lpAttributeList = lista;
  std::wstring aplicativo = Largo(*caminho);
  std::wstring linha = Largo(LinhaDeComando(programa, args));
  PROCESS_INFORMATION pi{};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | (comLista ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL ok = CreateProcessW(aplicativo.c_str(), linha.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                           &si.StartupInfo, &pi);
  DWORD erro = GetLastError();
  if (comLista) DeleteProcThreadAttributeList(lista);
  if (!ok) return Falha(ErroDe("exec", *caminho, erro));
  Handle processo(pi.hProcess), thread(pi.hThread);
  // Sem a nossa cópia da ponta de escrita, o pipe termina quando o filho (e quem herdou dele)
  // fecha a sua.
  hEscrita.reset();

  Plataforma::Processo r;
  char buf[4096];
  DWORD lidos = 0;
  while (ReadFile(leitura, buf, sizeof buf, &lidos, nullptr) && lidos > 0) r.saida.append(buf, lidos);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD codigo = 0;
  if (!GetExitCodeProcess(pi.hProcess, &codigo)) return Falha(ErroDe("GetExitCodeProcess", *caminho, GetLastError()));
  r.status = static_cast<int>(codigo);
  return r;
}

}  // namespace plataforma::janelas
