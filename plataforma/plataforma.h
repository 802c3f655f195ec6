// A camada de plataforma: tudo o que fala com o sistema operacional passa por aqui.
// Há uma implementação POSIX (plataforma/posix) e uma Windows (plataforma/windows),
// escolhidas pelo CMake. O resto do programa só vê esta interface estreita.
//
// Os testes podem trocar a plataforma em uso (Substituicao) por uma que delega à real
// e falha onde se quer provocar um erro.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "estacao/comum/erro.h"

namespace plataforma {

using estacao::Erro;
using estacao::Resultado;
using Instante = std::chrono::sys_time<std::chrono::nanoseconds>;

// Identidades para testar pela cadeia: Eh(ErrNaoExiste) vale para "arquivo não existe".
extern const Erro ErrNaoExiste;  // "file does not exist"
extern const Erro ErrJaExiste;   // "file already exists"

enum class TipoErro { Outro, NaoExiste, JaExiste };

// Erro de uma chamada ao sistema: "op caminho: descrição", como os erros de caminho do Go.
class ErroSistema final : public estacao::NoErro {
 public:
  ErroSistema(std::string op, std::string caminho, int codigo, TipoErro tipo, std::string descricao);
  std::string Texto() const override;
  bool EhTambem(const estacao::NoErro& alvo) const override;
  int Codigo() const { return codigo_; }
  TipoErro Tipo() const { return tipo_; }

 private:
  std::string op_, caminho_;
  int codigo_;
  TipoErro tipo_;
  std::string descricao_;
};

struct InfoArquivo {
  bool pasta = false;
  bool regular = false;  // arquivo comum (não pasta, link, dispositivo...)
  int64_t tamanho = 0;
  Instante mtime{};
};

struct EntradaPasta {
  std::string nome;
  bool pasta = false;
};

// Um arquivo aberto. Fechar é idempotente; o destrutor fecha se ninguém fechou.
class Arquivo {
 public:
  virtual ~Arquivo() = default;
  // Lê até n bytes; 0 no fim do arquivo.
  virtual Resultado<size_t> Ler(void* dados, size_t n) = 0;
  // Escreve tudo ou devolve o erro.
  virtual Erro Escrever(const void* dados, size_t n) = 0;
  virtual Erro Sincronizar() = 0;
  virtual Resultado<InfoArquivo> Info() = 0;
  virtual Erro Fechar() = 0;
};

// Modo de abertura para escrita.
struct OpcoesCriar {
  uint32_t modo = 0644;
  bool exclusivo = false;  // falha se já existe algo no caminho
  bool anexar = false;     // escreve no fim do que já existe
  bool truncar = true;     // zera o que existe (ignorado com anexar)
};

class Plataforma {
 public:
  virtual ~Plataforma() = default;

  // Arquivos e pastas.
  virtual Resultado<std::unique_ptr<Arquivo>> Abrir(const std::string& caminho) = 0;
  virtual Resultado<std::unique_ptr<Arquivo>> Criar(const std::string& caminho, const OpcoesCriar& op) = 0;
  // Cria um arquivo novo e exclusivo na pasta; o "*" do padrão vira um número aleatório.
  // Devolve o arquivo aberto para escrita e o caminho escolhido.
  virtual Resultado<std::pair<std::unique_ptr<Arquivo>, std::string>> CriarTemporario(
      const std::string& pasta, const std::string& padrao, uint32_t modo) = 0;
  virtual Resultado<std::string> LerArquivo(const std::string& caminho) = 0;
  virtual Erro CriarPastas(const std::string& caminho, uint32_t modo) = 0;
  virtual Erro Renomear(const std::string& de, const std::string& para) = 0;
  // Remove um arquivo ou uma pasta vazia.
  virtual Erro Remover(const std::string& caminho) = 0;
  virtual Erro MudarModo(const std::string& caminho, uint32_t modo) = 0;
  virtual Erro MudarTempos(const std::string& caminho, Instante acesso, Instante modificacao) = 0;
  // Stat segue links; Lstat não.
  virtual Resultado<InfoArquivo> Stat(const std::string& caminho) = 0;
  virtual Resultado<InfoArquivo> Lstat(const std::string& caminho) = 0;
  // Entradas da pasta em ordem crescente de nome (bytes), sem "." e "..".
  virtual Resultado<std::vector<EntradaPasta>> ListarPasta(const std::string& caminho) = 0;

  // Ambiente, relógio, aleatoriedade, máquina.
  virtual std::string Ambiente(const std::string& nome) = 0;
  virtual Instante RelogioUTC() = 0;
  // Deslocamento do fuso local, em segundos, no instante dado.
  virtual int32_t DeslocamentoLocal(Instante quando) = 0;
  // Bytes de uma fonte criptograficamente segura.
  virtual Erro BytesAleatorios(void* dados, size_t n) = 0;
  virtual Resultado<std::string> NomeMaquina() = 0;

  // Pedidos de parada (SIGINT/SIGTERM; no Windows, eventos do console). Enquanto o
  // objeto devolvido existir, cada pedido chama `aoParar` numa thread própria.
  class Inscricao {
   public:
    virtual ~Inscricao() = default;
  };
  virtual Resultado<std::unique_ptr<Inscricao>> InscreverParada(std::function<void()> aoParar) = 0;
};

// A plataforma em uso: a do sistema, ou a que um teste pôs no lugar.
Plataforma& Atual();
// A implementação do sistema (posix ou windows).
Plataforma& DoSistema();

// Troca a plataforma em uso enquanto existir (só para testes).
class Substituicao {
 public:
  explicit Substituicao(Plataforma& nova);
  ~Substituicao();
  Substituicao(const Substituicao&) = delete;
  Substituicao& operator=(const Substituicao&) = delete;

 private:
  Plataforma* anterior_;
};

}  // namespace plataforma
