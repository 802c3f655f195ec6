// O selo ligado à máquina no Linux: AES-256-GCM com uma chave derivada (HKDF-SHA256) do
// segredo da máquina (32 bytes aleatórios criados no primeiro selo, 0600 numa pasta 0700,
// nunca sobrescritos), do conteúdo de /etc/machine-id quando existe e da entropia dada.
//
// Forma do bloco selado: um byte de versão (1), o nonce de 12 bytes, o texto cifrado e a
// etiqueta de 16 bytes; o byte de versão entra como dado autenticado. Bloco de outra
// máquina, danificado ou sem o segredo não abre; nada cai para o texto claro.
// As funções podem ser chamadas de várias threads; a criação do segredo é atômica.
#pragma once

#include <string>

#include "estacao/comum/erro.h"

namespace plataforma::posix {

// De onde vem o material da chave. Os testes apontam para arquivos próprios.
struct FontesSelo {
  std::string Segredo;    // o segredo da máquina (criado no primeiro selo)
  std::string MachineID;  // entra na chave quando o arquivo existe
};

// CaminhoSegredoMaquina() e /etc/machine-id.
FontesSelo FontesDoSistema();

estacao::Resultado<std::string> Selar(const std::string& dados, const std::string& entropia, const FontesSelo& f);
estacao::Resultado<std::string> AbrirSelado(const std::string& selado, const std::string& entropia,
                                            const FontesSelo& f);

}  // namespace plataforma::posix
