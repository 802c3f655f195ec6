// Maiúsculas e minúsculas como o Go faz (strings.ToUpper/ToLower), para códigos e extensões.
//
// Cobre as letras de Latin-1, Latin Extended-A, grego e cirílico básicos e as latinas de
// largura total; outras letras passam como estão. Bytes que não formam UTF-8 válido saem
// como U+FFFD, como no Go: o código devolvido é sempre texto UTF-8 válido.
#pragma once

#include <string>
#include <string_view>

namespace estacao::extracao {

std::string Maiusculas(std::string_view s);
std::string Minusculas(std::string_view s);
// Troca cada byte fora do UTF-8 por U+FFFD (como o Go lê um texto caractere a caractere).
std::string UTF8Valido(std::string_view s);

// A extensão de um nome: do último "." ao fim, se nenhum "\" ou "/" vem depois; senão "".
std::string_view Extensao(std::string_view nome);

}  // namespace estacao::extracao
