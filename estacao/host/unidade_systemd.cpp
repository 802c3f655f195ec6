// O serviço do systemd: a unidade em /etc/systemd/system, reescrita a cada instalação, e o
// systemctl para recarregar, habilitar e (re)iniciar. Com um usuário que não é root, ele
// passa a ser dono da pasta de dados e do segredo da máquina, que o selo da chave usa.
#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/texto.h"
#include "estacao/host/servico.h"
#include "estacao/host/servico_interno.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"
#include "plataforma/rodar.h"

namespace estacao {

namespace {

// Uma linha da unidade não carrega controles (a quebra de linha encerraria o valor) e o
// systemd ignora linhas que não são UTF-8 válido.
Erro conferirTexto(const char* oque, const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F)
      return NovoErro(std::string(oque) + " " + Aspas(s) + " tem caracteres de controle, que uma unidade do systemd não aceita");
  if (UTF8Valido(s) != s)
    return NovoErro(std::string(oque) + " " + Aspas(s) + " não é UTF-8 válido, que uma unidade do systemd exige");
  return {};
}

// %: especificadores do systemd. Vale em todo valor que não é palavra de ExecStart.
std::string semEspecificadores(std::string_view s) {
  std::string r;
  for (char c : s) {
    if (c == '%') r += '%';
    r += c;
  }
  return r;
}

// WorkingDirectory não tem aspas: o valor é o resto da linha, sem os brancos das pontas. Uma
// pasta que termina em espaço ganha uma "/" no fim, que o systemd tira ao normalizar o caminho.
std::string pastaSystemd(const std::string& pasta) {
  std::string r = semEspecificadores(pasta);
  if (!r.empty() && r.back() == ' ') r += '/';
  return r;
}

Erro criarUnidade(const std::string& texto) {
  std::string caminho = plataforma::Juntar(plataforma::Atual().PastaUnidadesSystemd(), kUnidadeSystemd);
  return gravarAtomico(caminho, texto, 0644);
}

// O serviço precisa ler a credencial: a pasta de dados e o segredo do selo passam ao usuário.
Erro entregarDados(const std::string& usuario, const std::string& dirDados) {
  auto& p = plataforma::Atual();
  if (Erro e = p.EntregarAoUsuario(dirDados, usuario)) return e;
  std::string segredo = plataforma::CaminhoSegredoMaquina();
  auto info = p.Lstat(segredo);
  // Sem segredo ainda (chave não selada): nada a entregar; quem o criar depois cria como root.
  if (!info && info.error().Eh(plataforma::ErrNaoExiste)) return {};
  if (!info) return info.error();
  return p.EntregarAoUsuario(segredo, usuario);
}

}  // namespace

std::string palavraSystemd(std::string_view s, bool executavel) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '%') r += '%';
    if (!executavel && c == '$') r += '$';
    if (!executavel && (c == '\\' || c == '"')) r += '\\';
    r += c;
  }
  return r + "\"";
}

Resultado<std::string> UnidadeSystemd(const std::string& programa, const std::string& config,
                                      const std::string& usuario) {
  if (Erro e = conferirTexto("o caminho do programa", programa)) return Falha(e);
  // O systemd recusa a unidade inteira se o executável tem um desses, com ou sem escape.
  if (programa.find_first_of("\"'\\") != std::string::npos)
    return Falha(NovoErro("o systemd não roda um programa cujo caminho tem aspas, apóstrofo ou barra invertida (" +
                          programa + "): ponha o programa numa pasta sem esses caracteres"));
  if (Erro e = conferirTexto("o caminho da configuração", config)) return Falha(e);
  if (Erro e = conferirTexto("o usuário", usuario)) return Falha(e);
  std::string t;
  auto linha = [&t](std::string_view s) {
    t += s;
    t += '\n';
  };
  linha("[Unit]");
  linha("Description=Agente da estação de digitalização do Quelvo");
  linha("After=network.target");
  linha("");
  linha("[Service]");
  linha("Type=simple");
  linha("User=" + semEspecificadores(usuario.empty() ? "root" : usuario));
  linha("ExecStart=" + palavraSystemd(programa, true) + " executar --config " + palavraSystemd(config, false));
  linha("WorkingDirectory=" + pastaSystemd(plataforma::Dir(programa)));
  // Reinicia depois de um minuto, como a tarefa do Windows; o código 3 (estação revogada)
  // não volta, ou o serviço ficaria batendo na API com uma credencial apagada.
  linha("Restart=on-failure");
  linha("RestartSec=60");
  linha("RestartPreventExitStatus=3");
  linha("");
  linha("[Install]");
  linha("WantedBy=multi-user.target");
  return t;
}

Resultado<std::string> instalarServicoSystemd(const CaminhosServico& c, const std::string& usuario, bool semIniciar,
                                              const std::string& dirDados) {
  auto& p = plataforma::Atual();
  std::string conta = usuario.empty() ? "root" : usuario;
  // Tudo o que pode ser recusado é conferido antes de se gravar qualquer coisa.
  auto unidade = UnidadeSystemd(c.programa, c.config, conta);
  if (!unidade) return Falha(unidade.error());
  if (conta != "root") {
    auto existe = p.UsuarioExiste(conta);
    if (!existe) return Falha(existe.error());
    if (!*existe) return Falha(NovoErro("o usuário " + conta + " não existe nesta máquina (crie-o antes ou use --usuario root)"));
  }
  if (Erro e = p.CriarPastas(dirDados, 0700)) return Falha(e);
  if (conta != "root") {
    if (Erro e = entregarDados(conta, dirDados)) return Falha(e);
  }
  if (Erro e = criarUnidade(*unidade)) return Falha(e);

  const std::string servico(kUnidadeSystemd);
  if (Erro e = plataforma::Rodar("systemctl", {"daemon-reload"})) return Falha(comConselho(e, "(rode como root)"));
  if (Erro e = plataforma::Rodar("systemctl", {"enable", servico})) return Falha(comConselho(e, "(rode como root)"));
  if (!semIniciar) {
    // restart, e não start: uma segunda instalação passa a rodar o programa novo. Se falhar,
    // o serviço continua habilitado e inicia no próximo boot.
    if (Erro e = plataforma::Rodar("systemctl", {"restart", servico})) return Falha(e);
  }
  return "serviço systemd " + servico + " (inicia com o sistema, como " + conta + ")";
}

}  // namespace estacao
