/*
 * Splits text into PEM blocks by calling PEM_read_bio over and over on one memory BIO, copying
 * each block's label and decoded bytes in text order.
 */
#include "estacao/api/pem.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include "estacao/api/openssl_ptr.h"

namespace estacao {

std::vector<BlocoPEM> BlocosPEM(const std::string& texto) {
  std::vector<BlocoPEM> blocos;
  PtrOpenSSL<BIO> bio(BIO_new_mem_buf(texto.data(), static_cast<int>(texto.size())));
  if (!bio) return blocos;
  for (;;) {
    char* nome = nullptr;
    char* cabecalho = nullptr;
    unsigned char* dados = nullptr;
    long tamanho = 0;
    size_t restava = BIO_ctrl_pending(bio.get());
    if (PEM_read_bio(bio.get(), &nome, &cabecalho, &dados, &tamanho) != 1) {
      unsigned long e = ERR_peek_last_error();
      ERR_clear_error();
      // A missing start line means there are no more blocks. Any other failure retries only if the
      // read used up some input, so a broken block is skipped without looping forever on input
      // that did not change.
      if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) break;
      size_t resta = BIO_ctrl_pending(bio.get());
      if (resta == 0 || resta == restava) break;
      continue;
    }
    blocos.push_back({nome, std::string(reinterpret_cast<char*>(dados), static_cast<size_t>(tamanho))});
    OPENSSL_free(nome);
    OPENSSL_free(cabecalho);
    OPENSSL_cleanse(dados, static_cast<size_t>(tamanho));  // pode ser uma chave
    OPENSSL_free(dados);
  }
  ERR_clear_error();
  return blocos;
}

}  // namespace estacao
