/*
 * Stores and loads the station's credential in the credential folder: the certificate PEM, an
 * optional CA PEM, and the private key sealed by protegerChave. gravarCredencial creates and
 * restricts the folder, then writes each file atomically with mode 0600. CarregarCredencial
 * reverses this, wiping the unsealed DER once it is parsed. Credencial::ClienteHTTP turns the
 * loaded parts back into PEM for an HTTP client that presents the certificate.
 */
#include "estacao/identidade/credencial.h"

#include <openssl/crypto.h>
#include <openssl/pem.h>

#include "estacao/arquivos/arquivos.h"
#include "estacao/identidade/chave.h"
#include "estacao/identidade/pem.h"
#include "plataforma/caminho.h"

namespace estacao {

namespace {

// Certificados e chave em PEM têm poucos KiB.
constexpr size_t kLimiteArquivoCredencial = 1 << 20;

std::string caminhoEm(const Config& cfg, const char* nome) { return plataforma::Juntar(cfg.dirCredencial(), nome); }

// A chave em PEM (PKCS #8), só em memória, para a camada HTTP.
Resultado<std::string> chaveEmPEM(EVP_PKEY* k) {
  // The secure-memory BIO keeps the PEM of the key out of the ordinary heap. A null cipher writes
  // it unencrypted.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_secmem()), BIO_free);
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), k, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return Falha(ErroOpenSSL("codificar a chave privada"));
  char* p = nullptr;
  // BIO_get_mem_data points into the BIO's own buffer, so the text is copied into the string
  // before the BIO is freed.
  long n = BIO_get_mem_data(bio.get(), &p);
  return std::string(p, static_cast<size_t>(n));
}

// Concatenates one CERTIFICATE block per DER in order; an empty list gives an empty string.
Resultado<std::string> certificadosEmPEM(const std::vector<std::string>& ders) {
  std::string pem;
  for (const std::string& der : ders) {
    auto b = CodificarPEM("CERTIFICATE", der);
    if (!b) return b;
    pem += *b;
  }
  return pem;
}

// SEC 1 (RFC 5915) da chave EC.
Resultado<std::string> codificarSEC1(EVP_PKEY* k) {
  int n = i2d_PrivateKey(k, nullptr);
  if (n <= 0) return Falha(ErroOpenSSL("codificar a chave privada"));
  std::string der(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  // The second pass must write exactly the length the first pass reported.
  if (i2d_PrivateKey(k, &p) != n) return Falha(ErroOpenSSL("codificar a chave privada"));
  return der;
}

Resultado<ChaveEVP> lerSEC1(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  // With EVP_PKEY_EC the input is read as an SEC 1 EC private key.
  EVP_PKEY* k = d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der.size()));
  if (!k) return Falha(ErroOpenSSL("x509: failed to parse EC private key"));
  return PossuirChave(k);
}

}  // namespace

// A replaceable std::function; gravarCredencial always restricts the folder through it.
std::function<Erro(const std::string& pasta)> restringirPastaCredencial = restringirPasta;

// Only the certificate file's presence counts; the key file is not checked.
bool Ativada(const Config& cfg) { return plataforma::Atual().Stat(caminhoEm(cfg, kArquivoCertificado)).has_value(); }

Erro ApagarCredencial(const Config& cfg) {
  auto& p = plataforma::Atual();
  std::vector<Erro> erros;
  // A chave primeiro: se o certificado ficar sozinho, a estação segue "ativada" mas não
  // consegue se apresentar, o que é o lado seguro de uma revogação pela metade.
  for (const char* nome : {kArquivoChave, kArquivoCertificado}) {
    Erro e = p.Remover(caminhoEm(cfg, nome));
    // A missing file is not an error, so deleting twice succeeds. Other errors are collected and
    // both removals are still attempted.
    if (e && !e.Eh(plataforma::ErrNaoExiste)) erros.push_back(e);
  }
  return Juntar(erros);
}

Resultado<CertX509> primeiroCertificado(const std::string& pem) {
  for (const BlocoPEM& b : BlocosPEM(pem))
    if (b.Tipo == "CERTIFICATE") return LerCertificadoDER(b.Dados);
  return Falha(NovoErro("nenhum CERTIFICATE no PEM"));
}

