#!/usr/bin/env bash
# Compila o programa para Windows nesta máquina Debian 12: prepara os pacotes, faz (ou
# reaproveita) o prefixo das bibliotecas compiladas para Windows e gera
# build/windows/quelvo-estacao.exe. Rodar como root, da raiz do repositório ou de qualquer lugar.
set -euo pipefail

raiz="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$raiz/build/windows"

# Instala os pacotes (os da compilação nativa e os da cruzada) e faz ou reaproveita o prefixo.
prefixo="$("$raiz/scripts/windows/dependencias.sh" | tail -n1)"

lancador=()
command -v ccache >/dev/null 2>&1 && lancador=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# O leitor de QR fica de fora: as bibliotecas dele não são compiladas para Windows aqui.
cmake -S "$raiz" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$raiz/cmake/mingw-w64.cmake" \
  -DQUELVO_PREFIXO_WINDOWS="$prefixo" \
  -DCMAKE_BUILD_TYPE=Release \
  -DESTACAO_TESTES=OFF -DESTACAO_MEDICOES=OFF -DESTACAO_LEITOR_QR=OFF -DESTACAO_SO_PLATAFORMA=OFF \
  "${lancador[@]}"
nice -n 10 cmake --build "$build" -j"$(nproc)" --target quelvo-estacao

exe="$build/quelvo-estacao.exe"
# Os avisos de copyright do que está ligado dentro do .exe vão junto com ele.
rm -rf "$build/licencas"
cp -r "$prefixo/licencas" "$build/licencas"
echo "pronto: $exe"
# O que o .exe ainda pede além do próprio Windows (deve ser só DLLs do sistema).
x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: /  usa /p'
