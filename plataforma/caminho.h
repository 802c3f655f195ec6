// Caminhos no formato da plataforma: juntar, limpar, separar pasta e nome.
// Puro texto, sem tocar no disco (como o filepath do Go).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace plataforma {

#ifdef _WIN32
inline constexpr char kSeparador = '\\';
#else
inline constexpr char kSeparador = '/';
#endif

bool EhSeparador(char c);
// Resolve separadores repetidos e passos "." e ".."; "" vira ".".
std::string Limpar(std::string_view caminho);
// Junta os elementos não vazios com o separador e limpa o resultado; tudo vazio dá "".
std::string Juntar(std::initializer_list<std::string_view> partes);
inline std::string Juntar(std::string_view a, std::string_view b) { return Juntar({a, b}); }
inline std::string Juntar(std::string_view a, std::string_view b, std::string_view c) { return Juntar({a, b, c}); }
// Último elemento (sem separadores no fim); "" dá ".".
std::string Base(std::string_view caminho);
// Tudo menos o último elemento, limpo; sem pasta dá ".".
std::string Dir(std::string_view caminho);

}  // namespace plataforma
