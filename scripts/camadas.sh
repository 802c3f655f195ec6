#!/usr/bin/env bash
# Confere as camadas do código: nenhum arquivo de plataforma/, estacao/ ou cmd/ inclui um
# arquivo de uma camada acima da sua. Sai com erro e lista cada inclusão errada.
#
#   scripts/camadas.sh [raiz do repositório]
set -euo pipefail
raiz="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# A tabela das camadas, de baixo para cima: prefixo do caminho e nível. Uma pasta só inclui
# de níveis iguais ou menores. "quelvo/" é o código gerado do protocolo: só o cliente da API
# e o que está acima dele o veem. testes/, fuzz/ e bench/ não são camadas: ninguém as inclui.
camadas=(
  "plataforma 0"
  "estacao/comum 0"
  "estacao/arquivos 1"
  "estacao/extracao 1"
  "estacao/configuracao 2"
  "estacao/fila 2"
  "quelvo 3"
  "estacao/api 3"
  "estacao/host 3"
  "estacao/identidade 3"
  "estacao/captura 4"
  "cmd 5"
  "testes 9"
  "fuzz 9"
  "bench 9"
)

# O nível do caminho, ou vazio quando ele não está na tabela (cabeçalhos de bibliotecas).
nivel() {
  local linha prefixo n
  for linha in "${camadas[@]}"; do
    read -r prefixo n <<<"$linha"
    case "$1" in "$prefixo"/*) echo "$n"; return ;; esac
  done
}

erros=0
cd "$raiz"
while IFS= read -r arquivo; do
  meu="$(nivel "$arquivo")"
  [ -n "$meu" ] || continue
  while IFS=: read -r num incluido; do
    dele="$(nivel "$incluido")"
    if [ -n "$dele" ] && [ "$dele" -gt "$meu" ]; then
      echo "$arquivo:$num: inclui $incluido, de uma camada acima da sua" >&2
      erros=$((erros + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$arquivo" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/' || true)
done < <(find plataforma estacao cmd -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$erros" -gt 0 ]; then
  echo "camadas: $erros inclusão(ões) de uma camada acima" >&2
  exit 1
fi
echo "camadas: ok"
