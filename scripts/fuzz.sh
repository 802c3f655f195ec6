#!/usr/bin/env bash
# Compila os alvos de fuzzing (fuzz/) com g++, ASan, UBSan e cobertura, e roda cada um
# por alguns segundos sobre o corpus semente do repositório. Sai com erro no primeiro
# achado; o caso fica em build/fuzz/achados/.
#
#   scripts/fuzz.sh [--pasta DIR] [segundos por alvo, padrão 5] [alvo...]
#
# --pasta usa uma compilação que já tem os alvos (configurada com ESTACAO_SANITIZERS e
# ESTACAO_FUZZ, como a dos testes com sanitizadores do .ci/run); sem ela, a compilação é
# build/fuzz, otimizada, a melhor para rodadas longas.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

pasta=""
if [ "${1:-}" = "--pasta" ]; then
  pasta="${2:?--pasta pede uma pasta de compilação}"
  shift 2
fi
segundos="${1:-5}"
shift || true
alvos=("$@")
[ ${#alvos[@]} -gt 0 ] || alvos=(config envio sidecar interpretar erro_connect proxy padrao_shell)

if [ -z "$pasta" ]; then
  pasta=build/fuzz
  cmake -S . -B "$pasta" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_SANITIZERS=ON -DESTACAO_FUZZ=ON \
    -DESTACAO_TESTES=OFF >/dev/null
fi
cmake --build "$pasta" -j"$(nproc 2>/dev/null || echo 2)" --target "${alvos[@]/#/fuzz_}"

mkdir -p "$pasta/achados"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for alvo in "${alvos[@]}"; do
  # O corpus que cresce fica na pasta de compilação; o do repositório só semeia.
  trabalho="$pasta/corpus/$alvo"
  mkdir -p "$trabalho"
  echo "== fuzz $alvo (${segundos}s)"
  registro="$pasta/achados/$alvo.log"
  if ! "$pasta/fuzz/fuzz_$alvo" -max_total_time="$segundos" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$pasta/achados/$alvo-" "$trabalho" "fuzz/corpus/$alvo" >"$registro" 2>&1; then
    tail -n 80 "$registro"
    echo "fuzz $alvo: achado (caso em $pasta/achados/)" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' "$registro" || true
done
