// As duas formas de fechar a pasta da credencial ao dono. As duas compilam em todo
// sistema, para que a lista de argumentos do icacls seja testada também no Linux.
#include <fmt/format.h>

#include "estacao/identidade/credencial.h"

namespace estacao {

std::vector<std::string> argumentosIcacls(const std::string& pasta) {
  return {pasta, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F", "/grant:r", "*S-1-5-32-544:(OI)(CI)F"};
}

Erro restringirComIcacls(const std::string& pasta, const RodadorProcesso& rodar) {
  auto args = argumentosIcacls(pasta);
  auto r = rodar ? rodar("icacls", args) : plataforma::Atual().RodarProcesso("icacls", args);
  if (!r) return NovoErro(fmt::format("icacls: {}: ", r.error().Texto()));
  if (r->status != 0) return NovoErro(fmt::format("icacls: exit status {}: {}", r->status, r->saida));
  return {};
}

Erro restringirPasta(const std::string& pasta) {
#ifdef _WIN32
  return restringirComIcacls(pasta);
#else
  return plataforma::Atual().MudarModo(pasta, 0700);
#endif
}

}  // namespace estacao
