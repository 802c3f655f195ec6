// Conversões UTF-8/UTF-16 e os erros do sistema no formato dos erros de caminho.
#include "plataforma/caminho.h"
#include "plataforma/windows/interno.h"

namespace plataforma::janelas {

// Two passes: the first sizes the buffer, the second fills it; a failed size query yields 0 and an
// empty string. Embedded NULs become '?' so the text isn't cut short when later used as a C
// string.
std::wstring Largo(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  for (wchar_t& c : w)
    if (c == L'\0') c = L'?';
  return w;
}

// Same two-pass sizing as `Largo`, in the other direction.
std::string Estreito(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring CaminhoLargo(std::string_view caminho) {
  // Abaixo de 248 caracteres (o limite de CreateDirectoryW) o caminho vai como está; acima,
  // um caminho absoluto e já limpo ganha \\?\ para escapar do limite de MAX_PATH.
  if (caminho.size() < 248 || !EhAbsoluto(caminho) || caminho.starts_with("\\\\?\\")) return Largo(caminho);
  std::string limpo = Limpar(caminho);
  // A UNC path such as \\srv\share\x becomes \\?\UNC\srv\share\x.
  if (limpo.starts_with("\\\\")) return Largo("\\\\?\\UNC\\" + limpo.substr(2));
  if (limpo.size() >= 3 && limpo[1] == ':') return Largo("\\\\?\\" + limpo);
  // An absolute path with neither a UNC nor a drive prefix is passed on unchanged.
  return Largo(caminho);
}

std::string DescricaoSistema(DWORD codigo) {
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  wchar_t buf[512];
  // English text is asked for first; if that fails, language 0 lets the system pick, and finally
  // only the number is reported.
  DWORD n = FormatMessageW(flags, nullptr, codigo, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf, 512, nullptr);
  if (n == 0) n = FormatMessageW(flags, nullptr, codigo, 0, buf, 512, nullptr);
  if (n == 0) return "winapi error #" + std::to_string(codigo);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  return Estreito(std::wstring_view(buf, n));
}

// Only the listed codes get a kind; note that ERROR_DIR_NOT_EMPTY counts as `JaExiste`.
Erro ErroDe(const std::string& op, const std::string& caminho, DWORD codigo) {
  TipoErro tipo = TipoErro::Outro;
  if (codigo == ERROR_FILE_NOT_FOUND || codigo == ERROR_PATH_NOT_FOUND || codigo == ERROR_BAD_NETPATH)
    tipo = TipoErro::NaoExiste;
  if (codigo == ERROR_FILE_EXISTS || codigo == ERROR_ALREADY_EXISTS || codigo == ERROR_DIR_NOT_EMPTY)
    tipo = TipoErro::JaExiste;
  return Erro(std::make_shared<ErroSistema>(op, caminho, static_cast<int>(codigo), tipo, DescricaoSistema(codigo)));
}

}  // namespace plataforma::janelas
