/*
 * Passes every argument after the program name to Rodar and returns its exit code, flushing both
 * streams first.
 */
#include <cstdlib>
#include <iostream>

#include "cmd/quelvo-estacao/rodar.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  int codigo = estacao::cmd::Rodar(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return codigo;
}
