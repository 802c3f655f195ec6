/*
 * Logs timestamped console lines and identifies the station behind a mutual-TLS request from the
 * SHA-256 fingerprint of its client certificate, looked up in Estado.
 */
#include "nucleo.h"

#include <openssl/ssl.h>

#include <iostream>

#include "estacao/comum/tempo.h"

namespace apilocal {

void Nucleo::Registrar(const std::string& texto) {
  // The time is formatted outside the lock; mu_ only keeps lines from interleaving.
  std::string hora = estacao::FormatarRFC3339(estacao::AgoraLocal());
  std::lock_guard trava(mu_);
  std::cout << hora << " " << texto << std::endl;
}

Resposta<Estacao> Nucleo::Autenticar(const httplib::Request& req, bool aceitaRevogada) const {
  const auto recusa = [](const std::string& msg) {
    return Recusar(CodigoConnect::Unauthenticated, "QLV-LOCAL-MTLS", msg);
  };
  if (!req.ssl) return recusa("conexão sem TLS");
  // O aperto de mão já conferiu a cadeia com a CA local; aqui só falta saber de quem é.
  std::unique_ptr<X509, LiberaX509> cert(SSL_get1_peer_certificate(req.ssl));
  if (!cert) return recusa("falta o certificado de cliente da estação");
  // Requires OpenSSL's verify result for the chain to be X509_V_OK before the certificate is used.
  if (SSL_get_verify_result(req.ssl) != X509_V_OK) return recusa("certificado de cliente não confere com a CA");
  auto e = estado->PorImpressao(Impressao(cert.get()));
  if (!e) return recusa("o certificado de cliente não é de uma estação ativada");
  // Revocation is read from disk, so a revogar run elsewhere applies to the next request.
  if (!aceitaRevogada && estado->Revogada(e->Codigo)) return recusa("a estação " + e->Codigo + " foi revogada");
  return *e;
}

}  // namespace apilocal
