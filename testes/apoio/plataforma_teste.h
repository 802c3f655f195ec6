// Apoio comum aos testes: pasta temporária, leitura de arquivos e uma plataforma que delega
// à do sistema mas falha onde o teste mandar (como root, pastas só de leitura não falham),
// com ambiente, relógio e fuso fixáveis.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao::teste {

// Caminho do programa (UTF-8) para a std::filesystem; no Windows uma std::string seria lida
// na página de código ANSI.
inline std::filesystem::path Caminho8(const std::string& caminho) {
  return std::filesystem::path(std::u8string(caminho.begin(), caminho.end()));
}

class PastaTemporaria {
 public:
  PastaTemporaria() {
    // Nome aleatório criado de forma exclusiva (create_directory falha se já existe).
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
      uint32_t n = 0;
      (void)plataforma::DoSistema().BytesAleatorios(&n, sizeof n);  // um nome repetido só tenta de novo
      auto p = base / ("estacao-teste-" + std::to_string(n));
      if (std::filesystem::create_directory(p)) {
        caminho_ = p.string();
        break;
      }
    }
  }
  ~PastaTemporaria() {
    std::error_code ec;
    std::filesystem::remove_all(caminho_, ec);
  }
  PastaTemporaria(const PastaTemporaria&) = delete;
  PastaTemporaria& operator=(const PastaTemporaria&) = delete;

  const std::string& Dir() const { return caminho_; }
  // O nome pode ter "/"; o caminho sai com o separador do sistema, como o do programa.
  std::string Caminho(const std::string& nome) const { return plataforma::Juntar(caminho_, nome); }
  std::string Gravar(const std::string& nome, const std::string& dados) const {
    std::filesystem::create_directories(Caminho8(Caminho(nome)).parent_path());
    std::ofstream(Caminho8(Caminho(nome)), std::ios::binary) << dados;
    return Caminho(nome);
  }

 private:
  std::string caminho_;
};

