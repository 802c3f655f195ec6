// Cabeçalhos HTTP: lista ordenada de pares nome/valor, com busca sem diferença de
// maiúsculas, como os cabeçalhos de uma requisição ou resposta.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace estacao {

class Cabecalhos {
 public:
  using Par = std::pair<std::string, std::string>;

  // Acrescenta mais um valor, mesmo que o nome já exista.
  void Adicionar(std::string nome, std::string valor);
  // Troca todos os valores do nome (sem diferença de maiúsculas) por este.
  void Definir(std::string nome, std::string valor);
  // Primeiro valor do nome; vazio quando não há.
  std::string Valor(std::string_view nome) const;
  bool Tem(std::string_view nome) const;

  const std::vector<Par>& Lista() const { return pares_; }
  bool Vazio() const { return pares_.empty(); }

 private:
  std::vector<Par> pares_;
};

// Forma canônica de um nome de cabeçalho: maiúscula no início e depois de cada "-",
// minúsculas no resto ("x-amz-acl" vira "X-Amz-Acl"). Um nome com caractere fora dos
// permitidos num nome de cabeçalho volta como veio, como no textproto do Go.
std::string FormaCanonica(std::string_view nome);

// Se o texto é um nome de cabeçalho válido (um "token" do HTTP, não vazio).
bool NomeCabecalhoValido(std::string_view nome);

}  // namespace estacao
