/*
 * Issues and checks the pre-signed upload addresses for capture files, and serves the PUT that
 * receives them. AssinarUpload builds an address whose signature is an HMAC-SHA256, under the
 * secret from CarregarOuCriarSegredo, over the capture id, the file index and the expiry. The PUT
 * handler checks that signature first through ConferirUpload. It then holds the capture's lock
 * from Capturas::Travar while it finds the capture, opens a Recebimento, streams the body into it
 * and confirms it. Every refusal goes through one responder that consumes the remaining body
 * before setting the status.
 */
#include "armazenamento.h"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <charconv>

#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/texto.h"
#include "certificados.h"
#include "nucleo.h"
#include "plataforma/plataforma.h"
#include "rpc.h"

namespace apilocal {

namespace {

// The signed message is the method, id, index and expiry joined by newlines, so changing any one
// of them in the address changes the signature. Returns the digest as lowercase hex.
std::string hmac(const std::string& segredo, const std::string& id, const std::string& indice,
                 const std::string& expira) {
  // Signing and checking both call this with the index and expiry as decimal text, so
  // AssinarUpload must format them exactly as they later appear in the query string.
  std::string msg = "PUT\n" + id + "\n" + indice + "\n" + expira;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), segredo.data(), static_cast<int>(segredo.size()),
       reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), md, &n);
  return Hex(md, n);
}

// Seconds since the Unix epoch from the platform's UTC clock, compared against the signed expiry.
int64_t agoraUnix() {
  return std::chrono::duration_cast<std::chrono::seconds>(plataforma::Atual().RelogioUTC().time_since_epoch()).count();
}

}  // namespace

// Returns the stored secret, or on first run creates 32 random bytes, stores them as 64 hex
// characters plus a newline with mode 0600, and returns the hex.
estacao::Resultado<std::string> CarregarOuCriarSegredo(const std::string& pasta) {
  std::string caminho = pasta + "/segredo-armazenamento";
  // Reads at most 4096 bytes; the trailing newline written below is removed by Aparar on the next
  // load.
  auto lido = plataforma::Atual().LerArquivo(caminho, 4096);
  if (lido) {
    std::string s(estacao::Aparar(*lido));
    // A file holding fewer than 32 characters after trimming is rejected, not replaced.
    if (s.size() < 32) return estacao::Falha(estacao::NovoErro(caminho + ": segredo curto demais"));
    return s;
  }
  // Only a missing file leads to creating a new secret; any other read error is returned
  // unchanged.
  if (!lido.error().Eh(plataforma::ErrNaoExiste)) return estacao::Falha(lido.error());
  unsigned char b[32];
  if (estacao::Erro e = plataforma::Atual().BytesAleatorios(b, sizeof b)) return estacao::Falha(e);
  std::string s = Hex(b, sizeof b);
  if (estacao::Erro e = estacao::gravarAtomico(caminho, s + "\n", 0600)) return estacao::Falha(e);
  return s;
}

// Example: base "B", id "CAP-X", indice 2, expira 100 gives
// "B/armazenamento/CAP-X/2?expira=100&assinatura=<64 hex>".
std::string AssinarUpload(const std::string& segredo, const std::string& base, const std::string& id, size_t indice,
                          int64_t expira) {
  std::string i = std::to_string(indice), e = std::to_string(expira);
  return fmt::format("{}/armazenamento/{}/{}?expira={}&assinatura={}", base, id, i, e, hmac(segredo, id, i, e));
}

