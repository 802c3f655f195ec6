// Programa falso dos testes de processos (faz o papel de icacls e schtasks): escreve na
// saída padrão cada argumento, como CommandLineToArgvW o separou, entre colchetes, uma
// linha na saída de erro, e sai com o código pedido por um argumento "/sair:N".
#include <windows.h>
#include <shellapi.h>

#include <string>

int wmain() {
  int n = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
  std::wstring saida;
  int codigo = 0;
  for (int i = 1; i < n; ++i) {
    saida += L"[" + std::wstring(args[i]) + L"]\n";
    if (std::wstring(args[i]).starts_with(L"/sair:")) codigo = _wtoi(args[i] + 6);
  }
  int tam = WideCharToMultiByte(CP_UTF8, 0, saida.data(), static_cast<int>(saida.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(tam), '\0');
  WideCharToMultiByte(CP_UTF8, 0, saida.data(), static_cast<int>(saida.size()), utf8.data(), tam, nullptr, nullptr);
  DWORD escritos = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &escritos, nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "na saida de erro\n", 17, &escritos, nullptr);
  return codigo;
}
