#!/usr/bin/env bash
# Sem argumentos: a demonstração (scripts/demo.sh), que prepara, compila, sobe a API local
# e mostra digitalizações de exemplo chegando a ela; Ctrl+C para tudo.
# Com argumentos: prepara a máquina, compila e roda o agente (`executar`) numa
# configuração de verdade, repassando as opções dadas, por exemplo:
#   scripts/executar.sh --config /var/lib/Quelvo/Estacao/estacao.json
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"
if [ "$#" -eq 0 ]; then
  exec bash scripts/demo.sh
fi
bash scripts/preparar.sh
cmake -S . -B build/programa -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_TESTES=OFF >/dev/null
cmake --build build/programa -j"$(nproc 2>/dev/null || echo 2)" --target quelvo-estacao
exec build/programa/quelvo-estacao executar "$@"
