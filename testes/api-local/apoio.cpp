/*
 * Helpers for tests of the local API, all of which throw `std::runtime_error` when setup fails.
 * `NovoCSR` builds a CSR and its key, `ArquivoEscrito` writes a file and describes it, and
 * `Anuncio` turns those descriptions into a capture request. `APILocal` runs the server in its own
 * temporary folder. A test usually calls `Codigo`, then `Ativar` with a CSR's DER, then `Cliente`
 * with the returned certificate and the CSR's key. `NovaEstacao` does those steps at once.
 * `Ativar` returns a `Resultado` instead of throwing, so rejections can be checked.
 */
#include "apoio.h"

#include <openssl/x509v3.h>

#include "api-local/certificados.h"

#include <stdexcept>

namespace apilocal::teste {

CSR NovoCSR(const std::string& cn, bool campoExtra) {
  CSR c;
  // The shared_ptr frees the key with `EVP_PKEY_free` when the last copy goes.
  c.Chave.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  X509_REQ* r = X509_REQ_new();
  X509_NAME* n = X509_REQ_get_subject_name(r);
  // With `campoExtra` the subject has three entries, O before OU and CN.
  if (campoExtra)
    X509_NAME_add_entry_by_NID(n, NID_organizationName, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("x"), -1,
                               -1, 0);
  X509_NAME_add_entry_by_NID(n, NID_organizationalUnitName, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("estacao"), -1, -1, 0);
  X509_NAME_add_entry_by_NID(n, NID_commonName, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                             -1, 0);
  X509_REQ_set_pubkey(r, c.Chave.get());
  if (X509_REQ_sign(r, c.Chave.get(), EVP_sha256()) == 0) throw std::runtime_error("X509_REQ_sign");
  unsigned char* der = nullptr;
  // `i2d_X509_REQ` allocates the buffer because `der` starts null; it is copied, then freed.
  int len = i2d_X509_REQ(r, &der);
  c.DER.assign(reinterpret_cast<char*>(der), len);
  OPENSSL_free(der);
  X509_REQ_free(r);
  BIO* b = BIO_new(BIO_s_mem());
  // The key is written without a cipher; the memory BIO's bytes are copied before `BIO_free`.
  PEM_write_bio_PrivateKey(b, c.Chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* p = nullptr;
  long k = BIO_get_mem_data(b, &p);
  c.ChavePEM.assign(p, k);
  BIO_free(b);
  return c;
}

estacao::ArquivoEnvio ArquivoEscrito(const std::string& pasta, const std::string& nome, const std::string& conteudo,
                                     int32_t ordem) {
  estacao::ArquivoEnvio a;
  a.Nome = nome;
  a.Caminho = pasta + "/" + nome;
  a.Formato = "pdf";
  a.Tamanho = static_cast<int64_t>(conteudo.size());
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // For SHA-256, `n` comes back as 32.
  EVP_Digest(conteudo.data(), conteudo.size(), md, &n, EVP_sha256(), nullptr);
  a.SHA256 = Hex(md, n);
  a.Ordem = ordem;
  Escrever(a.Caminho, conteudo);
  return a;
}

pb::IniciarCapturaRequest Anuncio(const std::string& chave, const std::vector<estacao::ArquivoEnvio>& arquivos,
                                  const std::string& item) {
  pb::IniciarCapturaRequest r;
  r.set_item_codigo(item);
  r.set_codigo_lido_de("nome");
  r.set_chave_idempotencia(chave);
  // Arrival order in the request follows the vector; `ordem` is copied as given.
  for (const auto& a : arquivos) {
    auto* x = r.add_arquivos();
    x->set_nome(a.Nome);
    x->set_formato(a.Formato);
    x->set_tamanho(a.Tamanho);
    x->set_hash_sha256(a.SHA256);
    x->set_ordem(a.Ordem);
  }
  return r;
}

APILocal::APILocal(const std::string& ajustesConfig) {
  // The adjustments are merged into the default JSON with `update` and written before the server
  // starts.
  if (!ajustesConfig.empty()) {
    auto j = estacao::LerJSON(ConfigPadraoJSON());
    auto a = estacao::LerJSON(ajustesConfig);
    if (!j || !a) throw std::runtime_error("config de teste");
    j->update(*a);
    Escrever(Pasta() + "/config.json", j->dump());
  }
  subir();
}

void APILocal::Reiniciar() {
  // The old server is destroyed before the new one starts in the same folder.
  s_.reset();
  subir();
}

void APILocal::subir() {
  OpcoesServidor op;
  op.Pasta = Pasta();
  // Port 0 on each makes the system choose free ports, so a restart lands on new ones.
  op.PortaAPI = op.PortaArmazenamento = op.PortaPagina = 0;
  auto s = Servidor::Iniciar(op);
  if (!s) throw std::runtime_error("a API local não subiu: " + s.error().Texto());
  s_ = std::move(*s);
}

void APILocal::Ajustar(const estacao::Json& campos) {
  // The file is read again each call, so successive adjustments add up.
  auto j = estacao::LerJSON(Ler(Pasta() + "/config.json"));
  if (!j) throw std::runtime_error("config.json");
  j->update(campos);
  Escrever(Pasta() + "/config.json", j->dump());
}

std::string APILocal::Codigo() {
  // The code is minted directly in the server's state, not through the API.
  auto c = s_->N().estado->NovoCodigo();
  if (!c) throw std::runtime_error(c.error().Texto());
  return *c;
}

estacao::Resultado<pb::AtivarEstacaoResponse> APILocal::Ativar(const std::string& codigo, const std::string& csrDER,
                                                               const std::string& nomeMaquina) {
  estacao::OpcoesHTTP op;
  // Only the folder's CA is trusted, and no client certificate is sent.
  op.CAsPEM = CA();
  auto http = estacao::NovoClienteHTTP(op);
  if (!http) return estacao::Falha(http.error());
  estacao::ClienteEstacaoService cli(*http, s_->URLAPI());
  pb::AtivarEstacaoRequest req;
  req.set_codigo_ativacao(codigo);
  req.set_csr(csrDER);
  // The system and agent version are fixed values, whatever the host.
  req.set_sistema("linux");
  req.set_versao_agente("0.1.0");
  req.set_nome_maquina(nomeMaquina);
  return cli.AtivarEstacao(estacao::Contexto::Fundo(), req);
}

APILocal::EstacaoAtivada APILocal::NovaEstacao() {
  CSR csr = NovoCSR("maquina-teste");
  auto r = Ativar(Codigo(), csr.DER);
  if (!r) throw std::runtime_error("ativação: " + r.error().Texto());
  return {r->estacao_codigo(), r->certificado_pem(), csr.ChavePEM};
}

std::unique_ptr<estacao::ClienteAPI> APILocal::Cliente(const std::string& certPEM, const std::string& chavePEM) {
  estacao::OpcoesHTTP op;
  op.CAsPEM = CA();
  op.CertificadoPEM = certPEM;
  op.ChavePEM = chavePEM;
  op.TempoLimite = std::chrono::seconds(30);
  auto http = estacao::NovoClienteHTTP(op);
  if (!http) throw std::runtime_error(http.error().Texto());
  return estacao::NovoClienteAPI(s_->URLAPI(), *http);
}

}  // namespace apilocal::teste
