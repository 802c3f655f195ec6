// JSON dos arquivos do próprio programa (configuração, fila, sidecars, respostas).
//
// Escrita: chaves na ordem em que foram postas, recuo de dois espaços, e os caracteres
// <, >, & e U+2028/U+2029 escapados (\u003c, \u003e, \u0026, \u2028, \u2029), como o
// encoding/json do Go faz. Leitura: chaves casadas exatamente ou, na falta, sem
// diferença de maiúsculas; chaves desconhecidas ignoradas; null deixa o campo vazio;
// tipo errado é erro.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "estacao/comum/erro.h"

namespace estacao {

using Json = nlohmann::ordered_json;

// Recuado com dois espaços, sem quebra de linha no fim.
std::string EscreverJSONIndentado(const Json& j);
// Compacto, sem quebra de linha no fim.
std::string EscreverJSONCompacto(const Json& j);

// Um valor JSON completo (sem lixo depois). Aninhamento acima de 10.000 níveis é erro.
Resultado<Json> LerJSON(std::string_view texto);

// Lê os campos de um objeto JSON. Campos ausentes ou null ficam como estão.
// Cada leitura devolve erro quando o valor tem outro tipo.
class LeitorObjeto {
 public:
  // Falha se o valor não for objeto nem null (null = objeto vazio).
  static Resultado<LeitorObjeto> De(const Json& j, std::string tipo = "objeto");

  // O valor da chave: exata, ou a última que casa sem diferença de maiúsculas (ASCII).
  const Json* Valor(std::string_view chave) const;

  Erro Texto(std::string_view chave, std::string& destino) const;
  Erro Inteiro(std::string_view chave, int64_t& destino) const;
  Erro Inteiro32(std::string_view chave, int32_t& destino) const;
  Erro Booleano(std::string_view chave, bool& destino) const;
  Erro BooleanoOpcional(std::string_view chave, std::optional<bool>& destino) const;
  Erro ListaTextos(std::string_view chave, std::vector<std::string>& destino) const;
  Erro MapaTextos(std::string_view chave, std::map<std::string, std::string>& destino) const;
  Erro MapaBooleanos(std::string_view chave, std::map<std::string, bool>& destino) const;

 private:
  const Json* obj_ = nullptr;
  std::string tipo_;
};

// Erro de tipo no formato do decodificador: "json: cannot unmarshal X into field T.k of type Y".
Erro ErroTipoJSON(const Json& valor, std::string_view tipo, std::string_view chave, std::string_view esperado);

}  // namespace estacao
