/*
 * Activates the station in four steps. It normalizes the activation code, generates an ECDSA P-256
 * key, builds a PKCS #10 request with the machine name, and sends it with the code to
 * AtivarEstacao. The returned certificate must carry the same public key before anything is
 * written. Then the credential is stored and the configuration is filled from the response and
 * saved when a path is given. recusada decides whether a failure is reported as a refusal by the
 * API or as failing to reach it.
 */
#include "estacao/identidade/ativacao.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>

#include "estacao/api/servicos.h"
#include "estacao/comum/texto.h"
#include "estacao/identidade/credencial.h"
#include "estacao/identidade/pem.h"
#include "plataforma/caminho.h"

namespace estacao {

namespace {

#ifdef _WIN32
// Sent as the sistema field of the request; chosen at compile time, so a Windows build always
// reports "windows".
constexpr const char* kSistema = "windows";
#else
constexpr const char* kSistema = "linux";
#endif

// Deleter for the unique_ptr in pedidoCertificado, so the request is freed on every return path.
struct LiberaReq {
  void operator()(X509_REQ* r) const { X509_REQ_free(r); }
};

// ECDSA P-256; o gerador do OpenSSL bebe da fonte segura do sistema.
Resultado<ChaveEVP> gerarChave() {
  // OpenSSL's one-call generator; a null result means generation failed, and the error is read
  // from the OpenSSL queue.
  EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!k) return Falha(ErroOpenSSL("gerar a chave ECDSA P-256"));
  return PossuirChave(k);
}

// PKCS #10 em DER: sujeito OU=estacao e CN=host (sem CN quando o nome falta), sem extensões,
// assinado com ECDSA e SHA-256.
Resultado<std::string> pedidoCertificado(EVP_PKEY* chave, const std::string& host) {
  std::unique_ptr<X509_REQ, LiberaReq> req(X509_REQ_new());
  if (!req) return Falha(ErroOpenSSL("criar o pedido de certificado"));
  X509_NAME* nome = X509_REQ_get_subject_name(req.get());
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
  // Version 0 is how PKCS #10 encodes its only version. The short-circuit skips the CN entry when
  // host is empty instead of adding an empty name. The key signs its own request with SHA-256.
  if (X509_REQ_set_version(req.get(), 0) != 1 ||
      X509_NAME_add_entry_by_txt(nome, "OU", MBSTRING_UTF8, u("estacao"), -1, -1, 0) != 1 ||
      (!host.empty() && X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, u(host), -1, -1, 0) != 1) ||
      X509_REQ_set_pubkey(req.get(), chave) != 1 || X509_REQ_sign(req.get(), chave, EVP_sha256()) <= 0)
    return Falha(ErroOpenSSL("criar o pedido de certificado"));
  // Two-pass encoding: the first call with a null pointer only returns the length, and the second
  // writes into the sized buffer and advances p.
  int n = i2d_X509_REQ(req.get(), nullptr);
  if (n <= 0) return Falha(ErroOpenSSL("codificar o pedido de certificado"));
  std::string der(static_cast<size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509_REQ(req.get(), &p);
  return der;
}

// A API só recusou quando respondeu com um erro do protocolo. Sem resposta (transporte,
// tempo esgotado, contexto encerrado: o erro traz a falha como causa) ou com unavailable e
// unknown, não se falou com ela.
bool recusada(const Erro& e) {
  // A Connect error with no causes and a code other than Unavailable or Unknown counts as refused.
  // The same code wrapping a transport failure does not.
  const ErroConnect* c = e.Como<ErroConnect>();
  return c && c->Causas().empty() && c->Codigo() != CodigoConnect::Unavailable &&
         c->Codigo() != CodigoConnect::Unknown;
}

// O CN do sujeito do certificado, ou vazio.
std::string nomeComum(X509* cert) {
  const X509_NAME* nome = X509_get_subject_name(cert);
  int i = -1, ultimo = -1;
  while ((i = X509_NAME_get_index_by_NID(nome, NID_commonName, i)) >= 0) ultimo = i;
  if (ultimo < 0) return "";
  unsigned char* utf8 = nullptr;
  // Converts whatever string type the entry holds to UTF-8; a negative n means failure and yields
  // an empty result.
  int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, ultimo)));
  std::string r = n > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)) : "";
  // Frees the buffer OpenSSL allocated for the conversion.
  OPENSSL_free(utf8);
  return r;
}

}  // namespace

