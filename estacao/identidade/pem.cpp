#include "estacao/identidade/pem.h"

#include <openssl/err.h>
#include <openssl/pem.h>

namespace estacao {

namespace {
struct LiberaBIO {
  void operator()(BIO* b) const { BIO_free(b); }
};
using BIOPtr = std::unique_ptr<BIO, LiberaBIO>;
}  // namespace

Erro ErroOpenSSL(const std::string& operacao) {
  unsigned long e = ERR_peek_last_error();
  ERR_clear_error();
  if (e == 0) return NovoErro(operacao + ": falha do OpenSSL");
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return NovoErro(operacao + ": " + buf);
}

std::vector<BlocoPEM> BlocosPEM(const std::string& texto) {
  std::vector<BlocoPEM> blocos;
  BIOPtr bio(BIO_new_mem_buf(texto.data(), static_cast<int>(texto.size())));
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

Resultado<std::string> CodificarPEM(const std::string& tipo, const std::string& dados) {
  BIOPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio(bio.get(), tipo.c_str(), "", reinterpret_cast<const unsigned char*>(dados.data()),
                            static_cast<long>(dados.size())) <= 0)
    return Falha(ErroOpenSSL("codificar PEM"));
  char* p = nullptr;
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

Resultado<CertX509> LerCertificadoDER(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!x) return Falha(ErroOpenSSL("x509"));
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    X509_free(x);
    return Falha(NovoErro("x509: trailing data"));
  }
  return PossuirCertificado(x);
}

}  // namespace estacao
