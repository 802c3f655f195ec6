#include "testes/e2e/cenario.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

namespace estacao::teste {

namespace fs = std::filesystem;

namespace {

void gravar(const std::string& caminho, const std::string& conteudo) {
  std::ofstream(caminho, std::ios::binary) << conteudo;
}

int portaDe(const std::string& url) {
  auto doisPontos = url.rfind(':');
  return doisPontos == std::string::npos ? 0 : std::atoi(url.c_str() + doisPontos + 1);
}

}  // namespace

std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

Json LerArquivoJSON(const std::string& caminho) {
  auto j = LerJSON(Ler(caminho));
  return j && j->is_object() ? *j : Json::object();
}

std::string PDF(size_t tamanho, char enchimento) {
  std::string s = "%PDF-1.4\n";
  s.resize(tamanho > s.size() ? tamanho : s.size(), enchimento);
  return s;
}

std::string PNG(size_t tamanho, char enchimento) {
  std::string s = "\x89PNG\r\n\x1a\n";
  s.resize(tamanho > s.size() ? tamanho : s.size(), enchimento);
  return s;
}

Cenario::Cenario()
    : api_bin_(QUELVO_API_LOCAL_BIN_E2E),
      agente_bin_(QUELVO_BIN_E2E),
      raiz_(tmp_.Caminho()),
      pastaAPI_(raiz_ + "/api"),
      entrada_(raiz_ + "/entrada"),
      programData_(raiz_ + "/ProgramData"),
      dados_(programData_ + "/Quelvo/Estacao"),
      config_(dados_ + "/estacao.json") {}

void Cenario::SetUp() {
  // Sem os dois programas o teste falha dizendo como prepará-los, nunca passa calado.
  for (const auto& p : {api_bin_, agente_bin_})
    ASSERT_TRUE(std::filesystem::exists(p)) << p << " não existe: compile com cmake --build (alvo testes_e2e)";
  fs::create_directories(pastaAPI_);
  fs::create_directories(entrada_);
  fs::create_directories(raiz_ + "/prontos");
  ConfigurarAPI(Json::object());
}

void Cenario::TearDown() {
  if (agente_) agente_->Sinal(SIGTERM);
  if (agente_ && !agente_->Esperar(std::chrono::seconds(10))) ADD_FAILURE() << "o agente não parou com SIGTERM";
  if (api_) PararAPI();
  if (HasFailure()) {
    std::cerr << "---- log da API local ----\n" << Log("api.log") << "---- log do agente ----\n" << Log("agente.log")
              << "---- ativar ----\n" << Log("ativar.log") << "----\n";
  }
}

void Cenario::ConfigurarAPI(const Json& campos) {
  Json cfg{{"tenant_id", "tenant-e2e"},
           {"unidade_codigo", "UN-E2E"},
           {"formato_item", "[A-Z]{1,4}-\\d{3,}"},
           {"itens", Json::array()},
           {"itens_recusados", {{"ABC-999", "item já digitalizado"}}},
           {"limite_multipart_bytes", int64_t{64} << 20},
           {"validade_upload_s", 900},
           {"versao_recomendada", ""},
           {"estacao", {{"limite_multipart_bytes", "0"}}}};
  cfg.merge_patch(campos);
  gravar(pastaAPI_ + "/config.json", cfg.dump(2) + "\n");
}

void Cenario::SubirAPI(const std::vector<std::string>& extras, int porta, int portaArmazenamento) {
  std::vector<std::string> args{"--pasta", pastaAPI_, "--porta", std::to_string(porta), "--porta-armazenamento",
                                std::to_string(portaArmazenamento), "--porta-pagina", "0"};
  // O código do cenário vale uma vez; depois de gasto, a API sorteia outro ao subir.
  if (!fs::exists(pastaAPI_ + "/codigos/usados/" + kCodigo)) args.insert(args.end(), {"--codigo", kCodigo});
  args.insert(args.end(), extras.begin(), extras.end());
  // A última linha do início vem depois de enderecos.json e do código de ativação.
  const auto log = Log("api.log").size();
  api_ = std::make_unique<Processo>(api_bin_, args, raiz_ + "/api.log", std::map<std::string, std::string>{});
  ASSERT_TRUE(EsperarAte([&] { return Log("api.log").find("código de ativação: ", log) != std::string::npos ||
                                      !api_->Rodando(); },
                         std::chrono::seconds(30), "a API local subir"));
  ASSERT_TRUE(api_->Rodando()) << "a API local terminou ao subir";
  Json e = LerArquivoJSON(pastaAPI_ + "/enderecos.json");
  urlAPI_ = e.value("api", "");
  portaAPI_ = portaDe(urlAPI_);
  portaArmazenamento_ = portaDe(e.value("armazenamento", ""));
  ASSERT_GT(portaAPI_, 0) << e.dump();
}

void Cenario::PararAPI() {
  api_->Sinal(SIGTERM);
  auto c = api_->Esperar(std::chrono::seconds(15));
  EXPECT_EQ(c, 0) << "a API local não parou com SIGTERM";
  api_.reset();
}

void Cenario::AtivarEstacao() {
  // A ativação confia na CA local pelas raízes padrão do OpenSSL; dali em diante a
  // credencial traz a CA.
  auto r = RodarAteOFim(agente_bin_,
                        {"ativar", "--config", config_, "--codigo", kCodigo, "--api", urlAPI_, "--pasta", entrada_,
                         "--software", "Teste E2E", "--operador", "ci"},
                        raiz_ + "/ativar.log",
                        {{"ProgramData", programData_}, {"SSL_CERT_FILE", pastaAPI_ + "/ca.crt"}});
  ASSERT_EQ(r.codigo, 0) << r.texto;
  Json cfg = LerArquivoJSON(config_);
  ASSERT_FALSE(cfg.empty()) << Ler(config_);
  for (const char* chave : {"espera_estavel_s", "espera_lote_s", "intervalo_varredura_s", "intervalo_heartbeat_s"})
    cfg[chave] = 1;
  gravar(config_, cfg.dump(2) + "\n");
}

void Cenario::IniciarAgente() {
  agente_ = std::make_unique<Processo>(agente_bin_, std::vector<std::string>{"executar", "--config", config_},
                                       raiz_ + "/agente.log",
                                       std::map<std::string, std::string>{{"ProgramData", programData_}});
}

void Cenario::Digitalizar(const std::string& nome, const std::string& conteudo) {
  gravar(raiz_ + "/prontos/" + nome, conteudo);
  fs::rename(raiz_ + "/prontos/" + nome, entrada_ + "/" + nome);
}

bool Cenario::EsperarAte(const std::function<bool()>& condicao, std::chrono::seconds prazo,
                         const std::string& descricao) {
  auto fim = std::chrono::steady_clock::now() + prazo;
  while (!condicao()) {
    if (std::chrono::steady_clock::now() >= fim) {
      ADD_FAILURE() << "passaram " << prazo.count() << " s esperando " << descricao;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::vector<Cenario::Captura> Cenario::Capturas() const {
  std::vector<Captura> v;
  std::error_code ec;
  for (const auto& d : fs::directory_iterator(pastaAPI_ + "/capturas", ec)) {
    if (!d.is_directory()) continue;
    Json a = LerArquivoJSON(d.path() / "anuncio.json");
    Json r = LerArquivoJSON(d.path() / "resultado.json");
    if (a.empty()) continue;
    Captura c;
    c.Id = a.value("id", "");
    c.Pasta = d.path().string();
    c.Chave = a.value("chave_idempotencia", "");
    c.Item = a.value("anuncio", Json::object()).value("item_codigo", "");
    if (!r.empty()) {
      c.Situacao = r.value("situacao", "");
      c.Via = r.value("via", "");
      c.Motivo = r.value("motivo", "");
    }
    v.push_back(c);
  }
  return v;
}

std::vector<std::string> Cenario::Fila() const {
  std::vector<std::string> v;
  std::error_code ec;
  for (const auto& d : fs::directory_iterator(dados_ + "/fila", ec))
    if (d.path().extension() == ".json") v.push_back(d.path().stem().string());
  return v;
}

std::string Cenario::Enviado(const std::string& nome) const {
  static const std::regex dia(R"(\d{4}-\d{2}-\d{2})");
  std::error_code ec;
  for (const auto& d : fs::directory_iterator(entrada_ + "/enviados", ec))
    if (std::regex_match(d.path().filename().string(), dia) && fs::exists(d.path() / nome)) return d.path() / nome;
  return "";
}

std::string Cenario::Log(const std::string& nome) const { return Ler(raiz_ + "/" + nome); }

}  // namespace estacao::teste
