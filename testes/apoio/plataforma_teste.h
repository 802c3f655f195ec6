// Apoio comum aos testes: pasta temporária, leitura de arquivos e uma plataforma que delega
// à do sistema, com ambiente, relógio e algumas operações trocáveis pelo teste.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "plataforma/plataforma.h"

namespace estacao::teste {

class PastaTemporaria {
 public:
  PastaTemporaria() {
    std::string modelo = (std::filesystem::temp_directory_path() / "estacao-teste-XXXXXX").string();
    caminho_ = ::mkdtemp(modelo.data());
  }
  ~PastaTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
  }
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::string& Dir() const { return caminho_; }
  std::string Caminho(const std::string& nome) const { return caminho_ + "/" + nome; }
  std::string Gravar(const std::string& nome, const std::string& dados) const {
    std::filesystem::create_directories(std::filesystem::path(Caminho(nome)).parent_path());
    std::ofstream(Caminho(nome), std::ios::binary) << dados;
    return Caminho(nome);
  }

 private:
  std::string caminho_;
};

inline std::string LerTudo(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool Existe(const std::string& caminho) { return std::filesystem::exists(caminho); }

// Bits de permissão (sem o tipo).
inline unsigned Modo(const std::string& caminho) {
  struct stat st {};
  ::stat(caminho.c_str(), &st);
  return st.st_mode & 0777;
}

// Delega à plataforma do sistema; o que o teste definir vale no lugar.
class PlataformaTeste final : public plataforma::Plataforma {
 public:
  using Gancho = std::function<Erro(const std::string& caminho)>;

  std::map<std::string, std::string> ambiente;  // variáveis que o teste fixa
  std::optional<plataforma::Instante> relogio;  // relógio parado
  std::optional<int32_t> deslocamento;          // fuso fixo
  Gancho criar, remover;                        // falham quando devolvem erro

  PlataformaTeste() : troca_(*this) {}

  Resultado<std::unique_ptr<plataforma::Arquivo>> Abrir(const std::string& c) override { return sis().Abrir(c); }
  Resultado<std::unique_ptr<plataforma::Arquivo>> Criar(const std::string& c,
                                                        const plataforma::OpcoesCriar& op) override {
    if (criar)
      if (Erro e = criar(c)) return estacao::Falha(e);
    return sis().Criar(c, op);
  }
  Resultado<std::pair<std::unique_ptr<plataforma::Arquivo>, std::string>> CriarTemporario(const std::string& pasta,
                                                                                       const std::string& padrao,
                                                                                       uint32_t modo) override {
    return sis().CriarTemporario(pasta, padrao, modo);
  }
  Resultado<std::string> LerArquivo(const std::string& c) override { return sis().LerArquivo(c); }
  Erro CriarPastas(const std::string& c, uint32_t modo) override { return sis().CriarPastas(c, modo); }
  Erro Renomear(const std::string& de, const std::string& para) override { return sis().Renomear(de, para); }
  Erro Remover(const std::string& c) override {
    if (remover)
      if (Erro e = remover(c)) return e;
    return sis().Remover(c);
  }
  Erro MudarModo(const std::string& c, uint32_t modo) override { return sis().MudarModo(c, modo); }
  Erro MudarTempos(const std::string& c, plataforma::Instante a, plataforma::Instante m) override {
    return sis().MudarTempos(c, a, m);
  }
  Resultado<plataforma::InfoArquivo> Stat(const std::string& c) override { return sis().Stat(c); }
  Resultado<plataforma::InfoArquivo> Lstat(const std::string& c) override { return sis().Lstat(c); }
  Resultado<std::vector<plataforma::EntradaPasta>> ListarPasta(const std::string& c) override {
    return sis().ListarPasta(c);
  }
  std::string Ambiente(const std::string& n) override {
    auto it = ambiente.find(n);
    return it != ambiente.end() ? it->second : sis().Ambiente(n);
  }
  plataforma::Instante RelogioUTC() override { return relogio ? *relogio : sis().RelogioUTC(); }
  int32_t DeslocamentoLocal(plataforma::Instante q) override {
    return deslocamento ? *deslocamento : sis().DeslocamentoLocal(q);
  }
  Erro BytesAleatorios(void* d, size_t n) override { return sis().BytesAleatorios(d, n); }
  Resultado<std::string> NomeMaquina() override { return sis().NomeMaquina(); }
  Resultado<std::unique_ptr<Inscricao>> InscreverParada(std::function<void()> f) override {
    return sis().InscreverParada(std::move(f));
  }

 private:
  static plataforma::Plataforma& sis() { return plataforma::DoSistema(); }
  plataforma::Substituicao troca_;
};

// Erro de sistema qualquer (nem "não existe" nem "já existe").
inline Erro ErroSistema(const std::string& op, const std::string& caminho, const std::string& descricao) {
  return Erro(std::make_shared<plataforma::ErroSistema>(op, caminho, 5, plataforma::TipoErro::Outro, descricao));
}

}  // namespace estacao::teste
