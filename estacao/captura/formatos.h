// Os formatos que a estação envia: o nome do formato pela extensão, a assinatura do
// conteúdo que confirma a extensão, e a lista legível dos aceitos para o operador.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "estacao/comum/erro.h"

namespace estacao {

// "pdf", "png", "jpeg" ou "tiff" pela extensão (do último "." ao fim, sem distinguir
// maiúsculas); "" para qualquer outra ou nenhuma.
std::string formatoPorExtensao(std::string_view nome);
// Confere os primeiros bytes do arquivo com a assinatura do formato. Falha ao abrir volta
// sem mudança; conteúdo que não bate dá "o conteúdo de <nome> não é um <FORMATO> válido ...".
Erro conferirAssinatura(const std::string& caminho, const std::string& formato);
// Se o arquivo abre para leitura (quem ainda escreve pode segurá-lo sem compartilhar).
bool legivel(const std::string& caminho);
// Os aceitos em maiúsculas, em ordem de bytes, separados por ", ": "JPEG, PDF, PNG, TIFF".
std::string listaFormatos(const std::map<std::string, bool>& formatos);

}  // namespace estacao
