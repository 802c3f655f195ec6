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
extraido="$(mktemp -d)"
trap 'rm -rf "$extraido"' EXIT
dpkg-deb -x "$pacote" "$extraido"

# Cada biblioteca que o binário pede precisa vir de um pacote listado em Depends.
depende="$(dpkg-deb -f "$pacote" Depends)"
[ -n "$depende" ] || falhou "o pacote não tem Depends"
nomes=" $(sed 's/ *([^)]*)//g; s/|/,/g; s/,/ /g' <<<"$depende") "
for so in $(readelf -d "$extraido/usr/bin/quelvo-estacao" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
  achou=""
  for dono in $(dpkg -S "*/$so" 2>/dev/null | cut -d: -f1 | tr ',' ' '); do
    [[ "$nomes" == *" $dono "* ]] && achou="$dono"
  done
  [ -n "$achou" ] || falhou "nenhum pacote de $so está nas dependências: $depende"
done
mostrou="$("$extraido/usr/bin/quelvo-estacao" versao)"
[ "$mostrou" = "quelvo-estacao $versao" ] || falhou "o programa do pacote mostrou \"$mostrou\""

echo "pacote: $pacote"
echo "Depends: $depende"
