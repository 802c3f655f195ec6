// A credencial da estação na pasta credencial/: estacao.crt (certificado e cadeia, como a
// API devolveu), ca.crt (CAs do cliente, quando vieram) e estacao.key (a chave selada).
// A pasta é fechada ao dono (Linux: 0700; Windows: só SYSTEM e Administradores) antes de
// qualquer escrita, e os arquivos são gravados inteiros com modo 0600.
// Tudo roda na thread de quem chama; o ClienteHTTP devolvido pode ser usado por várias.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estacao/api/http.h"
#include "estacao/comum/erro.h"
#include "estacao/comum/tempo.h"
#include "estacao/configuracao/config.h"
#include "estacao/identidade/openssl.h"
#include "plataforma/plataforma.h"

namespace estacao {

// Nomes dos arquivos dentro de dirCredencial().
inline constexpr const char* kArquivoCertificado = "estacao.crt";
inline constexpr const char* kArquivoCA = "ca.crt";
inline constexpr const char* kArquivoChave = "estacao.key";

// O par de chaves que a TLS apresenta: a cadeia (o certificado da estação primeiro), a
// chave privada e o certificado da estação já interpretado.
struct ParTLS {
  std::vector<std::string> CadeiaDER;
  ChaveEVP Chave;
  CertX509 Folha;
};

struct Credencial {
  CertX509 Certificado;  // o primeiro CERTIFICATE de estacao.crt
  ParTLS TLS;
  // Os certificados de ca.crt (DER), confiados além das raízes do sistema, que a camada
  // HTTP sempre soma.
  std::vector<std::string> CAs;

  // Cliente HTTP com TLS mútuo: este par, estas CAs, TLS 1.2 no mínimo e o limite total por
  // requisição dado.
  Resultado<std::shared_ptr<::estacao::ClienteHTTP>> ClienteHTTP(std::chrono::nanoseconds tempoLimite) const;
};

// Se estacao.crt existe (seu status pode ser lido) na pasta da credencial.
bool Ativada(const Config& cfg);
// Lê certificado, chave (aberta com abrirChave) e CAs. A chave não é comparada com o
// certificado aqui: isso é feito uma vez, na ativação.
Resultado<Credencial> CarregarCredencial(const Config& cfg);
// Apaga estacao.key e depois estacao.crt. Arquivo já ausente não é erro; os outros erros
// voltam juntos, um por linha. ca.crt e a pasta ficam.
Erro ApagarCredencial(const Config& cfg);

// Cria a pasta (0700), restringe o acesso a ela e grava estacao.crt, ca.crt (só se caPEM não
// for vazio) e estacao.key com a chave selada. O primeiro erro para; o já gravado fica.
Erro gravarCredencial(const std::string& pasta, const std::string& certPEM, const std::string& caPEM,
                      EVP_PKEY* chave);

// O primeiro bloco CERTIFICATE do PEM (outros tipos antes dele são pulados), interpretado.
Resultado<CertX509> primeiroCertificado(const std::string& pem);

// Fecha a pasta ao dono: no Linux, modo 0700; no Windows, restringirComIcacls.
Erro restringirPasta(const std::string& pasta);
// Os seis argumentos do icacls: tira as regras herdadas e dá controle total, herdado, só a
// SYSTEM (S-1-5-18) e a Administradores (S-1-5-32-544).
std::vector<std::string> argumentosIcacls(const std::string& pasta);
// Roda o icacls (pelo rodador dado, ou pela plataforma) e falha com "icacls: %v: %s".
using RodadorProcesso = std::function<Resultado<plataforma::Plataforma::Processo>(
    const std::string& programa, const std::vector<std::string>& args)>;
Erro restringirComIcacls(const std::string& pasta, const RodadorProcesso& rodar = {});

// A restrição que gravarCredencial usa; os testes a trocam. Padrão: restringirPasta.
extern std::function<Erro(const std::string& pasta)> restringirPastaCredencial;

}  // namespace estacao
