// `instalar-servico`: registra o agente para iniciar com o sistema.
#include "cmd/quelvo-estacao/comandos.h"
#include "estacao/host/servico.h"
#include "estacao/identidade/credencial.h"

namespace estacao::cmd {

int instalarServico(const std::string& caminhoConfig, const Config& cfg, const std::string& usuario,
                    bool semIniciar, std::ostream& saida, std::ostream& erros) {
  if (!Ativada(cfg)) {
    erros << "Ative a estação antes de instalar o serviço: quelvo-estacao ativar --codigo <CÓDIGO>\n";
    return 1;
  }
  // Programa vazio: o serviço roda este mesmo executável.
  auto descricao = InstalarServico("", caminhoConfig, usuario, semIniciar, cfg.DirDados);
  if (!descricao) {
    erros << "O serviço não foi instalado: " << descricao.error().Texto() << "\n";
    return 1;
  }
  saida << "Agente registrado: " << *descricao << ". Log em " << cfg.LogArquivoEfetivo() << ".\n";
  return 0;
}

}  // namespace estacao::cmd
