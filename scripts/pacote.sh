#!/usr/bin/env bash
# Monta o pacote Debian quelvo-estacao_<versão>_<arquitetura>.deb numa pasta de compilação
# (padrão: build/pacote, criada sem testes) e o confere: o programa está em /usr/bin, as
# dependências vieram do binário, e o programa extraído do pacote mostra a versão.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

pasta="${1:-build/pacote}"
nucleos="$(nproc 2>/dev/null || echo 2)"
if [ ! -f "$pasta/CMakeCache.txt" ]; then
  cmake -S . -B "$pasta" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_TESTES=OFF >/dev/null
fi
cmake --build "$pasta" -j"$nucleos" --target quelvo-estacao
(cd "$pasta" && cpack -G DEB >/dev/null)

versao="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$pasta/CMakeCache.txt")"
pacote="$pasta/quelvo-estacao_${versao}_$(dpkg --print-architecture).deb"
falhou() { echo "pacote: $*" >&2; exit 1; }
[ -f "$pacote" ] || falhou "não encontrei $pacote"

dpkg-deb -c "$pacote" | grep -Eq ' \./usr/bin/quelvo-estacao$' || falhou "o pacote não tem /usr/bin/quelvo-estacao"
depende="$(dpkg-deb -f "$pacote" Depends)"
for lib in libc6 libstdc++6 libcurl4 libssl3 libprotobuf libre2 libfmt; do
  grep -q "$lib" <<<"$depende" || falhou "falta $lib nas dependências: $depende"
done

extraido="$(mktemp -d)"
trap 'rm -rf "$extraido"' EXIT
dpkg-deb -x "$pacote" "$extraido"
mostrou="$("$extraido/usr/bin/quelvo-estacao" versao)"
[ "$mostrou" = "quelvo-estacao $versao" ] || falhou "o programa do pacote mostrou \"$mostrou\""

echo "pacote: $pacote"
echo "Depends: $depende"
