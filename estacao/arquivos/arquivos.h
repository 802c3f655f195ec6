// Operações de arquivo do agente: escrita atômica, mover (com cópia quando renomear não
// dá), copiar, escolher um nome livre, mover para uma pasta e o arquivo de motivo.
// Nenhuma guarda estado; todas devolvem o primeiro erro encontrado.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "estacao/comum/erro.h"
#include "estacao/comum/tempo.h"

namespace estacao {

// Depois de cada passo que muda uma pasta (rename, arquivo criado ou apagado, pasta nova), as
// operações abaixo sincronizam a pasta mudada, para que uma queda de energia não desfaça um
// passo já dado. Uma sincronia que falha é devolvida como erro, com o passo já dado.

// Grava por um temporário ".<nome>.<aleatório>.tmp" na pasta do alvo e o renomeia sobre o
// alvo: quem lê vê o conteúdo antigo ou o novo, nunca uma mistura. A pasta não é criada.
Erro gravarAtomico(const std::string& alvo, std::string_view dados, uint32_t modo);
// Renomeia; se não der, copia e apaga a origem. Cria a pasta do destino (0755).
// Origem ausente dá o erro "não existe" de abri-la.
Erro mover(const std::string& origem, const std::string& destino);
// Cópia em fluxo para um destino novo (0644), com a data de modificação da origem. Copia para
// um temporário ".<nome>.<aleatório>.tmp" na pasta do destino e só o renomeia para lá se nada
// existir sob o nome: o destino só aparece completo, e um que já existia nunca é tocado.
Erro copiar(const std::string& origem, const std::string& destino);
// Cria a pasta e as que faltam acima dela, sincronizando a pasta mãe de cada uma criada.
Erro criarPastas(const std::string& pasta, uint32_t modo);
// Remove um arquivo (ou pasta vazia) e sincroniza a pasta onde ele estava.
Erro remover(const std::string& caminho);
// Caminho na pasta sob o qual nada existe: nome, "base (2)ext", "base (3)ext", ...
// Um teste de existência que falha por outro motivo conta como ocupado; se isso se repete
// em 1000 candidatos, desiste: escolherNomeLivre dá o erro e nomeLivre devolve "" (nunca
// um nome que existe; mover para "" falha).
Resultado<std::string> escolherNomeLivre(const std::string& pasta, const std::string& nome);
std::string nomeLivre(const std::string& pasta, const std::string& nome);
// Move para a pasta (criada com 0755) sob um nome livre; devolve o caminho escolhido
// (também quando a movimentação falha) e o erro.
std::pair<std::string, Erro> moverPara(const std::string& origem, const std::string& pasta);
// Escreve <caminho>.motivo.txt (0644) explicando ao operador por que o arquivo foi recusado.
Erro gravarMotivo(const std::string& caminho, const std::string& codigo, const std::string& motivo,
                  const Tempo& quando);
// O texto do arquivo de motivo (exposto para testes).
std::string textoMotivo(const std::string& nome, const std::string& codigo, const std::string& motivo,
                        const Tempo& quando);

}  // namespace estacao
