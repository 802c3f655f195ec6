// O arquivo de motivo que acompanha um arquivo recusado na pasta de erros.
#include "estacao/arquivos/arquivos.h"
#include "estacao/comum/texto.h"
#include "plataforma/caminho.h"
#include "plataforma/plataforma.h"

namespace estacao {

std::string textoMotivo(const std::string& nome, const std::string& codigo, const std::string& motivo,
                        const Tempo& quando) {
  // O texto é UTF-8: um nome fora dele aparece com U+FFFD no lugar dos bytes inválidos.
  std::string t = "Arquivo: " + UTF8Valido(nome) + "\n";
  if (!codigo.empty()) t += "Item: " + codigo + "\n";
  t += "Quando: " + FormatarRFC3339(quando) + "\n";
  t += "Motivo: " + motivo + "\n\n";
  t += "O arquivo não foi enviado ao Quelvo. Corrija o motivo (por exemplo, renomeie com o código do item)\n";
  t += "e mova o arquivo de volta para a pasta observada para tentar de novo. Apague este .motivo.txt.\n";
  return t;
}

Erro gravarMotivo(const std::string& caminho, const std::string& codigo, const std::string& motivo,
                  const Tempo& quando) {
  std::string texto = textoMotivo(plataforma::Base(caminho), codigo, motivo, quando);
  // Não é atômico de propósito: é um aviso ao operador, não um registro do agente.
  auto arquivo = plataforma::Atual().Criar(caminho + ".motivo.txt",
                                           {.modo = 0644, .exclusivo = false, .anexar = false, .truncar = true});
  if (!arquivo) return arquivo.error();
  Erro erro = (*arquivo)->Escrever(texto.data(), texto.size());
  Erro erroFechar = (*arquivo)->Fechar();
  return erro ? erro : erroFechar;
}

}  // namespace estacao
