// Peças da plataforma POSIX que vivem fora de plataforma_posix.cpp (uma por arquivo).
#pragma once

#include <string>
#include <vector>

#include "plataforma/plataforma.h"

namespace plataforma::posix {

// Erro de chamada ao sistema com o texto do errno como o Go o escreve ("op caminho: descrição").
Erro ErroDe(const std::string& op, const std::string& caminho, int codigo);

Resultado<Plataforma::Processo> RodarProcesso(const std::string& programa, const std::vector<std::string>& args);

Resultado<bool> UsuarioExiste(const std::string& nome);
Erro EntregarAoUsuario(const std::string& caminho, const std::string& usuario);

}  // namespace plataforma::posix
