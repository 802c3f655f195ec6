#!/usr/bin/env bash
# Prepara o par de interoperabilidade: instala as versões travadas do servidor Connect
# oficial para Node.js e gera, com o protoc do sistema e o protoc-gen-es, o código dos
# mesmos esquemas que o agente usa.
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
raiz="$(cd "$aqui/../../.." && pwd)"
cd "$aqui"

npm ci --no-audit --no-fund

rm -rf gen
mkdir -p gen
protoc \
  --plugin=protoc-gen-es="$aqui/node_modules/.bin/protoc-gen-es" \
  --es_out=gen \
  --es_opt=target=js,import_extension=js \
  -I "$raiz/proto" \
  quelvo/comum/v1/comum.proto \
  quelvo/digitalizacao/v1/digitalizacao.proto \
  quelvo/digitalizacao/v1/capturas.proto
echo "par Connect pronto em $aqui"
