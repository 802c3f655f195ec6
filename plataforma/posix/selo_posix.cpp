/*
 * Seals data so that only this machine can open it again. Selar gets a key from chaveDe, creating
 * the machine secret if it is missing, then encrypts with AES-256-GCM under a random nonce and
 * writes version, nonce, ciphertext and tag into one string. AbrirSelado checks the length and the
 * version, derives the same key from the existing secret alone, decrypts, and accepts the result
 * only if the tag verifies. The key comes from HKDF-SHA256 over secret||machine-id, with the
 * caller's entropy as salt and the fixed label as info. Chave and the temporary copies of the
 * secret and key material are wiped once they have been used.
 */
#include "plataforma/posix/selo_posix.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace plataforma::posix {

namespace {

using estacao::Falha;
using estacao::NovoErro;

// Written as the first byte of every block. AbrirSelado rejects any other value before it derives
// a key.
constexpr unsigned char kVersao = 1;
constexpr size_t kTamanhoSegredo = 32;
// Each call to Selar draws a fresh nonce from BytesAleatorios, so sealing the same data twice
// gives different blocks.
constexpr size_t kTamanhoNonce = 12;
constexpr size_t kTamanhoEtiqueta = 16;
// Separa esta chave de qualquer outra que um dia venha do mesmo segredo.
constexpr const char* kRotulo = "quelvo-estacao selo 1";

// Apaga a chave derivada da memória ao sair de escopo.
struct Chave {
  // Thirty-two bytes, the AES-256 key length that EVP_aes_256_gcm expects.
  unsigned char b[32] = {};
  ~Chave() { OPENSSL_cleanse(b, sizeof b); }
};

struct LiberaKDF {
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};
struct LiberaCifra {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

Erro ErroOpenSSL(const std::string& o) { return NovoErro(o + ": falha do OpenSSL"); }

// Lê o segredo da máquina; precisa ter exatamente 32 bytes.
Resultado<std::string> lerSegredo(const std::string& caminho) {
  auto s = Atual().LerArquivo(caminho, kTamanhoSegredo + 1);
  if (!s) return s;
  if (s->size() != kTamanhoSegredo)
    return Falha(NovoErro("segredo da máquina " + caminho + " danificado: " + std::to_string(s->size()) +
                          " bytes em vez de 32"));
  return s;
}

// Cria o segredo uma vez: grava num temporário e o liga ao nome final, que link() nunca
// substitui. Se outro processo criou antes, vale o dele.
Resultado<std::string> criarOuLerSegredo(const std::string& caminho) {
  auto& p = Atual();
  // Any result other than "does not exist" is returned as it is. A damaged or unreadable secret is
  // reported and never replaced, because replacing it would orphan every block already sealed.
  if (auto s = lerSegredo(caminho); s || !s.error().Eh(ErrNaoExiste)) return s;

  std::string pasta = Dir(caminho);
  if (Erro e = p.CriarPastas(pasta, 0700)) return Falha(e);
  std::string segredo(kTamanhoSegredo, '\0');
  if (Erro e = p.BytesAleatorios(segredo.data(), segredo.size())) return Falha(e);
  auto tmp = p.CriarTemporario(pasta, ".segredo-*", 0600);
  if (!tmp) return Falha(tmp.error());
  auto& [arquivo, caminhoTmp] = *tmp;
  Erro e = arquivo->Escrever(segredo.data(), segredo.size());
  if (!e) e = arquivo->Sincronizar();
  // The file is always closed. Its error counts only when writing and syncing succeeded, so the
  // first failure is the one reported.
  if (Erro f = arquivo->Fechar(); !e) e = f;
  // EEXIST means another process linked its secret first. e stays empty here, and the read at the
  // end returns that process's secret.
  if (!e && ::link(caminhoTmp.c_str(), caminho.c_str()) != 0 && errno != EEXIST)
    e = Erro(std::make_shared<ErroSistema>("link", caminho, errno, TipoErro::Outro, std::strerror(errno)));
  (void)p.Remover(caminhoTmp);  // o temporário nunca fica; se falhar, é só lixo de 32 bytes
  OPENSSL_cleanse(segredo.data(), segredo.size());
  if (e) return Falha(e);
  (void)p.SincronizarPasta(pasta);  // sem sincronia, o pior é um segredo novo depois de uma queda
  // The secret is read back from disk rather than taken from the local buffer, so every concurrent
  // creator ends up with the same bytes.
  return lerSegredo(caminho);
}

// machine-id ausente não entra; outro erro de leitura falha, para não selar com uma chave
// que a próxima leitura não refaria.
Resultado<std::string> lerMachineID(const std::string& caminho) {
  auto m = Atual().LerArquivo(caminho, 4096);
  // A missing machine-id becomes an empty string, and the key then comes from the secret alone. If
  // the file appears later, the key changes and older blocks no longer open.
  if (!m && m.error().Eh(ErrNaoExiste)) return std::string();
  return m;
}

Erro derivar(const std::string& segredo, const std::string& machineID, const std::string& entropia, Chave& k) {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr), EVP_KDF_free);
  if (!kdf) return ErroOpenSSL("HKDF");
  std::unique_ptr<EVP_KDF_CTX, LiberaKDF> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx) return ErroOpenSSL("HKDF");
  // O segredo tem tamanho fixo, então segredo||machine-id não é ambíguo.
  std::string material = segredo + machineID;
  char sha256[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, sha256, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, material.data(), material.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(entropia.data()), entropia.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kRotulo), std::strlen(kRotulo)),
      OSSL_PARAM_construct_end()};
  int ok = EVP_KDF_derive(ctx.get(), k.b, sizeof k.b, params);
  OPENSSL_cleanse(material.data(), material.size());
  return ok == 1 ? Erro() : ErroOpenSSL("HKDF");
}

