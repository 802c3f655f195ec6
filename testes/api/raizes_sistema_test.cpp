// As raízes do repositório do sistema que a plataforma dá (as do ROOT no Windows; no Linux
// nenhuma) entram na confiança do cliente HTTP, somadas às do OpenSSL.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdlib>

#include "certificados.h"
#include "estacao/api/http.h"
#include "servidor.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao {
namespace {

// Sem raízes do OpenSSL: os caminhos padrão apontam uma pasta vazia enquanto o teste roda.
class SemRaizesDoOpenSSL {
 public:
  explicit SemRaizesDoOpenSSL(const std::string& pasta) {
    ::setenv("SSL_CERT_FILE", (pasta + "/nenhum.pem").c_str(), 1);
    ::setenv("SSL_CERT_DIR", pasta.c_str(), 1);
  }
  ~SemRaizesDoOpenSSL() {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
  }
};

Resultado<RespostaHTTP> Pegar(const std::string& url) {
  auto c = NovoClienteHTTP({});
  if (!c) return Falha(c.error());
  RequisicaoHTTP r;
  r.URL = url;
  return (*c)->Fazer(Contexto::Fundo(), r);
}

// Um certificado ilegível na lista não impede os outros; a lista vazia não confia em nada a mais.
TEST(ApiRaizesDoSistema, RaizesDaPlataformaSaoConfiaveis) {
  teste::Identidade ca = teste::NovaCA("CA do repositório do sistema");
  teste::Servidor s(teste::EmitirLocal(ca));
  s.S().Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
  s.Iniciar();
  teste::PastaTemporaria pasta;
  SemRaizesDoOpenSSL semRaizes(pasta.Dir());

  teste::PlataformaTeste plat;
  plat.certificadosRaiz = [] { return Resultado<std::vector<std::string>>(std::vector<std::string>{}); };
  EXPECT_FALSE(Pegar(s.URL() + "/ping"));

  unsigned char* der = nullptr;
  int n = i2d_X509(ca.Cert.get(), &der);
  ASSERT_GT(n, 0);
  std::string caDER(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  plat.certificadosRaiz = [&] {
    return Resultado<std::vector<std::string>>(std::vector<std::string>{"não é DER", caDER});
  };
  auto r = Pegar(s.URL() + "/ping");
  ASSERT_TRUE(r) << r.error().Texto();
  EXPECT_EQ(r->Corpo, "pong");
}

}  // namespace
}  // namespace estacao