Resultado<Config> Ativar(const Contexto& ctx, const OpcoesAtivacao& op) {
  // Surrounding blanks are removed and ASCII letters uppercased, so " ab-12 " becomes "AB-12".
  std::string codigo = MaiusculasASCII(Aparar(op.Codigo));
  if (codigo.empty())
    return Falha(NovoErro("informe o código de ativação (--codigo), que o portal mostra ao cadastrar a estação"));

  std::shared_ptr<const ClienteHTTP> http = op.HTTP;
  if (!http) {
    OpcoesHTTP oh;
    oh.TempoLimite = std::chrono::seconds(30);
    auto novo = NovoClienteHTTP(oh);
    if (!novo) return Falha(novo.error());
    http = *novo;
  }

  Config cfg = op.Cfg;
  if (cfg.DirDados.empty()) cfg.DirDados = DirDadosPadrao();
  // The API address given in this call wins over the one in the configuration; a trailing slash is
  // dropped first.
  std::string api = SemBarraFinal(op.APIURL);
  if (api.empty()) api = cfg.APIURL;
  if (api.empty()) return Falha(NovoErro("informe o endereço da API (--api)"));

  auto chave = gerarChave();
  if (!chave) return Falha(chave.error());
  // Without a machine name the request carries only OU and an empty nome_maquina.
  std::string host = plataforma::Atual().NomeMaquina().value_or("");
  auto csr = pedidoCertificado(chave->get(), host);
  if (!csr) return Falha(csr.error());

  pb::AtivarEstacaoRequest pedido;
  pedido.set_codigo_ativacao(codigo);
  pedido.set_csr(*csr);
  pedido.set_sistema(kSistema);
  pedido.set_versao_agente(op.Versao);
  pedido.set_nome_maquina(host);
  auto resposta = ClienteEstacaoService(http, api).AtivarEstacao(ctx, pedido);
  if (!resposta) {
    if (recusada(resposta.error()))
      return Falha(NovoErro("a API recusou a ativação: " + resposta.error().Como<ErroConnect>()->Mensagem()));
    return Falha(Envolver("não consegui falar com " + api, resposta.error()));
  }

  auto cert = primeiroCertificado(resposta->certificado_pem());
  if (!cert) return Falha(Envolver("a API devolveu um certificado inválido", cert.error()));
  EVP_PKEY* publica = X509_get0_pubkey(cert->get());
  // EVP_PKEY_eq returns 1 only when the keys match; 0 and negative results are both treated as a
  // mismatch.
  if (!publica || EVP_PKEY_get_base_id(publica) != EVP_PKEY_EC || EVP_PKEY_eq(publica, chave->get()) != 1)
    return Falha(NovoErro("o certificado devolvido não corresponde à chave gerada nesta estação"));

  // The credential is written before the configuration, so a failure in SalvarConfig leaves the
  // new credential files on disk.
  if (Erro e = gravarCredencial(cfg.dirCredencial(), resposta->certificado_pem(), resposta->ca_pem(), chave->get()))
    return Falha(e);

  cfg.APIURL = api;
  // An api_url sent back by the API replaces the address used for the activation.
  if (std::string dela = SemBarraFinal(resposta->api_url()); !dela.empty()) cfg.APIURL = dela;
  // When the response has no station code, the last CN of the certificate's subject is used.
  cfg.EstacaoCodigo = resposta->estacao_codigo().empty() ? nomeComum(cert->get()) : resposta->estacao_codigo();
  cfg.TenantID = resposta->tenant_id();
  cfg.UnidadeCodigo = resposta->unidade_codigo();
  if (!op.CaminhoConfig.empty())
    if (Erro e = SalvarConfig(op.CaminhoConfig, cfg)) return Falha(e);
  return cfg;
}

}  // namespace estacao
