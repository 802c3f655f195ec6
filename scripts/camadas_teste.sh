#!/usr/bin/env bash
# Teste da conferência de camadas: passa no repositório e falha, apontando a linha, numa
# cópia com uma inclusão errada (a configuração incluindo o código gerado do protocolo, e a
# base incluindo a linha de comando).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
bash "$raiz/scripts/camadas.sh" "$raiz" >/dev/null

copia="$(mktemp -d)"
trap 'rm -rf "$copia"' EXIT
cp -r "$raiz/plataforma" "$raiz/estacao" "$raiz/cmd" "$copia/"
printf '#include "quelvo/digitalizacao/v1/capturas.pb.h"\n' >>"$copia/estacao/configuracao/config.h"
printf '  #  include "cmd/quelvo-estacao/rodar.h"  // errado\n' >>"$copia/estacao/comum/erro.cpp"
if saida="$(bash "$raiz/scripts/camadas.sh" "$copia" 2>&1)"; then
  echo "camadas_teste: a conferência passou com inclusões erradas" >&2
  exit 1
fi
for esperado in "estacao/configuracao/config.h:$(wc -l <"$copia/estacao/configuracao/config.h"): inclui quelvo/" \
                "estacao/comum/erro.cpp:$(wc -l <"$copia/estacao/comum/erro.cpp"): inclui cmd/quelvo-estacao/rodar.h" \
                "camadas: 2 inclusão(ões)"; do
  if ! grep -qF "$esperado" <<<"$saida"; then
    echo "camadas_teste: faltou \"$esperado\" em:" >&2
    echo "$saida" >&2
    exit 1
  fi
done
echo "camadas_teste: ok"
