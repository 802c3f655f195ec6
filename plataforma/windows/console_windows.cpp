// Pedidos de parada pelos eventos do console: Ctrl+C e Ctrl+Break interrompem; fechar a
// janela, sair da sessão e desligar terminam. Nos de término o Windows encerra o processo
// assim que o tratador volta, então o tratador segura até a inscrição ser solta, isto é,
// até o agente ter parado e fechado o que tinha aberto.
#include <condition_variable>
#include <mutex>
#include <vector>

#include "plataforma/windows/interno.h"

namespace plataforma::janelas {

namespace {

// O estado de uma inscrição; o tratador guarda uma cópia do ponteiro enquanto o usa.
struct Estado {
  std::mutex mu;
  std::condition_variable solta;
  std::function<void()> aviso;
  bool ativa = true;
};

std::mutex muInscricoes;
std::vector<std::shared_ptr<Estado>> inscricoes;

class InscricaoWindows final : public Plataforma::Inscricao {
 public:
  explicit InscricaoWindows(std::shared_ptr<Estado> e) : estado_(std::move(e)) {}
  ~InscricaoWindows() override {
    {
      std::lock_guard<std::mutex> g(muInscricoes);
      std::erase(inscricoes, estado_);
      if (inscricoes.empty()) SetConsoleCtrlHandler(TratarEventoConsole, FALSE);
    }
    std::lock_guard<std::mutex> g(estado_->mu);
    estado_->ativa = false;
    estado_->solta.notify_all();
  }

 private:
  std::shared_ptr<Estado> estado_;
};

}  // namespace

BOOL WINAPI TratarEventoConsole(DWORD evento) {
  bool termino = evento == CTRL_CLOSE_EVENT || evento == CTRL_LOGOFF_EVENT || evento == CTRL_SHUTDOWN_EVENT;
  if (!termino && evento != CTRL_C_EVENT && evento != CTRL_BREAK_EVENT) return FALSE;
  std::vector<std::shared_ptr<Estado>> atuais;
  {
    std::lock_guard<std::mutex> g(muInscricoes);
    atuais = inscricoes;
  }
  if (atuais.empty()) return FALSE;  // ninguém inscrito: o tratamento padrão encerra
  // Esta já é uma thread do sistema, própria do evento: o aviso pode rodar aqui.
  for (auto& e : atuais) {
    std::lock_guard<std::mutex> g(e->mu);
    if (e->ativa) e->aviso();
  }
  if (termino) {
    for (auto& e : atuais) {
      std::unique_lock<std::mutex> g(e->mu);
      e->solta.wait(g, [&] { return !e->ativa; });
    }
  }
  return TRUE;
}

Resultado<std::unique_ptr<Plataforma::Inscricao>> InscreverParada(std::function<void()> aoParar) {
  auto estado = std::make_shared<Estado>();
  estado->aviso = std::move(aoParar);
  std::lock_guard<std::mutex> g(muInscricoes);
  if (inscricoes.empty() && !SetConsoleCtrlHandler(TratarEventoConsole, TRUE))
    return estacao::Falha(ErroDe("SetConsoleCtrlHandler", "", GetLastError()));
  inscricoes.push_back(estado);
  return std::unique_ptr<Plataforma::Inscricao>(new InscricaoWindows(std::move(estado)));
}

}  // namespace plataforma::janelas
