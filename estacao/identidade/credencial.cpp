#include "estacao/identidade/credencial.h"

#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

const Erro errAberturaChaveIndisponivel =
    NovoErro("abertura da chave privada ainda não disponível nesta versão do agente");

bool Ativada(const Config& cfg) {
  return plataforma::Atual().Stat(plataforma::Juntar(cfg.dirCredencial(), kArquivoCertificado)).has_value();
}

Erro ApagarCredencial(const Config& cfg) {
  auto& p = plataforma::Atual();
  std::vector<Erro> erros;
  // A chave primeiro: se o certificado ficar sozinho, a estação segue "ativada" mas não
  // consegue se apresentar, o que é o lado seguro de uma revogação pela metade.
  for (const char* nome : {kArquivoChave, kArquivoCertificado}) {
    Erro e = p.Remover(plataforma::Juntar(cfg.dirCredencial(), nome));
    if (e && !e.Eh(plataforma::ErrNaoExiste)) erros.push_back(e);
  }
  return Juntar(erros);
}

// Certificados e chave em PEM têm poucos KiB.
constexpr size_t kLimiteArquivoCredencial = 1 << 20;

Resultado<Credencial> CarregarCredencial(const Config& cfg) {
  auto& p = plataforma::Atual();
  Credencial c;
  auto crt = p.LerArquivo(plataforma::Juntar(cfg.dirCredencial(), kArquivoCertificado), kLimiteArquivoCredencial);
  if (!crt) return Falha(Envolver("estação não ativada (rode `quelvo-estacao ativar`)", crt.error()));
  c.CertificadoPEM = std::move(*crt);
  auto chave = p.LerArquivo(plataforma::Juntar(cfg.dirCredencial(), kArquivoChave), kLimiteArquivoCredencial);
  if (!chave) return Falha(chave.error());
  c.ChaveSelada = std::move(*chave);
  return Falha(errAberturaChaveIndisponivel);
}

}  // namespace estacao
