#!/usr/bin/env bash
# Demonstração que não precisa de mais nada: prepara e compila, sobe a API local numa
# pasta de demonstração, ativa uma estação de demonstração nela (ProgramData dentro da
# pasta: nada do sistema é tocado), roda `executar` numa pasta observada de
# demonstração, escreve algumas digitalizações de exemplo (PDF, PNG, JPEG e TIFF, com o
# código do item no nome e uma com sidecar) e mostra o log do agente e o endereço da
# página onde se vê o que a API recebeu. Ctrl+C para tudo.
#
#   scripts/demo.sh [pasta-da-demonstração]      (padrão: build/demo, refeita a cada vez)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
source "$raiz/scripts/api-local.sh"
cd "$raiz"
demo="${1:-$raiz/build/demo}"

bash scripts/preparar.sh
cmake -S . -B build/programa -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_TESTES=OFF >/dev/null
cmake --build build/programa -j"$(nproc 2>/dev/null || echo 2)" --target quelvo-estacao quelvo-api-local
agente="$raiz/build/programa/quelvo-estacao"
apilocal="$raiz/build/programa/api-local/quelvo-api-local"

rm -rf "$demo"
mkdir -p "$demo/api" "$demo/entrada" "$demo/amostras"
dados="$demo/ProgramData/Quelvo/Estacao"
config="$dados/estacao.json"

# Tudo o que a demonstração inicia fica em pids e é parado por pid, no Ctrl+C ou em
# qualquer saída.
pids=()
parar() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  echo
  echo "Demonstração encerrada. O que a API recebeu está em $demo/api/capturas."
}
trap parar EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A API local: um item recusado de propósito, para mostrar a pasta de erros, e um
# limite de multipart pequeno, para que o TIFF maior suba por upload direto.
cat > "$demo/api/config.json" <<'JSON'
{
  "tenant_id": "tenant-demo",
  "unidade_codigo": "UN-DEMO",
  "formato_item": "[A-Z]{1,4}-\\d{3,}",
  "itens": [],
  "itens_recusados": {"ABC-999": "item já digitalizado (recusa de demonstração)"},
  "limite_multipart_bytes": 67108864,
  "validade_upload_s": 900,
  "versao_recomendada": "",
  "estacao": {"limite_multipart_bytes": "20000", "espera_arquivo_estavel_s": 2, "intervalo_heartbeat_s": 10}
}
JSON
codigo="DEMO-0001"
subir_api_local "$apilocal" "$demo/api" "$codigo" "$demo/api.log" || exit 1
pids+=("$pid_api_local")
api="$(endereco_api_local "$demo/api" api)"
pagina="$(endereco_api_local "$demo/api" pagina)"

# ProgramData põe a pasta de dados (credencial, fila, log) dentro da demonstração. As
# esperas curtas vão na configuração, que `ativar` completa sem apagar o que já há.
export ProgramData="$demo/ProgramData"
mkdir -p "$dados"
cat > "$config" <<'JSON'
{"api_url": "", "dir_dados": "", "pasta_entrada": "", "espera_estavel_s": 2, "espera_lote_s": 3,
 "intervalo_varredura_s": 1}
JSON
# Só a ativação precisa confiar na CA local pelas raízes do OpenSSL (SSL_CERT_FILE); o
# agente confia depois na CA que vem na credencial.
SSL_CERT_FILE="$demo/api/ca.crt" "$agente" ativar --config "$config" --codigo "$codigo" --api "$api" \
  --pasta "$demo/entrada" --dados "$dados" --software "Demonstração" --operador "demo"

"$agente" executar --config "$config" >"$demo/agente.log" 2>&1 &
pids+=($!)
tail -n +1 -f "$demo/agente.log" "$demo/api.log" &
pids+=($!)

# Digitalizações de exemplo: feitas ao lado e movidas para a pasta observada já prontas.
cd "$demo/amostras"
convert -size 320x200 gradient:white-navy ABC-101_001.png
convert -size 320x200 gradient:white-maroon ABC-101_002.png
convert -size 320x200 gradient:yellow-green -quality 85 ABC-102_001.jpg
convert -size 400x300 gradient:white-black -compress none ABC-103_001.tif
img2pdf ABC-101_001.png -o ABC-104_001.pdf
img2pdf ABC-101_002.png -o lote-sem-codigo.pdf
printf 'item = ABC-105\noperador = demo\n' > lote-sem-codigo.txt
img2pdf ABC-101_001.png -o ABC-999_001.pdf
mv lote-sem-codigo.txt ../entrada/   # o sidecar antes do documento
mv ./* ../entrada/
cd "$raiz"

echo
echo "API local:  $api   (log em $demo/api.log)"
echo "Página:     $pagina"
echo "Entrada:    $demo/entrada   (enviados em enviados/, recusados em erros/)"
echo "Ctrl+C para parar."
echo

# Avisa quando a pasta observada e a fila esvaziam: tudo foi enviado ou recusado.
inicio=$SECONDS
(
  pendentes() { find "$demo/entrada" "$dados/fila" -maxdepth 1 -type f -print -quit 2>/dev/null; }
  while [ -n "$(pendentes)" ]; do sleep 1; done
  echo
  echo ">> Em $((SECONDS - inicio)) s a pasta observada e a fila esvaziaram:"
  (cd "$demo/entrada" && find enviados erros -type f 2>/dev/null | sort | sed 's/^/>>   /')
  echo ">> Veja o que a API guardou em $pagina"
  echo
) &
pids+=($!)

set +e
wait "${pids[1]}"
status=$?
echo "o agente terminou com código $status"
exit "$status"
