// As capturas recebidas, em capturas/<id>/ na pasta da API local: anuncio.json (quem
// anunciou, a chave de idempotência e o anúncio como veio), arquivos/<nome> (os arquivos
// recebidos) e resultado.json (recebida ou recusada, com o motivo e o que se conferiu).
//
// O id da captura sai da estação e da chave de idempotência: a mesma chave dá sempre a
// mesma captura, também depois de reiniciar, e uma captura concluída não se grava de
// novo. Quem chama segura Travar(id) durante cada operação numa captura; operações em
// capturas diferentes correm em paralelo.
#pragma once

#include <openssl/evp.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "estado.h"
#include "plataforma/plataforma.h"

namespace apilocal {

// Vazio quando o item aceita captura; senão, o motivo.
std::string MotivoRecusaItem(const ConfigLocal& cfg, const std::string& codigo);

// Um arquivo sendo recebido num temporário da captura, com o tamanho e o SHA-256
// contados no caminho. Sem Confirmar, o temporário some no destrutor.
class Recebimento {
 public:
  ~Recebimento();
  Erro Escrever(const char* dados, size_t n);
  int64_t Tamanho() const { return tamanho_; }
  // Fecha e põe o arquivo no lugar, substituindo um anterior de mesmo nome.
  Erro Confirmar();

 private:
  friend class Capturas;
  Recebimento() = default;
  std::unique_ptr<plataforma::Arquivo> arq_;
  std::string temporario_, destino_;
  int64_t tamanho_ = 0;
};

struct Aberta {
  std::string Id;
  bool Concluida = false;
  pb::IniciarCapturaRequest Anuncio;
};

class Capturas {
 public:
  explicit Capturas(std::string pasta) : pasta_(std::move(pasta)) {}

  static std::string IdPara(const std::string& estacao, const std::string& chave);
  std::unique_lock<std::mutex> Travar(const std::string& id);

  // Confere o anúncio e abre a captura, ou reencontra a que a mesma chave abriu.
  Resposta<Aberta> Abrir(const ConfigLocal& cfg, const std::string& estacao, const pb::IniciarCapturaRequest& req);
  // A captura de id, se é desta estação.
  Resposta<Aberta> Achar(const std::string& estacao, const std::string& id) const;
  // Um recebimento para o arquivo de índice i (0 = primeiro) do anúncio.
  Resposta<std::unique_ptr<Recebimento>> Receber(const Aberta& c, size_t indice);
  // Confere que cada arquivo anunciado chegou com o tamanho e o SHA-256 anunciados e
  // grava o resultado com o caminho por onde veio (via). Uma captura já concluída
  // devolve a mesma resposta sem conferir nem gravar.
  Resposta<pb::ConcluirCapturaResponse> Concluir(const Aberta& c, const std::string& via);
  // Grava uma recusa no resultado (só quando a captura não foi concluída).
  void RegistrarRecusa(const Aberta& c, const std::string& via, const std::string& motivo);
  const std::string& Pasta() const { return pasta_; }

  // Todas, as mais novas primeiro, para a página.
  Json Listar() const;

 private:
  std::string dir(const std::string& id) const { return pasta_ + "/" + id; }
  pb::ConcluirCapturaResponse resposta(const Aberta& c) const;

  std::string pasta_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<std::mutex>> travas_;
};

}  // namespace apilocal
