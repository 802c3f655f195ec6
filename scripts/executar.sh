#!/usr/bin/env bash
# Prepara a máquina, compila e roda o agente (`executar`), repassando as opções dadas,
# por exemplo: scripts/executar.sh --config /var/lib/Quelvo/Estacao/estacao.json
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"
bash scripts/preparar.sh
cmake -S . -B build/programa -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_TESTES=OFF >/dev/null
cmake --build build/programa -j"$(nproc 2>/dev/null || echo 2)" --target quelvo-estacao
exec build/programa/quelvo-estacao executar "$@"
