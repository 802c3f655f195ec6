// O que as rotas da API local compartilham: o estado da pasta, as capturas, a CA, os
// endereços anunciados às estações, o segredo das assinaturas de upload e o registro
// das linhas mostradas no console. Seguro entre threads.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capturas.h"
#include "certificados.h"
#include "estado.h"

namespace apilocal {

struct Nucleo {
  std::unique_ptr<Estado> estado;
  std::unique_ptr<Capturas> capturas;
  Par ca;
  std::string urlAPI;             // https://host:porta
  std::string urlArmazenamento;   // http://host:porta
  std::string segredoUpload;      // chave HMAC dos endereços de upload
  // Só para testes: espera a cada bloco recebido de um arquivo, para que uma queda da
  // estação caia no meio da transferência.
  std::chrono::milliseconds atrasoPorBloco{0};

  void AtrasarBloco() const {
    if (atrasoPorBloco.count() > 0) std::this_thread::sleep_for(atrasoPorBloco);
  }

  // Uma linha no console: "<hora> <texto>".
  void Registrar(const std::string& texto);

  // A estação do certificado de cliente da conexão. Sem certificado, ou com um que não é
  // de estação ativada: unauthenticated. Revogada: unauthenticated, salvo com
  // aceitaRevogada (o heartbeat, que é por onde a estação fica sabendo).
  Resposta<Estacao> Autenticar(const httplib::Request& req, bool aceitaRevogada) const;

 private:
  std::mutex mu_;
};

// Rotas de cada parte, registradas no servidor certo.
void RegistrarEstacaoService(httplib::Server& s, Nucleo& n);
void RegistrarCapturaService(httplib::Server& s, Nucleo& n);
void RegistrarMultipart(httplib::Server& s, Nucleo& n);
void RegistrarArmazenamento(httplib::Server& s, Nucleo& n);
void RegistrarPagina(httplib::Server& s, Nucleo& n);

}  // namespace apilocal