// The signature is checked before the expiry is parsed. The expiry is part of the signed text, so
// an edited expira fails as Invalido rather than Vencido.
Validade ConferirUpload(const std::string& segredo, const std::string& id, const std::string& indice,
                        const std::string& expira, const std::string& assinatura, int64_t agora) {
  std::string certa = hmac(segredo, id, indice, expira);
  // CRYPTO_memcmp takes the same time wherever the strings differ; the length check is needed
  // first because it compares a fixed count of bytes.
  if (assinatura.size() != certa.size() || CRYPTO_memcmp(assinatura.data(), certa.data(), certa.size()) != 0)
    return Validade::Invalido;
  int64_t quando = 0;
  // The whole string must parse as an integer: "100x" or an empty value becomes Invalido.
  auto [p, ec] = std::from_chars(expira.data(), expira.data() + expira.size(), quando);
  if (ec != std::errc() || p != expira.data() + expira.size()) return Validade::Invalido;
  // The address expires only when now is strictly past the expiry: with expira 100, agora 100 is
  // still Valido and agora 101 is Vencido.
  return agora > quando ? Validade::Vencido : Validade::Valido;
}

void RegistrarArmazenamento(httplib::Server& s, Nucleo& n) {
  // The id pattern admits the uppercase ids that Capturas::IdPara produces, and the index is
  // limited to six digits, so std::stoul below cannot overflow. The lambda keeps n by reference,
  // so the Nucleo must outlive the server.
  s.Put(R"(/armazenamento/([A-Z0-9-]+)/(\d{1,6}))", [&n](const httplib::Request& req, httplib::Response& res,
                                                        const httplib::ContentReader& leitor) {
    const std::string id = req.matches[1], indice = req.matches[2];
    // Every early refusal drains the request body before it sets the status and the text.
    const auto responder = [&](int status, const std::string& texto) {
      (void)Descartar(req, leitor);  // a resposta já está decidida
      res.status = status;
      res.set_content(texto + "\n", "text/plain; charset=utf-8");
    };
    switch (ConferirUpload(n.segredoUpload, id, indice, req.get_param_value("expira"),
                           req.get_param_value("assinatura"), agoraUnix())) {
      case Validade::Invalido:
        return responder(403, "assinatura do endereço de upload inválida");
      case Validade::Vencido:
        // Only expired addresses are logged; a bad signature is refused silently.
        n.Registrar(fmt::format("upload recusado: endereço vencido ({} arquivo {})", id, indice));
        return responder(403, "o endereço de upload venceu; peça outro");
      case Validade::Valido:
        break;
    }
    // A captura é achada pelo anúncio; o dono já foi provado pela assinatura.
    auto trava = n.capturas->Travar(id);
    // The lock from Travar lives until the handler returns, so it covers the body upload and the
    // rename. The station is taken from anuncio.json because the upload request carries none.
    auto anuncio = plataforma::Atual().LerArquivo(n.capturas->Pasta() + "/" + id + "/anuncio.json", 16 << 20);
    auto j = anuncio ? estacao::LerJSON(*anuncio) : estacao::Resultado<estacao::Json>(estacao::Falha(anuncio.error()));
    if (!j) return responder(404, "captura desconhecida");
    auto c = n.capturas->Achar(j->value("estacao", ""), id);
    if (!c) return responder(404, c.error().Mensagem);
    // A finished capture answers 200 without writing, so a retried upload cannot replace a file
    // that has already been verified.
    if (c->Concluida) return responder(200, "captura já concluída; nada mudou");
    // An index beyond the announced files becomes 400. The Recebimento owns a temporary file that
    // its destructor removes on every return path before Confirmar.
    auto r = n.capturas->Receber(*c, std::stoul(indice));
    if (!r) return responder(400, r.error().Mensagem);
    estacao::Erro falha;
    // The callback keeps returning true after a write fails, so the rest of the body is still
    // consumed; only the first write error is kept.
    bool lido = LerCorpo(req, leitor, [&](const char* d, size_t k) {
      n.AtrasarBloco();
      if (!falha) falha = (*r)->Escrever(d, k);
      return true;
    });
    // When the body could not be read, the Recebimento is destroyed unconfirmed and its temporary
    // file is removed.
    if (!lido) {
      res.status = 400;
      return;
    }
    // The file is moved to its final name only when every write succeeded.
    if (!falha) falha = (*r)->Confirmar();
    if (falha) {
      res.status = 500;
      res.set_content(falha.Texto() + "\n", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
  });
}

}  // namespace apilocal
