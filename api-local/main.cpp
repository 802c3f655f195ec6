// quelvo-api-local: uma API local para experimentar uma estação de ponta a ponta.
//
//   quelvo-api-local [--pasta P] [--porta N] [--codigo C] [--revogar EST-0001] ...
//       sobe a API (TLS mútuo), o armazenamento e a página; para com Ctrl+C.
//   quelvo-api-local codigo --pasta P       cria e mostra um código de ativação novo
//   quelvo-api-local revogar --pasta P --estacao EST-0001
//       marca a estação como revogada (vale também com a API no ar)
#include <charconv>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "cmd/quelvo-estacao/opcoes.h"
#include "plataforma/plataforma.h"
#include "servidor.h"

namespace {

using estacao::Erro;

// Printed after an unknown subcommand.
constexpr const char* kUso =
    "uso: quelvo-api-local [opções]                          sobe a API local\n"
    "     quelvo-api-local codigo --pasta P                  cria um código de ativação\n"
    "     quelvo-api-local revogar --pasta P --estacao E     revoga a estação E\n"
    "Opções de quem sobe a API: quelvo-api-local -h\n";

// Portas e o atraso de teste: inteiros de 0 a 65535.
bool numero(const std::string& texto, int& destino) {
  // The whole text must parse: "8443" passes, while "84a", " 80", "+80" and "70000" fail. "-1"
  // parses but fails the range test.
  auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), destino);
  return ec == std::errc() && p == texto.data() + texto.size() && destino >= 0 && destino <= 65535;
}

// Prints the message to stderr and gives exit status 1.
int falhar(const std::string& msg) {
  std::cerr << msg << "\n";
  return 1;
}

// Opening the folder creates it and a default config when needed. The new code is a file on disk,
// so a server already running on the same folder accepts it, because GastarCodigo looks at the
// disk.
int codigo(const std::vector<std::string>& args) {
  estacao::cmd::ConjuntoOpcoes op("codigo", std::cerr);
  const std::string* pasta = op.Texto("pasta", "api-local", "pasta da API local");
  // A nonzero result from option parsing becomes exit status 2.
  if (op.Analisar(args)) return 2;
  auto est = apilocal::Estado::Abrir(*pasta);
  if (!est) return falhar("Não consegui abrir a pasta: " + est.error().Texto());
  auto c = (*est)->NovoCodigo();
  if (!c) return falhar("Não consegui criar o código: " + c.error().Texto());
  std::cout << "código de ativação: " << *c << "\n";
  return 0;
}

int revogar(const std::vector<std::string>& args) {
  estacao::cmd::ConjuntoOpcoes op("revogar", std::cerr);
  const std::string* pasta = op.Texto("pasta", "api-local", "pasta da API local");
  // If --estacao is left empty, CodigoValido fails and Revogar reports an unknown station.
  const std::string* estacao = op.Texto("estacao", "", "código da estação (ex.: EST-0001)");
  if (op.Analisar(args)) return 2;
  auto est = apilocal::Estado::Abrir(*pasta);
  if (!est) return falhar("Não consegui abrir a pasta: " + est.error().Texto());
  // Revogar writes revogadas/<code>, which a running server reads on each Revogada call.
  if (Erro e = (*est)->Revogar(*estacao)) return falhar("Não revoguei: " + e.Texto());
  std::cout << "estação " << *estacao << " revogada: o próximo heartbeat dela recebe a revogação\n";
  return 0;
}

int servir(const std::vector<std::string>& args) {
  estacao::cmd::ConjuntoOpcoes op("quelvo-api-local", std::cerr);
  const std::string* pasta = op.Texto("pasta", "api-local", "pasta da API local (CA, estado, capturas)");
  const std::string* endereco = op.Texto("endereco", "127.0.0.1", "endereço onde escutar");
  const std::string* pApi = op.Texto("porta", "8443", "porta da API (HTTPS, TLS mútuo); 0 = livre");
  const std::string* pArm = op.Texto("porta-armazenamento", "8444", "porta do armazenamento dos uploads (HTTP)");
  const std::string* pPag = op.Texto("porta-pagina", "8480", "porta da página para pessoas (HTTP)");
  const std::string* cod = op.Texto("codigo", "", "código de ativação a aceitar (padrão: um novo, sorteado)");
  const std::string* rev = op.Texto("revogar", "", "revoga a estação dada antes de subir");
  const std::string* atraso =
      op.Texto("atraso-por-bloco-ms", "0", "para testes: espera a cada bloco recebido de um arquivo");
  if (op.Analisar(args)) return 2;
  apilocal::OpcoesServidor o{*pasta, *endereco};
  // Port 0 is accepted, since the help text asks for a free port in that case.
  if (!numero(*pApi, o.PortaAPI) || !numero(*pArm, o.PortaArmazenamento) || !numero(*pPag, o.PortaPagina))
    return falhar("porta inválida");
  if (!numero(*atraso, o.AtrasoPorBlocoMs)) return falhar("atraso inválido");

  // Pedido de parada antes de tudo, para um Ctrl+C no início não deixar nada no meio.
  std::mutex mu;
  // The flag is set only under mu; the stop callback may run on another thread.
  std::condition_variable cv;
  bool parar = false;
  auto inscricao = plataforma::Atual().InscreverParada([&] {
    std::lock_guard g(mu);
    parar = true;
    cv.notify_all();
  });
  if (!inscricao) return falhar("Não consegui assinar os pedidos de parada: " + inscricao.error().Texto());

  auto s = apilocal::Servidor::Iniciar(o);
  if (!s) return falhar("A API local não subiu: " + s.error().Texto());
  // Applied through the started server's own Estado, before the activation code is printed.
  if (!rev->empty())
    if (Erro e = (*s)->N().estado->Revogar(*rev)) return falhar("Não revoguei: " + e.Texto());
  // An empty --codigo draws a random one. A given code is trimmed and uppercased, and an already
  // spent code stops startup.
  auto c = (*s)->N().estado->NovoCodigo(*cod);
  if (!c) return falhar("Código de ativação: " + c.error().Texto());

  std::cout << "API local em " << (*s)->URLAPI() << " (CA em " << *pasta << "/ca.crt)\n"
            << "armazenamento em " << (*s)->URLArmazenamento() << "\n"
            << "página em " << (*s)->URLPagina() << "\n"
            << "código de ativação: " << *c << "\n"
            << std::flush;
  std::unique_lock g(mu);
  // The predicate covers a stop that arrived before the wait began, as well as spurious wakeups.
  cv.wait(g, [&] { return parar; });
  // mu is released before Parar, so a late stop callback is never blocked on it during shutdown.
  g.unlock();
  (*s)->Parar();
  std::cout << "API local encerrada" << std::endl;
  return 0;
}

}  // namespace

// "codigo" and "revogar" get the remaining arguments. Any other word not starting with '-' gets
// the usage text and exit status 2. No arguments, or options only, start the server.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "codigo") return codigo({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "revogar") return revogar({args.begin() + 1, args.end()});
  if (!args.empty() && !args[0].starts_with("-")) {
    std::cerr << "comando desconhecido: " << args[0] << "\n\n" << kUso;
    return 2;
  }
  return servir(args);
}
