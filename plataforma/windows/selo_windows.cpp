// O selo da máquina pela DPAPI: CryptProtectData e CryptUnprotectData da crypt32.dll e
// LocalFree da kernel32.dll, achados pelo nome no primeiro uso.
#include "plataforma/windows/interno.h"

#include <wincrypt.h>

#include <mutex>

namespace plataforma::janelas {

namespace {

using estacao::Falha;

// A descrição de bytes que a DPAPI usa (DATA_BLOB).
struct Blob {
  DWORD cbData = 0;
  BYTE* pbData = nullptr;
};
using FuncaoDpapi = BOOL(WINAPI*)(Blob*, LPCWSTR*, Blob*, void*, void*, DWORD, Blob*);
using FuncaoLocalFree = HLOCAL(WINAPI*)(HLOCAL);

// CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE: nunca pede nada ao usuário, e
// qualquer conta da máquina (a SYSTEM da tarefa agendada, inclusive) abre o selo.
constexpr DWORD kFlags = 5;

struct Procedimentos {
  FuncaoDpapi proteger = nullptr, desproteger = nullptr;
  FuncaoLocalFree liberar = nullptr;
  DWORD erroProteger = 0, erroDesproteger = 0, erroLiberar = 0;
};

const Procedimentos& Carregar() {
  static Procedimentos p;
  static std::once_flag uma;
  std::call_once(uma, [] {
    // Só a pasta do sistema: uma crypt32.dll plantada ao lado do programa não é carregada.
    HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    DWORD erroCrypt32 = crypt32 ? 0 : GetLastError();
    // O endereço passa por void* porque FARPROC não tem a assinatura do procedimento.
    auto achar = [](HMODULE m, const char* nome, DWORD erroModulo, DWORD& erro) -> void* {
      if (!m) {
        erro = erroModulo;
        return nullptr;
      }
      void* f = reinterpret_cast<void*>(GetProcAddress(m, nome));
      if (!f) erro = GetLastError();
      return f;
    };
    p.proteger = reinterpret_cast<FuncaoDpapi>(achar(crypt32, "CryptProtectData", erroCrypt32, p.erroProteger));
    p.desproteger =
        reinterpret_cast<FuncaoDpapi>(achar(crypt32, "CryptUnprotectData", erroCrypt32, p.erroDesproteger));
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    p.liberar = reinterpret_cast<FuncaoLocalFree>(
        achar(kernel32, "LocalFree", kernel32 ? 0 : GetLastError(), p.erroLiberar));
  });
  return p;
}

Blob BlobDe(const std::string& s) {
  Blob b;
  if (!s.empty()) {
    b.cbData = static_cast<DWORD>(s.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
  }
  return b;
}

Erro ErroProcedimento(const char* nome, DWORD codigo) {
  return Erro(std::make_shared<ErroSistema>(nome, "", static_cast<int>(codigo), TipoErro::Outro,
                                            DescricaoSistema(codigo)));
}

}  // namespace

Resultado<std::string> Dpapi(bool proteger, const std::string& dados, const std::string& entropia) {
  const char* nome = proteger ? "CryptProtectData" : "CryptUnprotectData";
  const Procedimentos& p = Carregar();
  FuncaoDpapi f = proteger ? p.proteger : p.desproteger;
  if (!f) return Falha(ErroProcedimento(nome, proteger ? p.erroProteger : p.erroDesproteger));
  if (!p.liberar) return Falha(ErroProcedimento("LocalFree", p.erroLiberar));
  if (dados.size() > MAXDWORD || entropia.size() > MAXDWORD)
    return Falha(estacao::NovoErro(std::string(nome) + ": dados grandes demais"));

  Blob entrada = BlobDe(dados), extra = BlobDe(entropia), saida;
  if (!f(&entrada, nullptr, &extra, nullptr, nullptr, kFlags, &saida))
    return Falha(ErroProcedimento(nome, GetLastError()));
  std::string r;
  if (saida.pbData && saida.cbData > 0) r.assign(reinterpret_cast<const char*>(saida.pbData), saida.cbData);
  // O buffer é da DPAPI e é liberado em todo sucesso, mesmo vazio; uma falha ao liberar não
  // muda o resultado, que já foi copiado.
  (void)p.liberar(saida.pbData);
  return r;
}

}  // namespace plataforma::janelas
