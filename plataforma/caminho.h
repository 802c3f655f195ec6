// Caminhos no formato da plataforma: juntar, limpar, separar pasta e nome, dizer se é
// absoluto. Puro texto, sem tocar no disco, com as regras do filepath do Go. As duas
// variantes (posix_ e janelas) existem sempre, para que as regras do Windows sejam
// testadas também no Linux; as funções de plataforma:: usam a do sistema compilado.
// Tudo aqui pode ser chamado de qualquer thread, menos Abs, que lê a pasta atual.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "estacao/comum/erro.h"

namespace plataforma {

// Regras POSIX: "/" é o único separador, não há volume.
namespace posix_ {
inline constexpr char kSeparador = '/';
bool EhSeparador(char c);
std::string Limpar(std::string_view caminho);
std::string Juntar(std::initializer_list<std::string_view> partes);
std::string Base(std::string_view caminho);
std::string Dir(std::string_view caminho);
bool EhAbsoluto(std::string_view caminho);
std::string NomeVolume(std::string_view caminho);
}  // namespace posix_

// Regras do Windows: "\" e "/" separam; volumes "C:", "\\servidor\compartilhamento",
// "\\?\C:" e "\\.\UNC\servidor\compartilhamento"; o resultado usa "\".
namespace janelas {
inline constexpr char kSeparador = '\\';
bool EhSeparador(char c);
std::string Limpar(std::string_view caminho);
std::string Juntar(std::initializer_list<std::string_view> partes);
std::string Base(std::string_view caminho);
std::string Dir(std::string_view caminho);
bool EhAbsoluto(std::string_view caminho);
std::string NomeVolume(std::string_view caminho);
}  // namespace janelas

#ifdef _WIN32
namespace regras = janelas;
#else
namespace regras = posix_;
#endif

inline constexpr char kSeparador = regras::kSeparador;

inline bool EhSeparador(char c) { return regras::EhSeparador(c); }
// Resolve separadores repetidos e passos "." e ".."; "" vira ".".
inline std::string Limpar(std::string_view caminho) { return regras::Limpar(caminho); }
// Junta os elementos não vazios com o separador e limpa o resultado; tudo vazio dá "".
inline std::string Juntar(std::initializer_list<std::string_view> partes) { return regras::Juntar(partes); }
inline std::string Juntar(std::string_view a, std::string_view b) { return Juntar({a, b}); }
inline std::string Juntar(std::string_view a, std::string_view b, std::string_view c) { return Juntar({a, b, c}); }
// Último elemento (sem separadores no fim); "" dá ".".
inline std::string Base(std::string_view caminho) { return regras::Base(caminho); }
// Tudo menos o último elemento, limpo; sem pasta dá ".".
inline std::string Dir(std::string_view caminho) { return regras::Dir(caminho); }
inline bool EhAbsoluto(std::string_view caminho) { return regras::EhAbsoluto(caminho); }
// O caminho absoluto e limpo, relativo à pasta atual do processo (no Windows, à pasta
// atual do volume, como GetFullPathNameW). Lê a pasta atual: não é puro.
estacao::Resultado<std::string> Abs(std::string_view caminho);

}  // namespace plataforma
