// Formas de texto fixas que aparecem em mensagens.
#pragma once

#include <string>
#include <string_view>

namespace estacao {

// %q: o texto entre aspas duplas, com aspas, barras invertidas e caracteres não
// imprimíveis escapados por barra invertida; letras acentuadas e outros caracteres
// imprimíveis fora do ASCII ficam como estão (em UTF-8). Bytes que não formam UTF-8
// válido saem como \xNN. É a mesma forma do strconv.Quote do Go.
std::string Aspas(std::string_view s);

// Minúsculas / maiúsculas só nas letras ASCII (o resto passa como está).
std::string MinusculasASCII(std::string_view s);
std::string MaiusculasASCII(std::string_view s);
// Iguais quando só diferem na caixa das letras ASCII (sem copiar os textos).
bool IgualSemCaixaASCII(std::string_view a, std::string_view b);
// Tira espaços em branco (Unicode) das pontas, como strings.TrimSpace do Go.
std::string_view Aparar(std::string_view s);

// Decodifica um caractere UTF-8 na posição i. Devolve o código e quantos bytes usou;
// um byte inválido dá (0xFFFD, 1).
std::pair<char32_t, size_t> LerRuna(std::string_view s, size_t i);
bool Imprimivel(char32_t r);
// Acrescenta o caractere ao texto, em UTF-8.
void AcrescentarRuna(std::string& s, char32_t r);
// Troca cada byte que não forma UTF-8 por U+FFFD (como o Go lê um texto caractere a caractere).
std::string UTF8Valido(std::string_view s);
// A extensão de um nome: do último "." ao fim, desde que nenhum "\\" ou "/" venha depois
// dele; senão (e sem ponto) vazia.
std::string_view Extensao(std::string_view nome);

}  // namespace estacao
