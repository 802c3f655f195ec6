#include "certificados.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include "estacao/arquivos/arquivos.h"
#include "plataforma/plataforma.h"

namespace apilocal {

namespace {

// Deleters that let unique_ptr free OpenSSL objects on every return path.
struct LiberaBIO {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct LiberaReq {
  void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};
struct LiberaNome {
  void operator()(X509_NAME* n) const { X509_NAME_free(n); }
};
using PtrBIO = std::unique_ptr<BIO, LiberaBIO>;

// Upper bound, 1 MiB, on a PEM file read from disk.
constexpr size_t kMaiorPEM = 1 << 20;

// Takes the oldest queued OpenSSL error and then clears the queue, so a later failure does not
// report an old error. Gives "msg: <OpenSSL text>", or msg alone when the queue is empty.
Erro erroSSL(const std::string& msg) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return estacao::NovoErro(msg);
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return estacao::NovoErro(msg + ": " + buf);
}

// Copies the contents of a memory BIO; a zero or negative length gives an empty string.
std::string lerBIO(BIO* b) {
  char* p = nullptr;
  long n = BIO_get_mem_data(b, &p);
  return std::string(p, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string pemDe(X509* x) {
  PtrBIO b(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b.get(), x);
  return lerBIO(b.get());
}

std::string pemDaChave(EVP_PKEY* k) {
  PtrBIO b(BIO_new(BIO_s_mem()));
  // No cipher or passphrase, so the key is written as plain PEM; gravarPar gives the file mode
  // 0600.
  PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  return lerBIO(b.get());
}

// A new EC key on the P-256 curve, or null on failure, which the callers check.
PtrChave novaChave() { return PtrChave(EVP_EC_gen("P-256")); }

// The caller owns the returned name and frees it with LiberaNome. The OU is added only when it is
// not empty.
X509_NAME* nome(const std::string& ou, const std::string& cn) {
  X509_NAME* n = X509_NAME_new();
  if (!ou.empty())
    X509_NAME_add_entry_by_NID(n, NID_organizationalUnitName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(ou.data()), static_cast<int>(ou.size()), -1, 0);
  X509_NAME_add_entry_by_NID(n, NID_commonName, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.data()),
                             static_cast<int>(cn.size()), -1, 0);
  return n;
}

// The context names the issuer and subject so that values such as "hash" and "keyid" can be
// resolved; X509_add_ext keeps its own copy, so e is freed whether the add worked or not.
bool extensao(X509* x, X509* emissor, int nid, const char* valor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, emissor, x, nullptr, nullptr, 0);
  X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
  if (!e) return false;
  bool ok = X509_add_ext(x, e, -1) == 1;
  X509_EXTENSION_free(e);
  return ok;
}

// The inputs emitir needs for one certificate; it does not own the name or the key.
struct Pedido {
  // X509_set_subject_name copies it, so the caller keeps ownership.
  X509_NAME* assunto;  // copiado
  EVP_PKEY* chavePublica;
  // Validity in days from now; for example, 365 gives notAfter 31,536,000 seconds ahead.
  long dias;
  // Pairs of extension NID and OpenSSL configuration text, added in this order.
  std::vector<std::pair<int, const char*>> extensoes;
};

// Emite um certificado; sem emissor, autoassinado com chaveEmissor.
Resultado<PtrX509> emitir(const Pedido& p, X509* emissor, EVP_PKEY* chaveEmissor) {
  // The serial number is 16 random bytes.
  PtrX509 x(X509_new());
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return estacao::Falha(erroSSL("sorteio do número de série"));
  // Clearing the top bit keeps the DER integer positive, which the serial number requires.
  serial[0] &= 0x7f;  // positivo
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // Version value 2 means X.509 v3, which the extensions require. notBefore is set one hour back
  // so that a peer whose clock runs a little behind still accepts the certificate.
  bool ok = X509_set_version(x.get(), 2) == 1 && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get())) &&
            X509_set_subject_name(x.get(), p.assunto) == 1 &&
            X509_set_issuer_name(x.get(), emissor ? X509_get_subject_name(emissor) : p.assunto) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600) &&
            X509_gmtime_adj(X509_getm_notAfter(x.get()), p.dias * 86400L) &&
            X509_set_pubkey(x.get(), p.chavePublica) == 1;
  BN_free(bn);
  if (!ok) return estacao::Falha(erroSSL("montar o certificado"));
  // Extensions come after the public key is set, because subjectKeyIdentifier "hash" is computed
  // from it. A self-signed certificate uses itself as its issuer.
  for (auto [nid, valor] : p.extensoes)
    if (!extensao(x.get(), emissor ? emissor : x.get(), nid, valor))
      return estacao::Falha(erroSSL(fmt::format("extensão {} do certificado", OBJ_nid2sn(nid))));
  if (X509_sign(x.get(), chaveEmissor, EVP_sha256()) == 0) return estacao::Falha(erroSSL("assinar o certificado"));
  return x;
}

