// Um cenário de ponta a ponta: numa pasta temporária, a API local (quelvo-api-local) e o
// agente de verdade (quelvo-estacao) como processos filhos, em portas livres de
// 127.0.0.1, com ProgramData dentro da pasta. As esperas do agente vêm curtas pela
// configuração local, para cada caso levar segundos. Se o teste falhar, os logs dos dois
// programas vão para a saída.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estacao/comum/json.h"
#include "testes/api/apoio.h"
#include "testes/e2e/processo.h"

namespace estacao::teste {

class Cenario : public ::testing::Test {
 protected:
  Cenario();
  void SetUp() override;
  void TearDown() override;

  // config.json da API local: os valores do cenário com os campos dados por cima.
  void ConfigurarAPI(const Json& campos);
  // Sobe a API local (portas livres, ou as dadas) e espera enderecos.json.
  void SubirAPI(const std::vector<std::string>& extras = {}, int porta = 0, int portaArmazenamento = 0);
  // Para a API com SIGTERM e espera o fim.
  void PararAPI();
  // `ativar` com o código do cenário; ajusta as esperas de estacao.json para o teste.
  void AtivarEstacao();
  void IniciarAgente();

  // Grava ao lado e move pronto para a pasta observada.
  void Digitalizar(const std::string& nome, const std::string& conteudo);

  // Espera a condição (no máximo o prazo); falha do teste com a descrição se não vier.
  bool EsperarAte(const std::function<bool()>& condicao, std::chrono::seconds prazo, const std::string& descricao);

  // O que a API guardou: uma entrada por captura, com o anúncio e o resultado.
  struct Captura {
    std::string Id, Pasta, Chave, Item, Situacao, Via, Motivo;
  };
  std::vector<Captura> Capturas() const;
  // Registros na fila do agente (os nomes, sem .json).
  std::vector<std::string> Fila() const;
  // Caminho do arquivo numa pasta do dia em enviados/, ou vazio.
  std::string Enviado(const std::string& nome) const;
  std::string Log(const std::string& nome) const;

  std::string api_bin_, agente_bin_;
  PastaTemporaria tmp_;
  std::string raiz_, pastaAPI_, entrada_, programData_, dados_, config_;
  std::unique_ptr<Processo> api_, agente_;
  std::string urlAPI_;
  int portaAPI_ = 0, portaArmazenamento_ = 0;
  static constexpr const char* kCodigo = "E2E-0001";
};

// Conteúdos que passam pela conferência de formato: a assinatura e bytes até o tamanho.
std::string PDF(size_t tamanho, char enchimento = 'a');
std::string PNG(size_t tamanho, char enchimento = 'b');
std::string Ler(const std::string& caminho);
// O objeto JSON do arquivo, ou um objeto vazio se falta ou não é um.
Json LerArquivoJSON(const std::string& caminho);

}  // namespace estacao::teste
