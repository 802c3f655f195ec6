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
// Travar: outro processo já tem a trava do arquivo.
extern const Erro ErrTravado;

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
  // Lê um arquivo comum inteiro, sem bloquear em FIFOs ou dispositivos (recusa o que não é
  // arquivo comum) e falhando se ele tem mais de `limite` bytes.
  virtual Resultado<std::string> LerArquivo(const std::string& caminho, size_t limite) = 0;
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
  // Leva ao disco as entradas da pasta (um rename, um arquivo criado ou removido nela), para
  // que uma queda de energia não desfaça um passo já dado. No Windows não faz nada: as
  // operações que mudam pastas já usam escrita direta.
  virtual Erro SincronizarPasta(const std::string& caminho) = 0;

  // Trava exclusiva e consultiva de um arquivo (criado se falta), mantida enquanto o objeto
  // existir ou até o processo acabar. Não espera: se outro processo a tem, falha com um erro
  // que é ErrTravado. Quem trava grava no arquivo o número do seu processo.
  class Trava {
   public:
    virtual ~Trava() = default;
  };
  virtual Resultado<std::unique_ptr<Trava>> Travar(const std::string& caminho) = 0;

  // Ambiente, relógio, aleatoriedade, máquina.
  virtual std::string Ambiente(const std::string& nome) = 0;
  virtual Instante RelogioUTC() = 0;
  // Deslocamento do fuso local, em segundos, no instante dado.
  virtual int32_t DeslocamentoLocal(Instante quando) = 0;
  // Bytes de uma fonte criptograficamente segura.
  virtual Erro BytesAleatorios(void* dados, size_t n) = 0;
  virtual Resultado<std::string> NomeMaquina() = 0;
  // Caminho absoluto do executável em execução.
  virtual Resultado<std::string> CaminhoPrograma() = 0;
  // Certificados raiz do sistema (DER, um por item) que a TLS deve somar aos caminhos
  // padrão do OpenSSL. No Windows, o repositório ROOT; no Linux, nada (o OpenSSL já os acha).
  virtual Resultado<std::vector<std::string>> CertificadosRaiz() = 0;

  // Selo ligado à máquina: o que Selar devolve só AbrirSelado, nesta máquina e com a mesma
  // entropia, devolve de novo. No Windows é a DPAPI (máquina local, sem interface); no Linux,
  // AES-256-GCM com chave derivada de um segredo da máquina.
  virtual Resultado<std::string> Selar(const std::string& dados, const std::string& entropia) = 0;
  virtual Resultado<std::string> AbrirSelado(const std::string& selado, const std::string& entropia) = 0;

  // Processos filhos: o programa é achado no caminho de busca e recebe os argumentos
  // separados, sem shell. Espera o fim; `saida` junta a saída padrão e a de erro.
  struct Processo {
    int status = 0;          // código de saída (ou o sinal que o encerrou, negativo)
    std::string saida;
  };
  // Falha só se o programa não pôde ser iniciado; um status diferente de zero não é falha aqui.
  virtual Resultado<Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args) = 0;

  // Caminho absoluto e limpo: um relativo é tomado a partir da pasta atual (como o
  // filepath.Abs do Go). Tem corpo padrão (std::filesystem), que serve aos dois sistemas.
  virtual Resultado<std::string> Absoluto(const std::string& caminho);

  // Serviço do systemd. Pasta das unidades do administrador ("/etc/systemd/system"); os
  // testes a desviam para uma pasta sua.
  virtual std::string PastaUnidadesSystemd();
  // Contas do sistema (só POSIX; no Windows o corpo padrão falha). UsuarioExiste só falha se
  // a consulta falhar; uma conta ausente é `false`.
  virtual Resultado<bool> UsuarioExiste(const std::string& nome);
  // Dá ao usuário (e ao seu grupo principal) a posse do caminho e, sendo pasta, de tudo o que
  // há dentro, sem seguir links; e deixa que ele atravesse as pastas acima do caminho (só o
  // bit de busca para os outros, onde ele ainda não tem passagem).
  virtual Erro EntregarAoUsuario(const std::string& caminho, const std::string& usuario);

  // Pedidos de parada (SIGINT/SIGTERM; no Windows, eventos do console). Enquanto o
  // objeto devolvido existir, cada pedido chama `aoParar` numa thread própria.
  class Inscricao {
   public:
    virtual ~Inscricao() = default;
  };
  virtual Resultado<std::unique_ptr<Inscricao>> InscreverParada(std::function<void()> aoParar) = 0;
};

// Onde o selo do Linux guarda o segredo da máquina: ao lado da pasta de dados padrão, nunca
// dentro dela ($ProgramData/Quelvo/segredo-da-maquina, ou /var/lib/Quelvo/... sem ProgramData).
std::string CaminhoSegredoMaquina();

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