inline std::string LerTudo(const std::string& caminho) {
  std::ifstream f(Caminho8(caminho), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool Existe(const std::string& caminho) { return std::filesystem::exists(Caminho8(caminho)); }

// Modo como o sistema o guarda: no Windows o modo só decide o somente leitura, então lá
// 0600 e 0644 viram ambos 0666, e o que não tem escrita do dono vira 0444.
inline unsigned ModoNoSistema(unsigned modo) {
#ifdef _WIN32
  return (modo & 0200) ? 0666u : 0444u;
#else
  return modo;
#endif
}

// Bits de permissão (sem o tipo), para comparar com ModoNoSistema(modo esperado).
inline unsigned Modo(const std::string& caminho) {
  auto perms = static_cast<unsigned>(std::filesystem::status(Caminho8(caminho)).permissions()) & 0777;
#ifdef _WIN32
  return ModoNoSistema(perms);
#else
  return perms;
#endif
}

inline void MudarModo(const std::string& caminho, unsigned modo) {
  std::filesystem::permissions(Caminho8(caminho), static_cast<std::filesystem::perms>(modo));
}

// Enquanto existe, é a plataforma atual. Cada gancho, se definido e devolver erro, faz a
// operação falhar com ele; senão a chamada segue para a plataforma do sistema. Os ganchos
// de arquivo aberto valem para os arquivos criados por Criar e CriarTemporario.
class PlataformaTeste final : public plataforma::Plataforma {
 public:
  using Gancho = std::function<Erro(const std::string& caminho)>;
  using Gancho2 = std::function<Erro(const std::string& de, const std::string& para)>;

  Gancho2 renomear;
  Gancho abrir, criar, lerArquivo, criarPastas, remover, mudarModo, mudarTempos, lstat, listarPasta;
  Gancho sincronizarPasta, travar, entregarAoUsuario;
  Gancho escrever, sincronizar, fechar;  // arquivos abertos para escrita
  std::function<void(const std::string& pasta, const std::string& padrao, uint32_t modo)> aoCriarTemporario;

  std::map<std::string, std::string> ambiente;  // variáveis que o teste fixa
  std::optional<plataforma::Instante> relogio;  // relógio parado
  std::optional<int32_t> deslocamento;          // fuso fixo
  std::optional<std::string> pastaUnidades;     // pasta das unidades do systemd
  // Raízes do sistema (DER), como as do repositório ROOT do Windows; sem gancho, as do sistema.
  std::function<estacao::Resultado<std::vector<std::string>>()> certificadosRaiz;

  PlataformaTeste() : troca_(*this) {}

  Resultado<std::unique_ptr<plataforma::Arquivo>> Abrir(const std::string& c) override {
    if (Erro e = chama(abrir, c)) return estacao::Falha(e);
    return sis().Abrir(c);
  }
  Resultado<std::unique_ptr<plataforma::Arquivo>> Criar(const std::string& c,
                                                        const plataforma::OpcoesCriar& op) override {
    if (Erro e = chama(criar, c)) return estacao::Falha(e);
    auto a = sis().Criar(c, op);
    if (!a) return a;
    return std::unique_ptr<plataforma::Arquivo>(new ArquivoFalha(*this, std::move(*a), c));
  }
  Resultado<std::pair<std::unique_ptr<plataforma::Arquivo>, std::string>> CriarTemporario(const std::string& pasta,
                                                                                       const std::string& padrao,
                                                                                       uint32_t modo) override {
    if (aoCriarTemporario) aoCriarTemporario(pasta, padrao, modo);
    auto r = sis().CriarTemporario(pasta, padrao, modo);
    if (!r) return r;
    auto& [a, caminho] = *r;
    a.reset(new ArquivoFalha(*this, std::move(a), caminho));
    return r;
  }
  Resultado<std::string> LerArquivo(const std::string& c, size_t limite) override {
    if (Erro e = chama(lerArquivo, c)) return estacao::Falha(e);
    return sis().LerArquivo(c, limite);
  }
  Erro CriarPastas(const std::string& c, uint32_t modo) override {
    if (Erro e = chama(criarPastas, c)) return e;
    return sis().CriarPastas(c, modo);
  }
  Erro Renomear(const std::string& de, const std::string& para) override {
    if (renomear)
      if (Erro e = renomear(de, para)) return e;
    return sis().Renomear(de, para);
  }
  Erro Remover(const std::string& c) override {
    if (Erro e = chama(remover, c)) return e;
    return sis().Remover(c);
  }
  Erro MudarModo(const std::string& c, uint32_t modo) override {
    if (Erro e = chama(mudarModo, c)) return e;
    return sis().MudarModo(c, modo);
  }
  Erro MudarTempos(const std::string& c, plataforma::Instante a, plataforma::Instante m) override {
    if (Erro e = chama(mudarTempos, c)) return e;
    return sis().MudarTempos(c, a, m);
  }
  Resultado<plataforma::InfoArquivo> Stat(const std::string& c) override { return sis().Stat(c); }
  Resultado<plataforma::InfoArquivo> Lstat(const std::string& c) override {
    if (Erro e = chama(lstat, c)) return estacao::Falha(e);
    return sis().Lstat(c);
  }
  Resultado<std::vector<plataforma::EntradaPasta>> ListarPasta(const std::string& c) override {
    if (Erro e = chama(listarPasta, c)) return estacao::Falha(e);
    return sis().ListarPasta(c);
  }
  Erro SincronizarPasta(const std::string& c) override {
    if (Erro e = chama(sincronizarPasta, c)) return e;
    return sis().SincronizarPasta(c);
  }
  Resultado<std::unique_ptr<Trava>> Travar(const std::string& c) override {
    if (Erro e = chama(travar, c)) return estacao::Falha(e);
    return sis().Travar(c);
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
  Resultado<std::string> CaminhoPrograma() override { return sis().CaminhoPrograma(); }
  Resultado<std::vector<std::string>> CertificadosRaiz() override {
    return certificadosRaiz ? certificadosRaiz() : sis().CertificadosRaiz();
  }
  Resultado<std::string> Selar(const std::string& d, const std::string& e) override { return sis().Selar(d, e); }
  Resultado<std::string> AbrirSelado(const std::string& s, const std::string& e) override {
    return sis().AbrirSelado(s, e);
  }
  Resultado<Processo> RodarProcesso(const std::string& p, const std::vector<std::string>& a) override {
    return sis().RodarProcesso(p, a);
  }
  Resultado<std::string> Absoluto(const std::string& c) override { return sis().Absoluto(c); }
  std::string PastaUnidadesSystemd() override {
    return pastaUnidades ? *pastaUnidades : sis().PastaUnidadesSystemd();
  }
  Resultado<bool> UsuarioExiste(const std::string& n) override { return sis().UsuarioExiste(n); }
  Erro EntregarAoUsuario(const std::string& c, const std::string& u) override {
    if (Erro e = chama(entregarAoUsuario, c)) return e;
    return sis().EntregarAoUsuario(c, u);
  }
  Resultado<std::unique_ptr<Inscricao>> InscreverParada(std::function<void()> f) override {
    return sis().InscreverParada(std::move(f));
  }

 private:
  class ArquivoFalha final : public plataforma::Arquivo {
   public:
    ArquivoFalha(PlataformaTeste& p, std::unique_ptr<plataforma::Arquivo> a, std::string c)
        : p_(p), a_(std::move(a)), c_(std::move(c)) {}
    Resultado<size_t> Ler(void* d, size_t n) override { return a_->Ler(d, n); }
    Erro Escrever(const void* d, size_t n) override {
      if (Erro e = chama(p_.escrever, c_)) return e;
      return a_->Escrever(d, n);
    }
    Erro Sincronizar() override {
      if (Erro e = chama(p_.sincronizar, c_)) return e;
      return a_->Sincronizar();
    }
    Resultado<plataforma::InfoArquivo> Info() override { return a_->Info(); }
    Erro Fechar() override {
      Erro real = a_->Fechar();  // fecha de verdade mesmo quando finge falhar
      if (Erro e = chama(p_.fechar, c_)) return e;
      return real;
    }

   private:
    PlataformaTeste& p_;
    std::unique_ptr<plataforma::Arquivo> a_;
    std::string c_;
  };

  static Erro chama(const Gancho& g, const std::string& c) { return g ? g(c) : Erro(); }
  static plataforma::Plataforma& sis() { return plataforma::DoSistema(); }

  plataforma::Substituicao troca_;
};


// Erro de sistema qualquer (nem "não existe" nem "já existe").
inline Erro ErroSistema(const std::string& op, const std::string& caminho, const std::string& descricao) {
  return Erro(std::make_shared<plataforma::ErroSistema>(op, caminho, 5, plataforma::TipoErro::Outro, descricao));
}

}  // namespace estacao::teste
