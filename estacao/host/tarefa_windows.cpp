// A tarefa agendada do Windows: definição em XML (esquema 1.2 do Agendador de Tarefas)
// gravada em UTF-16 na pasta de dados e registrada pelo schtasks.
#include "estacao/comum/texto.h"
#include "estacao/host/servico.h"
#include "estacao/host/servico_interno.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"
#include "plataforma/rodar.h"

namespace estacao {

namespace {

// Caracteres que o XML 1.0 aceita num documento.
bool CaractereXML(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) ||
         (r >= 0x10000 && r <= 0x10FFFF);
}

Erro gravarDefinicao(const std::string& caminho, const std::string& bytes) {
  plataforma::OpcoesCriar op;
  op.modo = 0600;
  auto arquivo = plataforma::Atual().Criar(caminho, op);
  if (!arquivo) return arquivo.error();
  if (Erro e = (*arquivo)->Escrever(bytes.data(), bytes.size())) return e;
  return (*arquivo)->Fechar();
}

}  // namespace

std::string escaparXML(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto [runa, n] = LerRuna(s, i);
    i += n;
    switch (runa) {
      case '"': r += "&#34;"; break;
      case '\'': r += "&#39;"; break;
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '\t': r += "&#x9;"; break;
      case '\n': r += "&#xA;"; break;
      case '\r': r += "&#xD;"; break;
      default: AcrescentarRuna(r, CaractereXML(runa) ? runa : 0xFFFD);
    }
  }
  return r;
}

std::string utf16LE(std::string_view texto) {
  std::string r = "\xFF\xFE";
  r.reserve(2 + texto.size() * 2);
  auto unidade = [&r](char32_t u) {
    r += static_cast<char>(u & 0xFF);
    r += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < texto.size();) {
    auto [runa, n] = LerRuna(texto, i);
    i += n;
    if (runa >= 0x10000) {
      runa -= 0x10000;
      unidade(0xD800 + (runa >> 10));
      unidade(0xDC00 + (runa & 0x3FF));
    } else {
      unidade(runa);
    }
  }
  return r;
}

std::string TarefaWindows(const std::string& programa, const std::string& config, const std::string& usuario,
                          bool semIniciar) {
  // No Windows a tarefa roda sempre como SYSTEM; usuário e início imediato não entram aqui.
  (void)usuario;
  (void)semIniciar;
  std::string argumentos = "executar --config \"" + config + "\"";
  std::string t;
  auto linha = [&t](std::string_view s) {
    t += s;
    t += '\n';
  };
  linha("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");
  linha("<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">");
  linha("  <RegistrationInfo><Description>Agente da estação de digitalização do Quelvo</Description></RegistrationInfo>");
  linha("  <Triggers><BootTrigger><Enabled>true</Enabled></BootTrigger></Triggers>");
  linha("  <Principals><Principal id=\"Author\"><UserId>S-1-5-18</UserId><RunLevel>HighestAvailable</RunLevel>"
        "</Principal></Principals>");
  linha("  <Settings>");
  for (std::string_view ajuste : {
           "<MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
           "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
           "<StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
           "<AllowHardTerminate>true</AllowHardTerminate>",
           "<StartWhenAvailable>true</StartWhenAvailable>",
           "<RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>",
           "<IdleSettings><StopOnIdleEnd>false</StopOnIdleEnd><RestartOnIdle>false</RestartOnIdle></IdleSettings>",
           "<AllowStartOnDemand>true</AllowStartOnDemand>",
           "<Enabled>true</Enabled>",
           "<Hidden>false</Hidden>",
           "<RunOnlyIfIdle>false</RunOnlyIfIdle>",
           "<WakeToRun>false</WakeToRun>",
           "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>",
           "<Priority>7</Priority>",
           "<RestartOnFailure><Interval>PT1M</Interval><Count>999</Count></RestartOnFailure>",
       })
    linha("    " + std::string(ajuste));
  linha("  </Settings>");
  linha("  <Actions Context=\"Author\"><Exec>");
  linha("    <Command>" + escaparXML(programa) + "</Command>");
  linha("    <Arguments>" + escaparXML(argumentos) + "</Arguments>");
  linha("    <WorkingDirectory>" + escaparXML(plataforma::Dir(programa)) + "</WorkingDirectory>");
  linha("  </Exec></Actions>");
  linha("</Task>");
  return t;
}

Resultado<std::string> instalarTarefaWindows(const CaminhosServico& c, const std::string& usuario, bool semIniciar,
                                             const std::string& dirDados) {
  auto& p = plataforma::Atual();
  if (Erro e = p.CriarPastas(dirDados, 0700)) return Falha(e);
  std::string arquivo = plataforma::Juntar(dirDados, kArquivoTarefa);
  if (Erro e = gravarDefinicao(arquivo, utf16LE(TarefaWindows(c.programa, c.config, usuario, semIniciar))))
    return Falha(e);
  const std::string nome(kNomeTarefa);
  // /F: uma tarefa com o mesmo nome é substituída (reinstalar é o mesmo comando).
  if (Erro e = plataforma::Rodar("schtasks", {"/Create", "/TN", nome, "/XML", arquivo, "/F"}))
    return Falha(comConselho(e, "(rode o PowerShell como administrador)"));
  if (!semIniciar) {
    // Se não iniciar agora, a tarefa continua registrada e inicia no próximo boot.
    if (Erro e = plataforma::Rodar("schtasks", {"/Run", "/TN", nome})) return Falha(e);
  }
  return "tarefa agendada " + nome + " (inicia com o Windows, como SYSTEM)";
}

}  // namespace estacao
