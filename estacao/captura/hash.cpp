// SHA-256 pela interface EVP do OpenSSL, com o arquivo lido pela plataforma.
#include "estacao/captura/hash.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "plataforma/plataforma.h"

namespace estacao {

namespace {

// Blocos de 1 MiB: poucas chamadas ao sistema e o SHA-256 trabalha sem interrupção.
constexpr size_t kBloco = 1 << 20;

struct LiberaMD {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

Erro erroOpenSSL(const char* passo) { return NovoErro(std::string("sha256: ") + passo + " falhou"); }

}  // namespace

Resultado<HashArquivo> hashArquivo(const std::string& caminho, const Contexto& ctx) {
  auto aberto = plataforma::Atual().Abrir(caminho);
  if (!aberto) return Falha(aberto.error());
  auto& arquivo = **aberto;

  std::unique_ptr<EVP_MD_CTX, LiberaMD> md(EVP_MD_CTX_new());
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return Falha(erroOpenSSL("início"));

  std::vector<unsigned char> bloco(kBloco);
  int64_t total = 0;
  for (;;) {
    if (Erro e = ctx.Err()) return Falha(e);
    auto n = arquivo.Ler(bloco.data(), bloco.size());
    if (!n) return Falha(n.error());
    if (*n == 0) break;
    if (EVP_DigestUpdate(md.get(), bloco.data(), *n) != 1) return Falha(erroOpenSSL("leitura"));
    total += static_cast<int64_t>(*n);
  }
  (void)arquivo.Fechar();  // só leitura: nada se perde se fechar falhar

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int tam = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &tam) != 1) return Falha(erroOpenSSL("fim"));
  static const char kHex[] = "0123456789abcdef";
  HashArquivo r;
  r.Bytes = total;
  for (unsigned int i = 0; i < tam; ++i) {
    r.Hex += kHex[digest[i] >> 4];
    r.Hex += kHex[digest[i] & 15];
  }
  return r;
}

}  // namespace estacao
