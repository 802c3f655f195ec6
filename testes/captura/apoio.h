// Apoio aos testes do agente: relógio falso, uma API falsa e os registros do log em
// memória; a pasta temporária e a plataforma que falha vêm de testes/apoio/plataforma_teste.h.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "estacao/captura/agente.h"
#include "plataforma/plataforma.h"
#include "testes/apoio/plataforma_teste.h"

namespace estacao::teste {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline void Gravar(const std::string& caminho, const std::string& dados) {
  fs::create_directories(fs::path(caminho).parent_path());
  std::ofstream(caminho, std::ios::binary) << dados;
}

inline void Anexar(const std::string& caminho, const std::string& dados) {
  std::ofstream(caminho, std::ios::binary | std::ios::app) << dados;
}

// Nomes numa pasta em ordem; pasta ausente dá lista vazia.
inline std::vector<std::string> Nomes(const std::string& pasta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(pasta, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

inline const std::string kPDF = "%PDF-1.7\n conteúdo\n";

// 2026-03-05T14:07:09-03:00: o deslocamento é fixo para o texto dos motivos não depender da máquina.
inline Tempo InicioRelogio() {
  using namespace std::chrono;
  return Tempo::De(Instante(sys_days{2026y / 3 / 5} + 17h + 7min + 9s), -3 * 3600);
}

class APIFalsa final : public API {
 public:
  // Respostas configuráveis; por omissão tudo dá certo e vem vazio.
  std::function<Resultado<pb::ObterConfigEstacaoResponse>()> config = [] {
    return pb::ObterConfigEstacaoResponse{};
  };
  std::function<Resultado<pb::HeartbeatEstacaoResponse>()> heartbeat = [] { return pb::HeartbeatEstacaoResponse{}; };
  std::function<void()> aoHeartbeat;  // roda dentro da chamada, antes da resposta
  std::vector<pb::HeartbeatEstacaoRequest> heartbeats;
  int obterConfig = 0;

  Resultado<pb::ObterConfigEstacaoResponse> ObterConfig(const Contexto&) override {
    ++obterConfig;
    return config();
  }
  Resultado<pb::HeartbeatEstacaoResponse> Heartbeat(const Contexto&, const pb::HeartbeatEstacaoRequest& req) override {
    heartbeats.push_back(req);
    if (aoHeartbeat) aoHeartbeat();
    return heartbeat();
  }
  Resultado<pb::ConsultarItemCapturaResponse> ConsultarItem(const Contexto&, const std::string&) override {
    return Falha(NovoErro("não usado"));
  }
  Resultado<pb::IniciarCapturaResponse> IniciarCaptura(const Contexto&, const pb::IniciarCapturaRequest&) override {
    return Falha(NovoErro("não usado"));
  }
  Resultado<pb::ConcluirCapturaResponse> ConcluirCaptura(const Contexto&, const pb::ConcluirCapturaRequest&) override {
    return Falha(NovoErro("não usado"));
  }
  Resultado<pb::ConcluirCapturaResponse> EnviarMultipart(const Contexto&, const pb::IniciarCapturaRequest&,
                                                        const std::vector<ArquivoEnvio>&) override {
    return Falha(NovoErro("não usado"));
  }
  Erro EnviarArquivo(const Contexto&, const URLUpload&, const ArquivoEnvio&) override {
    return NovoErro("não usado");
  }
};

inline Erro ErroAcesso(const std::string& op, const std::string& caminho) {
  return Erro(std::make_shared<plataforma::ErroSistema>(op, caminho, 13, plataforma::TipoErro::Outro,
                                                        "permission denied"));
}

// Um agente sobre pastas temporárias: entrada/, dados/ (fila e credencial), relógio falso
// e log em memória a partir de debug.
class AgenteTeste {
 public:
  explicit AgenteTeste(std::function<void(Config&)> ajustar = {}) {
    cfg.APIURL = "https://api.exemplo.test";
    cfg.DirDados = pasta.Dir() + "/dados";
    cfg.PastaEntrada = pasta.Dir() + "/entrada";
    if (ajustar) ajustar(cfg);
    fs::create_directories(cfg.PastaEntrada);
    auto logger = std::make_shared<Logger>(saida, static_cast<int>(Nivel::Debug));
    auto r = NovoAgente(api, logger, cfg);
    if (!r) throw std::runtime_error(r.error().Texto());
    a = std::move(*r);
    a->Agora = [this] { return agora; };
  }

  std::string Entrada(const std::string& nome) const { return cfg.PastaEntrada + "/" + nome; }
  std::string Erros(const std::string& nome = "") const { return cfg.PastaEntrada + "/erros" + (nome.empty() ? "" : "/" + nome); }
  std::string Fila() const { return cfg.DirDados + "/fila"; }

  // Põe o relógio falso em início + d e varre.
  Erro VarrerEm(Duracao d) {
    agora = InicioRelogio().Mais(d);
    return a->Varrer(Contexto::Fundo());
  }

  std::vector<nlohmann::ordered_json> Registros() const {
    std::vector<nlohmann::ordered_json> r;
    for (const std::string& linha : saida->Registros()) r.push_back(nlohmann::ordered_json::parse(linha));
    return r;
  }
  std::vector<nlohmann::ordered_json> Registros(const std::string& msg) const {
    std::vector<nlohmann::ordered_json> r;
    for (auto& j : Registros())
      if (j["msg"] == msg) r.push_back(j);
    return r;
  }
  // Só os atributos (sem time, level e msg), para comparar inteiros.
  static nlohmann::ordered_json Atributos(nlohmann::ordered_json j) {
    j.erase("time");
    j.erase("level");
    j.erase("msg");
    return j;
  }

  std::vector<Envio> Envios() const { return a->fila.Listar().envios; }

  PastaTemporaria pasta;
  Config cfg;
  std::shared_ptr<APIFalsa> api = std::make_shared<APIFalsa>();
  std::shared_ptr<SaidaMemoria> saida = std::make_shared<SaidaMemoria>();
  Tempo agora = InicioRelogio();
  std::unique_ptr<Agente> a;
};

}  // namespace estacao::teste
