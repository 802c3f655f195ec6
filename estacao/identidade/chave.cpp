/*
 * Turns the station's DER private key into sealed PEM text and back. protegerChave seals with the
 * platform seal and a fixed entropy string, then wraps the result in its own PEM type. abrirChave
 * reads only the first block, accepting sealed or clear keys.
 */
#include "estacao/identidade/chave.h"

#include "estacao/identidade/pem.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {
// sizeof minus one drops the terminating NUL, so exactly 23 bytes are passed.
std::string entropia() { return std::string(kEntropiaSelo, sizeof kEntropiaSelo - 1); }
}  // namespace

Resultado<std::string> protegerChave(const std::string& der) {
  auto selado = plataforma::Atual().Selar(der, entropia());
  if (!selado) return Falha(selado.error());
  return CodificarPEM(kTipoChaveSelada, *selado);
}

Resultado<std::string> abrirChave(const std::string& texto) {
  auto blocos = BlocosPEM(texto);
  if (blocos.empty()) return Falha(NovoErro("arquivo da chave ilegível"));
  BlocoPEM& b = blocos.front();
  if (b.Tipo == kTipoChaveClara) return std::move(b.Dados);
  if (b.Tipo == kTipoChaveSelada) return plataforma::Atual().AbrirSelado(b.Dados, entropia());
  return Falha(NovoErro("tipo de chave desconhecido: " + b.Tipo));
}

}  // namespace estacao
