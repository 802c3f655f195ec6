// Apoio dos testes da entrega: um agente de teste ligado à API de teste pelo ClienteAPI
// real, registros postos direto na fila e o SHA-256 esperado de um conteúdo.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <utility>
#include <vector>

#include "testes/captura/apoio.h"
#include "testes/captura/servidor_api.h"

namespace estacao::teste {

inline std::string SHA256Hex(const std::string& dados) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(dados.data(), dados.size(), d, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  for (unsigned i = 0; i < n; ++i) {
    r += kHex[d[i] >> 4];
    r += kHex[d[i] & 15];
  }
  return r;
}

class Entrega {
 public:
  explicit Entrega(std::function<void(Config&)> ajustar = {}) : t(std::move(ajustar)) { Ligar(*t.a); }

  // O agente fala com a API de teste; o jitter fixo em 0,5 deixa o recuo exato.
  void Ligar(Agente& a) {
    a.API = srv.Cliente();
    a.Jitter = [] { return 0.5; };
  }

  // Um registro "pendente" na fila com os arquivos (nome, conteúdo) já na pasta dele.
  Envio Enfileirar(const std::string& id, const std::vector<std::pair<std::string, std::string>>& arquivos,
                   Duracao criado = Duracao(0)) {
    Envio e;
    e.ID = id;
    e.ItemCodigo = "ABC-123";
    e.CodigoLidoDe = "nome_arquivo";
    e.Operador = "ana";
    e.Situacao = kPendente;
    e.CriadoEm = InicioRelogio().Mais(criado);
    e.ProximaEm = e.CriadoEm;
    int32_t ordem = 0;
    for (const auto& [nome, conteudo] : arquivos) {
      ArquivoEnvio a;
      a.Nome = nome;
      a.Origem = t.Entrada(nome);
      a.Caminho = t.Fila() + "/" + id + "/" + nome;
      a.Formato = "pdf";
      a.Ordem = ++ordem;
      Gravar(a.Caminho, conteudo);
      e.Arquivos.push_back(std::move(a));
    }
    Salvar(e);
    return e;
  }
  // Os hashes e tamanhos como a primeira tentativa os deixaria.
  static void Hashear(Envio& e) {
    for (auto& a : e.Arquivos) {
      std::string c = LerTudo(a.Caminho);
      a.SHA256 = SHA256Hex(c);
      a.Tamanho = static_cast<int64_t>(c.size());
    }
  }
  void Salvar(const Envio& e) {
    if (Erro err = t.a->fila.Salvar(e)) throw std::runtime_error(err.Texto());
  }
  Envio Carregar(const std::string& id) { return *t.a->fila.Carregar(id); }

  std::pair<int, Erro> Rodada() { return t.a->EnviarPendentes(Contexto::Fundo()); }
  // Avança o relógio falso e roda.
  std::pair<int, Erro> RodadaEm(Duracao d) {
    t.agora = InicioRelogio().Mais(d);
    return Rodada();
  }

  std::string Enviados(const std::string& dia = "2026-03-05") const { return t.cfg.PastaEntrada + "/enviados/" + dia; }

  APITeste srv;
  AgenteTeste t;
};

}  // namespace estacao::teste
