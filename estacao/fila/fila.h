// A fila em disco: um <id>.json por envio e uma pasta <id>/ com os arquivos dele.
// Não guarda nada em memória: a pasta é a verdade, lida de novo a cada chamada.
#pragma once

#include <set>
#include <string_view>
#include <string>
#include <vector>

#include "estacao/comum/erro.h"
#include "estacao/fila/envio.h"

namespace estacao {

class Fila {
 public:
  explicit Fila(std::string dir) : Dir(std::move(dir)) {}

  std::string Dir;

  // Grava o registro inteiro (escrita atômica, 0600), criando a pasta (0700). O ID vira
  // nome de arquivo: vazio, ".", ".." ou com separador é recusado (aqui e em Remover).
  Erro Salvar(const Envio& e) const;
  // Lê um registro; JSON inválido dá "fila: <id> ilegível: <erro>".
  Resultado<Envio> Carregar(const std::string& id) const;
  // Os registros legíveis, mais antigos primeiro (CriadoEm, depois ID), e um erro que junta
  // os ilegíveis (um por linha, na ordem dos nomes). Pasta ausente = fila vazia.
  struct Listagem {
    std::vector<Envio> envios;
    Erro erro;
  };
  Listagem Listar() const;
  // Remove a pasta de arquivos se estiver vazia (falha ignorada: com arquivos, ela fica) e o
  // registro; registro ausente conta como removido.
  Erro Remover(const std::string& id) const;
  // Apaga os temporários de gravações que uma queda interrompeu (".<id>.json.*.tmp"). Só
  // para quem detém a pasta de dados: com outra gravação em curso, apagaria o temporário dela.
  // Devolve a primeira falha; as demais remoções seguem.
  Erro LimparTemporarios() const;
  // Origem de cada arquivo e anexo de cada registro legível.
  std::set<std::string> Origens() const;

  std::string DirArquivos(const std::string& id) const;
  std::string caminho(const std::string& id) const;
};

// O registro no formato do arquivo (recuo de dois espaços, sem "\n" no fim, listas e mapas
// vazios como null) e de volta (chaves em qualquer ordem, desconhecidas ignoradas, tipo
// errado é erro).
std::string CodificarEnvio(const Envio& e);
Resultado<Envio> DecodificarEnvio(std::string_view json);

}  // namespace estacao
