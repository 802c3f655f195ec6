#include "cmd/quelvo-estacao/rodar.h"

namespace estacao::cmd {

int Rodar(const std::vector<std::string>&, std::ostream&, std::ostream&) { return 2; }

}  // namespace estacao::cmd
