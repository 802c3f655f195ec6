// Programas falsos no caminho de busca para os testes do registro do serviço: cada um anota
// a chamada (nome e argumentos unidos por "|") em <pasta>/chamadas e, se existir o arquivo
// <pasta>/falha-<primeiro argumento sem "/">, escreve nas duas saídas e sai com o código
// guardado nele.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testes/apoio/plataforma_teste.h"

namespace estacao::teste {

class ProgramasFalsos {
 public:
  ProgramasFalsos(const PastaTemporaria& t, const std::vector<std::string>& nomes) : pasta_(t.Caminho("bin")) {
    for (const std::string& nome : nomes) {
      std::string script = t.Gravar("bin/" + nome,
                                    "#!/bin/sh\n"
                                    "d='" + pasta_ + "'\n"
                                    "linha=\"$(basename \"$0\")\"\n"
                                    "for a in \"$@\"; do linha=\"$linha|$a\"; done\n"
                                    "printf '%s\\n' \"$linha\" >> \"$d/chamadas\"\n"
                                    "f=\"$d/falha-$(printf '%s' \"$1\" | tr -d /)\"\n"
                                    "if [ -f \"$f\" ]; then\n"
                                    "  echo '  saída padrão  '\n"
                                    "  echo 'saída de erro' >&2\n"
                                    "  exit \"$(cat \"$f\")\"\n"
                                    "fi\n");
      ::chmod(script.c_str(), 0755);
    }
    const char* path = ::getenv("PATH");
    antigo_ = path ? path : "";
    ::setenv("PATH", (pasta_ + ":" + antigo_).c_str(), 1);
  }
  ~ProgramasFalsos() { ::setenv("PATH", antigo_.c_str(), 1); }
  ProgramasFalsos(const ProgramasFalsos&) = delete;
  ProgramasFalsos& operator=(const ProgramasFalsos&) = delete;

  // Faz a chamada cujo primeiro argumento é `arg` sair com `codigo`.
  void Falhar(std::string arg, int codigo) const {
    std::erase(arg, '/');
    std::ofstream(pasta_ + "/falha-" + arg) << codigo;
  }
  // As chamadas feitas até aqui, uma por linha.
  std::string Chamadas() const { return LerTudo(pasta_ + "/chamadas"); }

 private:
  std::string pasta_, antigo_;
};

// Muda a pasta atual enquanto existe.
class PastaAtual {
 public:
  explicit PastaAtual(const std::string& nova) {
    char buf[4096];
    antiga_ = ::getcwd(buf, sizeof buf) ? buf : "/";
    if (::chdir(nova.c_str()) != 0) ADD_FAILURE() << "chdir " << nova;
  }
  ~PastaAtual() { (void)!::chdir(antiga_.c_str()); }
  PastaAtual(const PastaAtual&) = delete;
  PastaAtual& operator=(const PastaAtual&) = delete;

 private:
  std::string antiga_;
};

}  // namespace estacao::teste
