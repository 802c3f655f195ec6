// `instalar-servico`: registra o agente para iniciar com o sistema.
#include "cmd/quelvo-estacao/comandos.h"
#include "estacao/identidade/credencial.h"

namespace estacao::cmd {

namespace {

const Erro errInstalacaoIndisponivel = NovoErro("instalação do serviço ainda não disponível nesta versão do agente");

// Ponto de ligação com o registro do serviço: devolve a descrição do que foi registrado.
// Esta versão do agente ainda não sabe registrar.
Resultado<std::string> registrarServico(const std::string& caminhoConfig, const std::string& usuario,
                                        bool semIniciar, const std::string& dirDados) {
  (void)caminhoConfig;
  (void)usuario;
  (void)semIniciar;
  (void)dirDados;
  return Falha(errInstalacaoIndisponivel);
}

}  // namespace

int instalarServico(const std::string& caminhoConfig, const Config& cfg, const std::string& usuario,
                    bool semIniciar, std::ostream& saida, std::ostream& erros) {
  if (!Ativada(cfg)) {
    erros << "Ative a estação antes de instalar o serviço: quelvo-estacao ativar --codigo <CÓDIGO>\n";
    return 1;
  }
  auto descricao = registrarServico(caminhoConfig, usuario, semIniciar, cfg.DirDados);
  if (!descricao) {
    erros << "O serviço não foi instalado: " << descricao.error().Texto() << "\n";
    return 1;
  }
  saida << "Agente registrado: " << *descricao << ". Log em " << cfg.LogArquivoEfetivo() << ".\n";
  return 0;
}

}  // namespace estacao::cmd
