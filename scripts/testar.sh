#!/usr/bin/env bash
# Prepara a máquina, compila e roda a suíte inteira de testes: uma vez normal e uma vez
# com AddressSanitizer e UndefinedBehaviorSanitizer. Sai com erro se qualquer teste falhar.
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
# Com o ccache, as três compilações (normal, sanitizadores, fuzzing) e as seguintes numa
# mesma máquina reaproveitam o que não mudou.
if command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
fi

# As páginas de teste do leitor de QR são geradas uma vez para as duas suítes.
rodar_suite() {
  local pasta="$1"; shift
  cmake -S . -B "$pasta" -DESTACAO_FIXTURES_QR="$raiz/build/qr_fixtures" "$@" >/dev/null
  cmake --build "$pasta" -j"$nucleos"
  (cd "$pasta" && ctest --output-on-failure -j"$nucleos" --timeout 300)
}

echo "== testes"
rodar_suite build/testes -DCMAKE_BUILD_TYPE=RelWithDebInfo
etapa "testes"
echo "== campanha de quedas curta (o agente morto com SIGKILL 20 vezes)"
bash scripts/campanha-queda.sh --quedas 20 --binarios build/testes
etapa "quedas"
echo "== pacote Debian (da compilação dos testes)"
bash scripts/pacote.sh build/testes
etapa "pacote"
echo "== testes com sanitizadores (ASan + UBSan)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  rodar_suite build/sanitizadores -DCMAKE_BUILD_TYPE=Debug -DESTACAO_SANITIZERS=ON -DESTACAO_MEDICOES=OFF
etapa "sanitizadores"

echo "== fuzzing curto (alguns segundos por alvo)"
bash scripts/fuzz.sh 5
etapa "fuzzing"

# O programa inteiro para Windows (prefixo das dependências em cache; a primeira vez numa
# máquina compila as bibliotecas), os testes que rodam no Windows (plataforma, comum,
# arquivos, fila, extração) e a ponta a ponta sob o Wine contra a API local desta compilação.
echo "== programa para Windows (mingw-w64 + Wine, ponta a ponta)"
bash scripts/compilar-windows.sh
etapa "programa para Windows"
API_LOCAL="$raiz/build/testes/api-local/quelvo-api-local" bash scripts/testar-windows-programa.sh
etapa "testes sob o Wine"
echo "tempos (s):${tempos}"