// Só o selo cria o segredo; abrir sem ele falha.
Erro chaveDe(const FontesSelo& f, const std::string& entropia, bool criar, Chave& k) {
  // Only sealing may create the secret. When opening, a missing secret fails with the read error.
  auto segredo = criar ? criarOuLerSegredo(f.Segredo) : lerSegredo(f.Segredo);
  if (!segredo) return segredo.error();
  auto id = lerMachineID(f.MachineID);
  if (!id) return id.error();
  Erro e = derivar(*segredo, *id, entropia, k);
  // The secret is wiped whether derivation succeeded or failed.
  OPENSSL_cleanse(segredo->data(), segredo->size());
  return e;
}

}  // namespace

FontesSelo FontesDoSistema() { return {CaminhoSegredoMaquina(), "/etc/machine-id"}; }

estacao::Resultado<std::string> Selar(const std::string& dados, const std::string& entropia, const FontesSelo& f) {
  auto falha = [](Erro e) { return Falha(estacao::Envolver("selar", e)); };
  Chave k;
  if (Erro e = chaveDe(f, entropia, true, k)) return falha(e);

  // Layout example: 5 bytes of data give 1+12+5+16 = 34 bytes. The ciphertext starts at offset 13
  // and the tag at offset 18.
  std::string r(1 + kTamanhoNonce + dados.size() + kTamanhoEtiqueta, '\0');
  auto* b = reinterpret_cast<unsigned char*>(r.data());
  b[0] = kVersao;
  if (Erro e = Atual().BytesAleatorios(b + 1, kTamanhoNonce)) return falha(e);
  std::unique_ptr<EVP_CIPHER_CTX, LiberaCifra> c(EVP_CIPHER_CTX_new());
  int n = 0, fim = 0;
  if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, k.b, b + 1) != 1 ||
      EVP_EncryptUpdate(c.get(), nullptr, &n, b, 1) != 1 ||
      EVP_EncryptUpdate(c.get(), b + 1 + kTamanhoNonce, &n, reinterpret_cast<const unsigned char*>(dados.data()),
                        static_cast<int>(dados.size())) != 1 ||
      EVP_EncryptFinal_ex(c.get(), b + 1 + kTamanhoNonce + n, &fim) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTamanhoEtiqueta, b + 1 + kTamanhoNonce + dados.size()) != 1)
    return falha(ErroOpenSSL("AES-256-GCM"));
  return r;
}

estacao::Resultado<std::string> AbrirSelado(const std::string& selado, const std::string& entropia,
                                            const FontesSelo& f) {
  auto falha = [](Erro e) { return Falha(estacao::Envolver("abrir selado", e)); };
  // A block needs at least 29 bytes. Even empty plaintext carries the version, the nonce and the
  // tag.
  if (selado.size() < 1 + kTamanhoNonce + kTamanhoEtiqueta) return falha(NovoErro("bloco selado curto demais"));
  const auto* b = reinterpret_cast<const unsigned char*>(selado.data());
  if (b[0] != kVersao) return falha(NovoErro("versão do bloco selado desconhecida: " + std::to_string(b[0])));
  Chave k;
  if (Erro e = chaveDe(f, entropia, false, k)) return falha(e);

  // Example: 34 bytes give 34-1-12-16 = 5 bytes of plaintext.
  size_t tamanho = selado.size() - 1 - kTamanhoNonce - kTamanhoEtiqueta;
  std::string r(tamanho, '\0');
  auto* saida = reinterpret_cast<unsigned char*>(r.data());
  std::unique_ptr<EVP_CIPHER_CTX, LiberaCifra> c(EVP_CIPHER_CTX_new());
  // The tag is copied into a mutable string because the ctrl call takes a non-const pointer.
  std::string etiqueta = selado.substr(selado.size() - kTamanhoEtiqueta);
  int n = 0, fim = 0;
  if (!c || EVP_DecryptInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, k.b, b + 1) != 1 ||
      EVP_DecryptUpdate(c.get(), nullptr, &n, b, 1) != 1 ||
      EVP_DecryptUpdate(c.get(), saida, &n, b + 1 + kTamanhoNonce, static_cast<int>(tamanho)) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTamanhoEtiqueta, etiqueta.data()) != 1)
    return falha(ErroOpenSSL("AES-256-GCM"));
  // The tag is verified only here. On a mismatch, the plaintext already written is wiped before
  // the error returns.
  if (EVP_DecryptFinal_ex(c.get(), saida + n, &fim) != 1) {
    OPENSSL_cleanse(r.data(), r.size());
    return falha(NovoErro("o bloco selado não confere (selado em outra máquina, com outra entropia ou danificado)"));
  }
  return r;
}

}  // namespace plataforma::posix
