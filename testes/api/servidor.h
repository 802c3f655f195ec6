// Servidores HTTP e HTTPS de teste em 127.0.0.1, numa porta livre, com o cpp-httplib.
// O teste registra as rotas em S() antes de Iniciar(); o destrutor para o servidor.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "certificados.h"

namespace estacao::teste {

class Servidor {
 public:
  // HTTP simples.
  Servidor();
  // HTTPS com o certificado dado; com caClientes, exige certificado de cliente
  // assinado por ela.
  explicit Servidor(const Identidade& id, const Identidade* caClientes = nullptr);
  ~Servidor();

  httplib::Server& S() { return *s_; }
  void Iniciar();
  void Parar();
  int Porta() const { return porta_; }
  std::string URL() const;

 private:
  std::unique_ptr<httplib::Server> s_;
  bool tls_ = false;
  int porta_ = 0;
  std::thread t_;
};

// Faz o servidor entregar corpos multipart crus em req.body (o cpp-httplib os
// desmontaria em partes): o Content-Type multipart passa ao cabeçalho
// "X-Content-Type-Original" antes da leitura do corpo.
void MultipartCru(httplib::Server& s);
// O Content-Type que o cliente mandou, desfeito o desvio de MultipartCru.
std::string TipoEnviado(const httplib::Request& req);

// Uma porta de 127.0.0.1 onde ninguém escuta. O socket fica preso a ela, sem escutar,
// enquanto o objeto vive: as conexões são recusadas e nenhum outro processo a toma no
// meio do teste.
class PortaFechada {
 public:
  PortaFechada();
  ~PortaFechada();
  PortaFechada(const PortaFechada&) = delete;
  PortaFechada& operator=(const PortaFechada&) = delete;
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(porta_); }

 private:
  int fd_ = -1;
  int porta_ = 0;
};

// O nome comum (CN) do certificado que o cliente apresentou, ou vazio.
std::string CNDoCliente(const httplib::Request& req);

}  // namespace estacao::teste
