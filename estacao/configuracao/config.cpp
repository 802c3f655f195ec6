#include "estacao/configuracao/config.h"
#include "estacao/configuracao/remota.h"

#include "estacao/extracao/extrator.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

namespace {

// Pasta dos dados da máquina inteira. No Linux não há ProgramData; /var/lib faz o papel.
std::string programData() {
  std::string v = plataforma::Atual().Ambiente("ProgramData");
  if (!v.empty()) return v;
#ifdef _WIN32
  return "C:\\ProgramData";
#else
  return "/var/lib";
#endif
}

}  // namespace

std::string Config::dirFila() const { return plataforma::Juntar(DirDados, "fila"); }

std::string Config::enviados() const {
  if (!PastaEnviados.empty()) return PastaEnviados;
  return plataforma::Juntar(PastaEntrada, "enviados");
}

std::string Config::erros() const {
  if (!PastaErros.empty()) return PastaErros;
  return plataforma::Juntar(PastaEntrada, "erros");
}

std::string Config::dirCredencial() const { return plataforma::Juntar(DirDados, "credencial"); }

std::string Config::LogArquivoEfetivo() const {
  if (!LogArquivo.empty()) return LogArquivo;
  return plataforma::Juntar(DirDados, "estacao.log");
}

std::string DirDadosPadrao() { return plataforma::Juntar(programData(), "Quelvo", "Estacao"); }

std::string CaminhoConfigPadrao() { return plataforma::Juntar(DirDadosPadrao(), "estacao.json"); }

Erro Config::Validar() const {
  std::vector<Erro> problemas;
  if (APIURL.empty()) problemas.push_back(NovoErro("api_url vazio"));
  if (DirDados.empty()) problemas.push_back(NovoErro("dir_dados vazio"));
  if (PastaEntrada.empty())
    problemas.push_back(NovoErro("pasta_entrada vazia: informe a pasta de saída do software de captura"));
  // Um nulo no meio de um caminho ("\u0000" no JSON) o cortaria em silêncio no sistema.
  for (auto [chave, valor] : {std::pair{"dir_dados", &DirDados}, {"pasta_entrada", &PastaEntrada},
                              {"pasta_enviados", &PastaEnviados}, {"pasta_erros", &PastaErros},
                              {"log_arquivo", &LogArquivo}})
    if (valor->find('\0') != std::string::npos)
      problemas.push_back(NovoErro(std::string(chave) + " contém um caractere nulo"));
  // Padrões e formato do código só se conferem compilando-os como o agente fará.
  if (auto ext = NovoExtrator(*this, ConfigRemota{}); !ext) problemas.push_back(ext.error());
  return Juntar(problemas);
}

}  // namespace estacao
