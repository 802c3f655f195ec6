// Maiúsculas e minúsculas como o Go faz (strings.ToUpper/ToLower), para códigos e extensões.
//
// Cobre as letras de Latin-1, Latin Extended-A, grego e cirílico básicos e as latinas de
// largura total; outras letras passam como estão. Bytes que não formam UTF-8 válido saem
// como U+FFFD, como no Go: o código devolvido é sempre texto UTF-8 válido.
#pragma once

#include <string>
#include <string_view>

namespace estacao {

std::string Maiusculas(std::string_view s);
std::string Minusculas(std::string_view s);

}  // namespace estacao