// A missing file becomes an empty string so lerPar can tell an absent file from a present one;
// other errors pass through.
Resultado<std::string> lerSeExiste(const std::string& caminho) {
  auto r = plataforma::Atual().LerArquivo(caminho, kMaiorPEM);
  if (!r && r.error().Eh(plataforma::ErrNaoExiste)) return std::string();
  return r;
}

PtrChave lerChavePEM(const std::string& pem) {
  PtrBIO b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return PtrChave(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
}

// Grava certificado (0644) e chave (0600); a chave primeiro, para nunca haver um
// certificado na pasta sem a sua chave.
Erro gravarPar(const std::string& pasta, const std::string& base, const Par& par) {
  if (Erro e = estacao::gravarAtomico(pasta + "/" + base + ".key", pemDaChave(par.Chave.get()), 0600)) return e;
  return estacao::gravarAtomico(pasta + "/" + base + ".crt", par.CertPEM, 0644);
}

// faltam is set only when both files are absent. One file without the other, an unreadable file,
// or a key that does not match the certificate is an error, and the caller does not regenerate.
Resultado<Par> lerPar(const std::string& pasta, const std::string& base, bool& faltam) {
  auto cert = lerSeExiste(pasta + "/" + base + ".crt");
  if (!cert) return estacao::Falha(cert.error());
  auto chave = lerSeExiste(pasta + "/" + base + ".key");
  if (!chave) return estacao::Falha(chave.error());
  faltam = cert->empty() && chave->empty();
  if (faltam) return Par{};
  if (cert->empty() || chave->empty())
    return estacao::Falha(estacao::NovoErro(fmt::format("{0}.crt e {0}.key em {1} têm de existir juntos", base, pasta)));
  Par p{LerCertificadoPEM(*cert), lerChavePEM(*chave), *cert};
  if (!p.Cert || !p.Chave) return estacao::Falha(erroSSL(fmt::format("{}.crt ou {}.key ilegível em {}", base, base, pasta)));
  if (X509_check_private_key(p.Cert.get(), p.Chave.get()) != 1)
    return estacao::Falha(estacao::NovoErro(fmt::format("{0}.key não é a chave de {0}.crt em {1}", base, pasta)));
  return p;
}

}  // namespace

// Returns null when the text holds no readable PEM certificate.
PtrX509 LerCertificadoPEM(const std::string& pem) {
  PtrBIO b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  return PtrX509(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
}

// Two lowercase digits per byte: {0x0a, 0xff} gives "0aff".
std::string Hex(const unsigned char* dados, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += fmt::format("{:02x}", dados[i]);
  return s;
}

// SHA-256 fingerprint of the certificate as lowercase hex.
std::string Impressao(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert, EVP_sha256(), md, &n);
  return Hex(md, n);
}

Resultado<Par> CarregarOuCriarCA(const std::string& pasta) {
  bool faltam = false;
  auto lido = lerPar(pasta, "ca", faltam);
  // The existing pair, or the load error, is returned as is; a new CA is created only when both
  // files are missing.
  if (!lido || !faltam) return lido;
  Par ca;
  ca.Chave = novaChave();
  if (!ca.Chave) return estacao::Falha(erroSSL("gerar a chave da CA"));
  std::unique_ptr<X509_NAME, LiberaNome> assunto(nome("", "Quelvo API local CA"));
  // Self-signed for 3650 days, marked critical as a CA that can sign certificates and CRLs.
  auto x = emitir({assunto.get(), ca.Chave.get(), 3650,
                   {{NID_basic_constraints, "critical,CA:TRUE"},
                    {NID_key_usage, "critical,keyCertSign,cRLSign"},
                    {NID_subject_key_identifier, "hash"}}},
                  nullptr, ca.Chave.get());
  if (!x) return estacao::Falha(x.error());
  ca.Cert = std::move(*x);
  ca.CertPEM = pemDe(ca.Cert.get());
  if (Erro e = gravarPar(pasta, "ca", ca)) return estacao::Falha(e);
  return ca;
}

