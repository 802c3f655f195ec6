// O corpo multipart/form-data de uma entrega, produzido enquanto é enviado: cada parte
// com seus cabeçalhos e um texto ou o conteúdo de um arquivo, copiado aos pedaços (o
// arquivo nunca fica inteiro na memória). A forma é a do mime/multipart do Go:
// "--fronteira" antes de cada parte, cabeçalhos "Nome: valor", linha em branco, o
// conteúdo, e "\r\n--fronteira--\r\n" no fim.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "estacao/api/http.h"
#include "plataforma/plataforma.h"

namespace estacao {

struct ParteMultipart {
  // Na ordem em que são escritos.
  std::vector<std::pair<std::string, std::string>> Cabecalhos;
  std::string Texto;    // o conteúdo, quando Caminho é vazio
  std::string Caminho;  // o arquivo cujo conteúdo é a parte
};

class CorpoMultipart final : public FonteCorpo {
 public:
  CorpoMultipart(std::string fronteira, std::vector<ParteMultipart> partes);

  // Abrir ou ler um arquivo falha com o erro da plataforma.
  Resultado<size_t> Ler(char* destino, size_t n) override;
  Erro Reiniciar() override;

 private:
  std::string fronteira_;
  std::vector<ParteMultipart> partes_;
  size_t proxima_ = 0;    // a próxima parte a começar
  std::string pendente_;  // texto ainda por entregar
  size_t pos_ = 0;
  std::unique_ptr<plataforma::Arquivo> arquivo_;  // o da parte em curso
  bool fechado_ = false;                          // a fronteira final já foi posta
};

// Uma fronteira nova: 30 bytes aleatórios em hexadecimal, como a do Go.
Resultado<std::string> NovaFronteira();

}  // namespace estacao
