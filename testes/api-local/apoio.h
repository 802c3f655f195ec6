// Apoio dos testes da API local: o servidor numa pasta temporária, em portas livres de
// 127.0.0.1, uma estação ativada por ele e os clientes do agente apontados para ele.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "estacao/api/cliente_api.h"
#include "estacao/api/erro_envio.h"
#include "estacao/api/http.h"
#include "estacao/api/servicos.h"
#include "estacao/comum/json.h"
#include "api-local/servidor.h"
#include "testes/api/apoio.h"

namespace apilocal::teste {

namespace pb = ::quelvo::digitalizacao::v1;

using estacao::teste::PastaTemporaria;

inline std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
inline void Escrever(const std::string& caminho, const std::string& conteudo) {
  std::ofstream(caminho, std::ios::binary) << conteudo;
}

// Um pedido de certificado como o da estação: chave P-256, assunto OU e CN dados (e um
// O a mais quando extra), assinado pela própria chave.
struct CSR {
  std::shared_ptr<EVP_PKEY> Chave;
  std::string DER;
  std::string ChavePEM;
};
CSR NovoCSR(const std::string& cn, bool campoExtra = false);

// A API local no ar, com config.json escrito antes de subir.
class APILocal {
 public:
  explicit APILocal(const std::string& ajustesConfig = "");
  ~APILocal() = default;

  Servidor& S() { return *s_; }
  // Para e sobe de novo na mesma pasta (em outras portas).
  void Reiniciar();
  const std::string& Pasta() const { return pasta_.Caminho(); }
  std::string CA() const { return Ler(Pasta() + "/ca.crt"); }
  // Troca campos de config.json (relida a cada chamada).
  void Ajustar(const estacao::Json& campos);

  // Um código de ativação novo.
  std::string Codigo();
  // Chama AtivarEstacao sem certificado de cliente.
  estacao::Resultado<pb::AtivarEstacaoResponse> Ativar(const std::string& codigo, const std::string& csrDER,
                                                       const std::string& nomeMaquina = "maquina-teste");

  struct EstacaoAtivada {
    std::string Codigo, CertPEM, ChavePEM;
  };
  EstacaoAtivada NovaEstacao();
  // O cliente do agente com a credencial dada (vazia: sem certificado de cliente).
  std::unique_ptr<estacao::ClienteAPI> Cliente(const std::string& certPEM, const std::string& chavePEM);
  std::unique_ptr<estacao::ClienteAPI> Cliente(const EstacaoAtivada& e) { return Cliente(e.CertPEM, e.ChavePEM); }

 private:
  void subir();

  PastaTemporaria pasta_;
  std::unique_ptr<Servidor> s_;
};

// Um arquivo de envio gravado na pasta, com tamanho, SHA-256 e ordem do conteúdo.
estacao::ArquivoEnvio ArquivoEscrito(const std::string& pasta, const std::string& nome, const std::string& conteudo,
                                     int32_t ordem);
// O anúncio de uma captura com esses arquivos.
pb::IniciarCapturaRequest Anuncio(const std::string& chave, const std::vector<estacao::ArquivoEnvio>& arquivos,
                                  const std::string& item = "ABC-123");

// O ErroEnvio de uma falha, ou nulo.
inline const estacao::ErroEnvio* Envio(const estacao::Erro& e) { return e.Como<estacao::ErroEnvio>(); }

}  // namespace apilocal::teste