Erro gravarCredencial(const std::string& pasta, const std::string& certPEM, const std::string& caPEM,
                      EVP_PKEY* chave) {
  // The key is encoded and sealed before any file is written, so a failure there writes nothing
  // into the folder.
  if (Erro e = plataforma::Atual().CriarPastas(pasta, 0700)) return e;
  if (Erro e = restringirPastaCredencial(pasta))
    return Envolver("não consegui restringir o acesso à pasta da credencial", e);
  auto der = codificarSEC1(chave);
  if (!der) return der.error();
  auto selada = protegerChave(*der);
  // The plaintext DER is wiped right after sealing, whether sealing succeeded or not.
  OPENSSL_cleanse(der->data(), der->size());
  if (!selada) return Envolver("não consegui proteger a chave privada", selada.error());

  if (Erro e = gravarAtomico(plataforma::Juntar(pasta, kArquivoCertificado), certPEM, 0600)) return e;
  // With no CA text the CA file is not written.
  if (!caPEM.empty())
    if (Erro e = gravarAtomico(plataforma::Juntar(pasta, kArquivoCA), caPEM, 0600)) return e;
  return gravarAtomico(plataforma::Juntar(pasta, kArquivoChave), *selada, 0600);
}

Resultado<Credencial> CarregarCredencial(const Config& cfg) {
  auto& p = plataforma::Atual();
  auto crt = p.LerArquivo(caminhoEm(cfg, kArquivoCertificado), kLimiteArquivoCredencial);
  // A missing certificate is reported as a station not yet activated.
  if (!crt) return Falha(Envolver("estação não ativada (rode `quelvo-estacao ativar`)", crt.error()));
  auto arquivoChave = p.LerArquivo(caminhoEm(cfg, kArquivoChave), kLimiteArquivoCredencial);
  if (!arquivoChave) return Falha(arquivoChave.error());
  auto der = abrirChave(*arquivoChave);
  if (!der) return Falha(Envolver("não consegui abrir a chave privada (ela só abre nesta máquina)", der.error()));
  auto chave = lerSEC1(*der);
  // The unsealed DER is wiped as soon as it is parsed, before the parse result is checked.
  OPENSSL_cleanse(der->data(), der->size());
  if (!chave) return Falha(chave.error());
  auto cert = primeiroCertificado(*crt);
  if (!cert) return Falha(cert.error());

  Credencial c;
  c.Certificado = *cert;
  c.TLS.Chave = *chave;
  c.TLS.Folha = *cert;
  // The chain holds every CERTIFICATE in the certificate file in file order, so the leaf is first.
  for (BlocoPEM& b : BlocosPEM(*crt))
    if (b.Tipo == "CERTIFICATE") c.TLS.CadeiaDER.push_back(std::move(b.Dados));
  // ca.crt ausente ou ilegível não impede: ficam só as raízes do sistema.
  if (auto ca = p.LerArquivo(caminhoEm(cfg, kArquivoCA), kLimiteArquivoCredencial))
    for (BlocoPEM& b : BlocosPEM(*ca))
      if (b.Tipo == "CERTIFICATE") c.CAs.push_back(std::move(b.Dados));
  return c;
}

// Rebuilds PEM text from the stored DER chain, the CAs and the key, then creates the client with
// the given per-request time limit.
Resultado<std::shared_ptr<ClienteHTTP>> Credencial::ClienteHTTP(std::chrono::nanoseconds tempoLimite) const {
  OpcoesHTTP op;
  op.TempoLimite = tempoLimite;
  auto cadeia = certificadosEmPEM(TLS.CadeiaDER);
  if (!cadeia) return Falha(cadeia.error());
  auto cas = certificadosEmPEM(CAs);
  if (!cas) return Falha(cas.error());
  auto chave = chaveEmPEM(TLS.Chave.get());
  if (!chave) return Falha(chave.error());
  op.CertificadoPEM = std::move(*cadeia);
  op.CAsPEM = std::move(*cas);
  op.ChavePEM = std::move(*chave);
  auto cliente = NovoClienteHTTP(op);
  // The key's PEM copy in the options is wiped once the client has been built, even if building
  // failed.
  OPENSSL_cleanse(op.ChavePEM.data(), op.ChavePEM.size());
  return cliente;
}

}  // namespace estacao