Resultado<Par> CarregarOuCriarServidor(const std::string& pasta, const Par& ca) {
  bool faltam = false;
  auto lido = lerPar(pasta, "servidor", faltam);
  if (!lido) return lido;
  // An existing pair is reused only if its signature verifies against this CA's key. After a new
  // CA is made, the old server certificate fails the check and is issued again, overwriting the
  // files.
  if (!faltam && X509_verify(lido->Cert.get(), X509_get0_pubkey(ca.Cert.get())) == 1) return lido;
  // Clears the error queued by a failed verification so it does not appear in a later erroSSL
  // message.
  ERR_clear_error();
  Par s;
  s.Chave = novaChave();
  if (!s.Chave) return estacao::Falha(erroSSL("gerar a chave do servidor"));
  std::unique_ptr<X509_NAME, LiberaNome> assunto(nome("", "localhost"));
  auto x = emitir({assunto.get(), s.Chave.get(), 825,
                   {{NID_basic_constraints, "critical,CA:FALSE"},
                    {NID_key_usage, "critical,digitalSignature"},
                    {NID_ext_key_usage, "serverAuth"},
                    {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"}}},
                  ca.Cert.get(), ca.Chave.get());
  if (!x) return estacao::Falha(x.error());
  s.Cert = std::move(*x);
  s.CertPEM = pemDe(s.Cert.get());
  if (Erro e = gravarPar(pasta, "servidor", s)) return estacao::Falha(e);
  return s;
}

Resultado<std::string> AssinarCSR(const Par& ca, const std::string& csrDER, const std::string& nomeMaquina,
                                  const std::string& codigoEstacao) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(csrDER.data());
  // The parse must consume the whole input; trailing bytes after the DER request are refused.
  std::unique_ptr<X509_REQ, LiberaReq> req(d2i_X509_REQ(nullptr, &p, static_cast<long>(csrDER.size())));
  if (!req || p != reinterpret_cast<const unsigned char*>(csrDER.data()) + csrDER.size()) {
    ERR_clear_error();
    return estacao::Falha(estacao::NovoErro("o pedido de certificado (csr) não é um PKCS #10 em DER"));
  }
  EVP_PKEY* chave = X509_REQ_get0_pubkey(req.get());
  // The request must be signed by the key it carries.
  if (!chave || X509_REQ_verify(req.get(), chave) != 1) {
    ERR_clear_error();
    return estacao::Falha(estacao::NovoErro("a assinatura do pedido de certificado (csr) não confere"));
  }
  char curva[64] = {};
  size_t n = 0;
  // Only an EC key whose group is "prime256v1", the OpenSSL name for P-256, is accepted.
  if (EVP_PKEY_get_base_id(chave) != EVP_PKEY_EC ||
      EVP_PKEY_get_utf8_string_param(chave, "group", curva, sizeof curva, &n) != 1 ||
      std::string(curva) != "prime256v1") {
    ERR_clear_error();
    return estacao::Falha(estacao::NovoErro("a chave do pedido de certificado tem de ser ECDSA P-256"));
  }
  // O assunto: exatamente OU=estacao e CN=nome da máquina, em qualquer ordem.
  X509_NAME* assunto = X509_REQ_get_subject_name(req.get());
  // A second OU=estacao or a second CN, an OU with another value, or any other attribute sets
  // outros. For example, OU=estacao, CN=pc1, O=x is refused.
  bool temOU = false, temCN = false, outros = false;
  std::string cn;
  for (int i = 0; i < X509_NAME_entry_count(assunto); ++i) {
    X509_NAME_ENTRY* e = X509_NAME_get_entry(assunto, i);
    int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
    ASN1_STRING* v = X509_NAME_ENTRY_get_data(e);
    std::string valor(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v)), ASN1_STRING_length(v));
    if (nid == NID_organizationalUnitName && !temOU && valor == "estacao")
      temOU = true;
    else if (nid == NID_commonName && !temCN) {
      temCN = true;
      cn = valor;
    } else
      outros = true;
  }
  if (!temOU || !temCN || outros)
    return estacao::Falha(estacao::NovoErro("o assunto do pedido de certificado tem de ser só OU=estacao e CN=<nome da máquina>"));
  // The CN must match the machine name the caller passed exactly.
  if (cn != nomeMaquina)
    return estacao::Falha(estacao::NovoErro(
        fmt::format("o CN do pedido de certificado ({}) não é o nome da máquina informado ({})", cn, nomeMaquina)));

  // The issued subject uses the station code as CN instead of the CSR's machine name, under
  // OU=estacao.
  std::unique_ptr<X509_NAME, LiberaNome> sujeito(nome("estacao", codigoEstacao));
  // Signed by the CA for 365 days with the CSR's public key, for TLS client use;
  // authorityKeyIdentifier points to the CA key.
  auto x = emitir({sujeito.get(), chave, 365,
                   {{NID_basic_constraints, "critical,CA:FALSE"},
                    {NID_key_usage, "critical,digitalSignature"},
                    {NID_ext_key_usage, "clientAuth"},
                    {NID_authority_key_identifier, "keyid"}}},
                  ca.Cert.get(), ca.Chave.get());
  if (!x) return estacao::Falha(x.error());
  return pemDe(x->get());
}

}  // namespace apilocal
