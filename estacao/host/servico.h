// Registro do agente para iniciar com o sistema: tarefa agendada no Windows (schtasks,
// como SYSTEM) ou serviço do systemd no Linux. Os dois formatos são texto e listas de
// argumentos, montados e testados em qualquer sistema; qual deles se instala é escolhido
// pelo sistema em que o programa roda. Sem estado; roda na thread de quem chama.
#pragma once

#include <string>
#include <string_view>

#include "estacao/comum/erro.h"

namespace estacao {

enum class Anfitriao { Windows, Linux };
// O sistema em que este programa roda.
Anfitriao AnfitriaoAtual();

// Registra o agente e devolve uma linha que descreve o que foi registrado. Programa vazio:
// o executável em execução. Programa e configuração viram caminhos absolutos. O usuário e
// `semIniciar` valem para os dois; no Windows a tarefa sempre roda como SYSTEM.
Resultado<std::string> InstalarServico(const std::string& programa, const std::string& config,
                                       const std::string& usuario, bool semIniciar, const std::string& dirDados);
// O mesmo, num formato escolhido (os testes instalam os dois em qualquer sistema).
Resultado<std::string> InstalarServico(Anfitriao anfitriao, const std::string& programa, const std::string& config,
                                       const std::string& usuario, bool semIniciar, const std::string& dirDados);

// --- Windows: Agendador de Tarefas ---
inline constexpr std::string_view kNomeTarefa = "\\Quelvo\\EstacaoDigitalizacao";
inline constexpr std::string_view kArquivoTarefa = "tarefa-estacao.xml";

// O texto da definição da tarefa (esquema 1.2), com os caminhos como recebidos. O usuário
// e `semIniciar` não mudam nada nela.
std::string TarefaWindows(const std::string& programa, const std::string& config, const std::string& usuario,
                          bool semIniciar);
// Texto de XML com aspas, apóstrofo, &, <, >, tab, LF e CR em referências; caracteres que o
// XML não aceita e bytes fora do UTF-8 viram U+FFFD.
std::string escaparXML(std::string_view s);
// Marca FF FE seguida das unidades UTF-16 (byte baixo primeiro); UTF-8 inválido vira U+FFFD.
std::string utf16LE(std::string_view texto);

// --- Linux: systemd ---
inline constexpr std::string_view kUnidadeSystemd = "quelvo-estacao.service";

// O texto da unidade. Falha se um caminho ou o usuário não cabem numa unidade (caracteres
// de controle, UTF-8 inválido) ou se o systemd recusaria o programa (aspas, apóstrofo ou
// barra invertida no caminho dele). Usuário vazio: root.
Resultado<std::string> UnidadeSystemd(const std::string& programa, const std::string& config,
                                      const std::string& usuario);
// Uma palavra de ExecStart entre aspas, com % dobrado; num argumento também \ e " escapados
// e $ dobrado (o systemd não expande variáveis no caminho do executável).
std::string palavraSystemd(std::string_view s, bool executavel);

}  // namespace estacao
