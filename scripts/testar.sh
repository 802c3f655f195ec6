#!/usr/bin/env bash
# Prepara a máquina, compila e roda a suíte inteira de testes (com AddressSanitizer e
# UndefinedBehaviorSanitizer), o fuzzing curto, o pacote, a campanha curta de quedas e o
# programa para Windows sob o Wine. Sai com erro se qualquer coisa falhar.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

# Tempo de cada etapa, impresso no fim.
tempos="" t_etapa=$SECONDS
etapa() { tempos="$tempos $1=$((SECONDS - t_etapa))"; t_etapa=$SECONDS; }

bash scripts/preparar.sh
# Par de interoperabilidade: o servidor Connect oficial para Node.js.
if [ -f testes/api/connect-node/preparar.sh ]; then
  bash testes/api/connect-node/preparar.sh
fi
etapa "preparo"

echo "== camadas (nenhuma inclusão de uma camada acima)"
bash scripts/camadas.sh
bash scripts/camadas_teste.sh
etapa "camadas"

nucleos="$(nproc 2>/dev/null || echo 2)"
# Com o ccache, as compilações seguintes numa mesma máquina reaproveitam o que não mudou,
# também de um clone em outra pasta (caminhos relativos à raiz; a pasta de trabalho fora do
# hash, ao custo de a informação de depuração apontar para o clone que compilou primeiro).
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR="$raiz" CCACHE_NOHASHDIR=1
fi

# A suíte inteira roda uma vez, com ASan e UBSan, na mesma compilação dos alvos de fuzzing
# (uma compilação a menos, para caber no tempo da CI). O programa que vai no pacote, na
# campanha de quedas e na ponta a ponta sob o Wine é o otimizado de build/programa.
echo "== testes com sanitizadores (ASan + UBSan), com os alvos de fuzzing"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build/sanitizadores -DCMAKE_BUILD_TYPE=Debug -DESTACAO_SANITIZERS=ON -DESTACAO_FUZZ=ON \
  -DESTACAO_MEDICOES=OFF >/dev/null
cmake --build build/sanitizadores -j"$nucleos"
(cd build/sanitizadores && ctest --output-on-failure -j"$nucleos" --timeout 300)
etapa "testes"

echo "== fuzzing curto (alguns segundos por alvo)"
bash scripts/fuzz.sh --pasta build/sanitizadores 5
etapa "fuzzing"

echo "== programa otimizado"
cmake -S . -B build/programa -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_TESTES=OFF >/dev/null
cmake --build build/programa -j"$nucleos" --target quelvo-estacao quelvo-api-local
etapa "programa"
echo "== pacote Debian"
bash scripts/pacote.sh build/programa
etapa "pacote"
echo "== campanha de quedas curta (o agente morto com SIGKILL 20 vezes)"
bash scripts/campanha-queda.sh --quedas 20 --binarios build/programa
etapa "quedas"

# O programa inteiro para Windows (prefixo das dependências em cache; a primeira vez numa
# máquina compila as bibliotecas), os testes que rodam no Windows (plataforma, comum,
# arquivos, fila, extração) e a ponta a ponta sob o Wine contra a API local de build/programa.
echo "== programa para Windows (mingw-w64 + Wine, ponta a ponta)"
bash scripts/compilar-windows.sh
etapa "programa para Windows"
API_LOCAL="$raiz/build/programa/api-local/quelvo-api-local" bash scripts/testar-windows-programa.sh
etapa "testes sob o Wine"
echo "tempos (s):${tempos}"
