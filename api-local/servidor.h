// A API local inteira: a API com TLS mútuo (Connect e multipart), o armazenamento dos
// uploads diretos e a página para pessoas, cada um na sua porta, com o estado na pasta
// dada. Iniciar prepara a pasta (CA, certificado do servidor, segredo, config.json),
// escuta e volta; Parar (ou o destrutor) encerra e espera as threads.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nucleo.h"

namespace apilocal {

struct OpcoesServidor {
  std::string Pasta;
  std::string Endereco = "127.0.0.1";
  // Zero: uma porta livre, escolhida ao escutar.
  int PortaAPI = 8443;
  int PortaArmazenamento = 8444;
  int PortaPagina = 8480;
  // Só para testes: espera a cada bloco recebido de um arquivo (multipart e upload direto).
  int AtrasoPorBlocoMs = 0;
};

class Servidor {
 public:
  static Resultado<std::unique_ptr<Servidor>> Iniciar(const OpcoesServidor& op);
  ~Servidor();
  void Parar();

  Nucleo& N() { return n_; }
  const std::string& URLAPI() const { return n_.urlAPI; }
  const std::string& URLArmazenamento() const { return n_.urlArmazenamento; }
  const std::string& URLPagina() const { return urlPagina_; }

 private:
  Servidor() = default;
  Erro escutar(httplib::Server& s, const std::string& endereco, int porta, int& escolhida);

  Nucleo n_;
  std::string urlPagina_;
  std::unique_ptr<httplib::SSLServer> api_;
  std::unique_ptr<httplib::Server> armazenamento_, pagina_;
  std::vector<std::thread> threads_;
};

}  // namespace apilocal
