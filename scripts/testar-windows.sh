#!/usr/bin/env bash
# Compila para Windows, com o mingw-w64 do Debian, a plataforma, o comum, os arquivos e a
# fila com os seus testes, e roda os testes sob o Wine. Sai com erro se algo falhar.
# O prefixo do Wine fica em build/wine (ou em $WINEPREFIX), criado na primeira vez.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

pasta="${PASTA_WINDOWS:-build/windows-plataforma}"
nucleos="$(nproc 2>/dev/null || echo 2)"

source "$raiz/scripts/windows/wine.sh"

cmake -S . -B "$pasta" -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DESTACAO_SO_PLATAFORMA=ON \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
cmake --build "$pasta" -j"$nucleos"
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
iniciar_wine
(cd "$pasta" && ctest --output-on-failure --timeout 300)
