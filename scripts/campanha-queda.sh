#!/usr/bin/env bash
# Campanha de quedas: roda o `quelvo-estacao executar` de verdade contra a API local (as duas
# em 127.0.0.1), com um fluxo de digitalizações chegando na pasta observada, e mata o agente
# com SIGKILL em momentos sorteados, religando-o a cada vez. No fim deixa o agente esvaziar a
# fila e confere: cada digitalização foi guardada pela API exatamente uma vez, sob uma só
# chave de idempotência e com o conteúdo escrito; cada arquivo (anexos também) está na pasta
# do dia em enviados, com o mesmo conteúdo; nada em erros; fila vazia; pasta observada vazia.
# Sai com erro em qualquer violação.
#
#   scripts/campanha-queda.sh [--quedas N] [--semente S] [--binarios PASTA] [--pasta PASTA]
#
#   --quedas    quantas vezes matar o agente (padrão 20)
#   --semente   semente dos sorteios (padrão: a hora); a mesma semente repete os sorteios,
#               não os instantes exatos em que o agente está quando morre
#   --binarios  a pasta de compilação com quelvo-estacao e api-local/quelvo-api-local
#               (padrão: build/testes, ou build/dev)
#   --pasta     onde montar a campanha (padrão: uma pasta temporária, apagada se tudo passar)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
source "$raiz/scripts/api-local.sh"

quedas=20
semente="$(date +%s)"
binarios=""
pasta=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quedas) quedas="$2"; shift 2 ;;
    --semente) semente="$2"; shift 2 ;;
    --binarios) binarios="$2"; shift 2 ;;
    --pasta) pasta="$2"; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "opção desconhecida: $1 (veja --help)" >&2; exit 2 ;;
  esac
done
[[ "$quedas" =~ ^[0-9]+$ ]] || { echo "--quedas quer um número" >&2; exit 2; }
[[ "$semente" =~ ^[0-9]+$ ]] || { echo "--semente quer um número" >&2; exit 2; }
if [ -z "$binarios" ]; then
  for b in "$raiz/build/testes" "$raiz/build/dev"; do
    [ -x "$b/quelvo-estacao" ] && { binarios="$b"; break; }
  done
fi
agente="$binarios/quelvo-estacao"
apilocal="$binarios/api-local/quelvo-api-local"
for p in "$agente" "$apilocal"; do
  [ -x "$p" ] || { echo "falta $p: compile os alvos quelvo-estacao e quelvo-api-local (ou use --binarios)" >&2; exit 2; }
done
command -v jq >/dev/null || { echo "falta o jq: rode scripts/preparar.sh" >&2; exit 2; }

apagar_no_fim=0
if [ -z "$pasta" ]; then pasta="$(mktemp -d /tmp/campanha-queda.XXXXXX)"; apagar_no_fim=1; fi
rm -rf "$pasta"
mkdir -p "$pasta/api" "$pasta/entrada" "$pasta/preparo"
pasta="$(cd "$pasta" && pwd)"
entrada="$pasta/entrada"
preparo="$pasta/preparo"   # mesma partição: a digitalização entra na pasta observada por rename
dados="$pasta/ProgramData/Quelvo/Estacao"
config="$dados/estacao.json"
log="$pasta/agente.log"
escritos="$pasta/escritos.txt"   # nome, sha256 e se é anexo, de cada arquivo posto na entrada
: >"$escritos"
RANDOM="$semente"

pid_api=""
pid_agente=""
pid_gerador=""
parar_tudo() {
  for p in "$pid_gerador" "$pid_agente" "$pid_api"; do
    [ -n "$p" ] && kill "$p" 2>/dev/null || true
  done
  for p in "$pid_gerador" "$pid_agente" "$pid_api"; do
    [ -n "$p" ] && wait "$p" 2>/dev/null || true
  done
  pid_gerador="" pid_agente="" pid_api=""
}
trap parar_tudo EXIT INT TERM

# A API local com esperas curtas para a estação (o agente está sempre ocupado) e um limite
# de multipart pequeno: os arquivos maiores sobem por upload direto.
cat >"$pasta/api/config.json" <<'JSON'
{
  "tenant_id": "tenant-campanha",
  "unidade_codigo": "UN-CAMPANHA",
  "formato_item": "[A-Z]{1,4}-\\d{3,}",
  "itens": [],
  "itens_recusados": {},
  "limite_multipart_bytes": 67108864,
  "validade_upload_s": 900,
  "versao_recomendada": "",
  "estacao": {"limite_multipart_bytes": "60000", "espera_arquivo_estavel_s": 1, "intervalo_heartbeat_s": 30}
}
JSON
codigo="CAMP-0001"
subir_api_local "$apilocal" "$pasta/api" "$codigo" "$pasta/api.log" || exit 1
pid_api=$pid_api_local
api="$(endereco_api_local "$pasta/api" api)"

export ProgramData="$pasta/ProgramData"
SSL_CERT_FILE="$pasta/api/ca.crt" "$agente" ativar --config "$config" --codigo "$codigo" --api "$api" \
  --pasta "$entrada" --dados "$dados" --software "Campanha" --operador "campanha" >"$pasta/ativar.log" 2>&1 \
  || { cat "$pasta/ativar.log" >&2; exit 1; }
# Esperas locais no mínimo (1 s) e log detalhado.
jq '.espera_estavel_s = 1 | .espera_lote_s = 1 | .intervalo_varredura_s = 1 | .log_nivel = "debug"' "$config" \
  >"$config.novo" && mv "$config.novo" "$config"

# --- O fluxo de digitalizações ---------------------------------------------------------
# Cada documento: cabeçalho do formato + bytes sorteados. Pequenos (multipart) e grandes
# (upload direto); 1 a 3 páginas por item; alguns sem código no nome, com sidecar.
cabecalho() {
  case "$1" in
    pdf) printf '%%PDF-1.4\n' ;;
    png) printf '\x89PNG\r\n\x1a\n' ;;
    jpg) printf '\xff\xd8\xff\xe0' ;;
    tif) printf 'II*\x00' ;;
  esac
}
escrever() {  # escrever <nome> <bytes> <anexo 0|1>
  local nome="$1" bytes="$2" anexo="$3" ext="${1##*.}"
  if [ "$anexo" = 1 ]; then
    printf 'item = %s\noperador = campanha\n' "$4" >"$preparo/$nome"
  else
    { cabecalho "$ext"; head -c "$bytes" /dev/urandom; } >"$preparo/$nome"
  fi
  echo "$nome $(sha256sum "$preparo/$nome" | cut -d' ' -f1) $anexo" >>"$escritos"
  mv "$preparo/$nome" "$entrada/$nome"
}
gerador() {
  local n=0 exts=(pdf png jpg tif)
  RANDOM=$((semente + 1))
  # Para entre dois itens, quando a campanha pede: um sidecar nunca fica sem o documento.
  while [ ! -e "$pasta/parar-gerador" ]; do
    n=$((n + 1))
    local item codigo paginas ext p bytes
    codigo="$(printf 'CQ-%05d' "$n")"
    paginas=$((1 + RANDOM % 3))
    ext="${exts[RANDOM % 4]}"
    # Um terço dos itens é grande: a soma passa do limite do multipart (60000 bytes).
    if ((RANDOM % 3 == 0)); then bytes=$((30000 + RANDOM * 8)); else bytes=$((500 + RANDOM % 12000)); fi
    if ((RANDOM % 5 == 0)); then
      # Sem código no nome: o sidecar diz o item, e chega antes do documento.
      escrever "lote-$n.txt" 0 1 "$codigo"
      escrever "lote-$n.$ext" "$bytes" 0
    else
      for ((p = 1; p <= paginas; p++)); do escrever "${codigo}_00$p.$ext" "$bytes" 0; done
    fi
    sleep "0.$((RANDOM % 6))"
  done
}

# --- Fase em que o agente estava quando morreu ----------------------------------------
# Lida do disco depois da queda (tudo parado): a fila, a pasta observada e as capturas da
# API. É o estado em que o agente foi pego, o que aponta a fase com boa precisão.
fase_na_queda() {
  local fila="$dados/fila" reg situ
  # Antes do "estação observando a pasta": ainda na partida (credencial, configuração da API).
  if ! observando; then echo "partida"; return; fi
  for reg in "$fila"/*.json; do
    [ -e "$reg" ] || continue
    situ="$(jq -r '.situacao' "$reg" 2>/dev/null || echo ilegivel)"
    case "$situ" in
      movendo) echo "entrada"; return ;;
      enviado|recusado) echo "finalizacao"; return ;;
    esac
  done
  for reg in "$fila"/*.json; do
    [ -e "$reg" ] || continue
    if jq -e '.direto != null' "$reg" >/dev/null 2>&1; then echo "upload-direto"; return; fi
    if jq -e '(.arquivos // []) | any(.sha256 == null or .sha256 == "")' "$reg" >/dev/null 2>&1; then
      echo "hash"; return
    fi
    if jq -e '.conferido == true' "$reg" >/dev/null 2>&1; then echo "multipart"; return; fi
    echo "envio"; return
  done
  if ls "$entrada" | grep -qv -e '^enviados$' -e '^erros$'; then echo "varredura"; return; fi
  echo "ocioso"
}

# --- O agente ---------------------------------------------------------------------------
log_na_partida=0
ligar() {
  log_na_partida="$(stat -c %s "$log" 2>/dev/null || echo 0)"
  "$agente" executar --config "$config" >>"$log" 2>&1 &
  pid_agente=$!
}
derrubar() {
  kill -KILL "$pid_agente" 2>/dev/null || true
  wait "$pid_agente" 2>/dev/null || true   # o processo sumiu: a trava da pasta de dados está livre
  pid_agente=""
}

# A mira de cada queda: um atraso curtíssimo (a partida), uma espera sorteada depois da
# partida (a varredura e a entrada), ou
# esperar a fila ter um registro (hash, envio, fim) ou a API ter uma captura aberta (no meio
# de um multipart ou de um upload direto) e então um atraso curto sorteado.
ha_registro() { compgen -G "$dados/fila/*.json" >/dev/null; }
ha_captura_aberta() {
  local c
  for c in $(ls -t "$pasta/api/capturas" 2>/dev/null | head -n 3); do
    [ -f "$pasta/api/capturas/$c/anuncio.json" ] && [ ! -f "$pasta/api/capturas/$c/resultado.json" ] && return 0
  done
  return 1
}
observando() { tail -c +$((log_na_partida + 1)) "$log" | grep -q '"estação observando a pasta"'; }
esperar_ate() {  # esperar_ate <condição>: no máximo 4 s
  local fim=$((SECONDS + 4))
  until "$1"; do ((SECONDS < fim)) || return 0; sleep 0.01; done
}
mirar() {
  case $((RANDOM % 4)) in
    0) sleep "0.0$((RANDOM % 10))" ;;
    1) esperar_ate observando; sleep "$((RANDOM % 3)).$((RANDOM % 10))" ;;
    2) esperar_ate ha_registro; sleep "0.0$((RANDOM % 10))" ;;
    3) esperar_ate ha_captura_aberta; sleep "0.00$((RANDOM % 10))" ;;
  esac
}

declare -A fases=()
echo "campanha: $quedas quedas, semente $semente, pasta $pasta"
ligar
gerador &
pid_gerador=$!
inicio=$SECONDS
for ((k = 1; k <= quedas; k++)); do
  mirar
  if ! kill -0 "$pid_agente" 2>/dev/null; then
    wait "$pid_agente" && rc=0 || rc=$?
    echo "o agente terminou sozinho (código $rc) antes da queda $k; veja $log" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  derrubar
  f="$(fase_na_queda)"
  fases[$f]=$((${fases[$f]:-0} + 1))
  ligar
done
duracao_quedas=$((SECONDS - inicio))
: >"$pasta/parar-gerador"
wait "$pid_gerador" 2>/dev/null || true
pid_gerador=""

# --- Esvaziar -------------------------------------------------------------------------
# O agente segue sozinho até a fila e a pasta observada ficarem vazias, enquanto avança
# (30 s sem nada mudar encerram a espera).
pendentes() {
  local n=0
  for r in "$dados/fila"/*.json; do [ -e "$r" ] && n=$((n + 1)); done
  n=$((n + $(ls -A "$entrada" | grep -cv -e '^enviados$' -e '^erros$' || true)))
  echo "$n"
}
antes=-1
parado=0
while :; do
  agora="$(pendentes)"
  [ "$agora" = 0 ] && break
  if [ "$agora" = "$antes" ]; then parado=$((parado + 1)); else parado=0; antes="$agora"; fi
  ((parado < 60)) || break
  kill -0 "$pid_agente" 2>/dev/null || { echo "o agente terminou durante o esvaziamento; veja $log" >&2; exit 1; }
  sleep 0.5
done
kill -TERM "$pid_agente" 2>/dev/null || true
wait "$pid_agente" 2>/dev/null || true
pid_agente=""

# --- Conferência ----------------------------------------------------------------------
violacoes=0
falha() { echo "VIOLAÇÃO: $*" >&2; violacoes=$((violacoes + 1)); }

# O que a API guardou: para cada arquivo recebido, a captura, a chave e o SHA-256 que chegou.
recebidos="$pasta/recebidos.txt"   # nome captura chave sha256-do-arquivo-guardado
anunciados="$pasta/anunciados.txt" # nome chave (toda captura aberta, concluída ou não)
: >"$recebidos"
: >"$anunciados"
abertas=0
for cap in "$pasta/api/capturas"/*/; do
  [ -f "$cap/anuncio.json" ] || continue
  chave="$(jq -r '.chave_idempotencia' "$cap/anuncio.json")"
  jq -r --arg c "$chave" '.anuncio.arquivos[]? | "\(.nome) \($c)"' "$cap/anuncio.json" >>"$anunciados"
  situ="$(jq -r '.situacao' "$cap/resultado.json" 2>/dev/null || echo aberta)"
  case "$situ" in
    recebida)
      while read -r nome; do
        echo "$nome $(basename "$cap") $chave $(sha256sum "$cap/arquivos/$nome" | cut -d' ' -f1)" >>"$recebidos"
      done < <(jq -r '.arquivos[].nome' "$cap/resultado.json") ;;
    aberta) abertas=$((abertas + 1)) ;;
    *) falha "a captura $(basename "$cap") ficou $situ: $(jq -r '.motivo' "$cap/resultado.json")" ;;
  esac
done

# Índices em memória: quantas vezes cada nome foi guardado (e com que conteúdo), sob quantas
# chaves foi anunciado e o conteúdo de cada arquivo nas pastas do dia em enviados.
declare -A vezes=() guardado=() chaves=() em_enviados=()
while read -r nome _ _ sha; do
  vezes[$nome]=$((${vezes[$nome]:-0} + 1)); guardado[$nome]="$sha"
done <"$recebidos"
while read -r nome n; do chaves[$nome]="$n"; done < <(sort -u "$anunciados" | awk '{c[$1]++} END {for (n in c) print n, c[n]}')
if [ -d "$entrada/enviados" ]; then
  while read -r sha caminho; do em_enviados[${caminho##*/}]="$sha"; done \
    < <(find "$entrada/enviados" -mindepth 2 -maxdepth 2 -type f -exec sha256sum {} +)
fi
escaneados=0 anexos=0 duplicadas=0 perdidas=0 fora_de_enviados=0
while read -r nome sha anexo; do
  if [ "$anexo" = 1 ]; then
    anexos=$((anexos + 1))
  else
    escaneados=$((escaneados + 1))
    case "${vezes[$nome]:-0}" in
      0) falha "$nome não foi guardado pela API"; perdidas=$((perdidas + 1)) ;;
      1) [ "${guardado[$nome]}" = "$sha" ] || falha "$nome chegou à API com outro conteúdo" ;;
      *) falha "$nome foi guardado ${vezes[$nome]} vezes pela API"; duplicadas=$((duplicadas + 1)) ;;
    esac
    [ "${chaves[$nome]:-0}" -le 1 ] || falha "$nome foi anunciado sob ${chaves[$nome]} chaves de idempotência"
  fi
  if [ -z "${em_enviados[$nome]:-}" ]; then
    falha "$nome não está em enviados"; fora_de_enviados=$((fora_de_enviados + 1))
  elif [ "${em_enviados[$nome]}" != "$sha" ]; then
    falha "$nome está em enviados com outro conteúdo"
  fi
done <"$escritos"

# A API não guardou nada que não foi escrito.
declare -A escrito=()
while read -r nome _; do escrito[$nome]=1; done <"$escritos"
for nome in "${!vezes[@]}"; do
  [ -n "${escrito[$nome]:-}" ] || falha "a API guardou $nome, que a campanha não escreveu"
done
if [ -d "$entrada/erros" ] && [ -n "$(ls -A "$entrada/erros")" ]; then
  falha "há arquivos em erros: $(ls -A "$entrada/erros" | head -5 | tr '\n' ' ')"
fi
resto="$(ls -A "$entrada" | grep -v -e '^enviados$' -e '^erros$' || true)"
[ -z "$resto" ] || falha "sobrou na pasta observada: $(echo "$resto" | head -5 | tr '\n' ' ')"
fila_resto="$(ls -A "$dados/fila" 2>/dev/null || true)"
[ -z "$fila_resto" ] || falha "a fila não ficou vazia: $(echo "$fila_resto" | head -5 | tr '\n' ' ')"

vias="$(cat "$pasta/api/capturas"/*/resultado.json 2>/dev/null | jq -rs '[.[] | select(.situacao == "recebida") | .via] | group_by(.) | map("\(.[0]) \(length)") | join(", ")')"
fases_txt=""
for f in partida varredura entrada hash envio multipart upload-direto finalizacao ocioso; do
  [ -n "${fases[$f]:-}" ] && fases_txt+="$f ${fases[$f]}, "
done
echo "quedas: $quedas em ${duracao_quedas}s (semente $semente)"
echo "estado na queda: ${fases_txt%, }"
echo "digitalizações: $escaneados (+ $anexos sidecars); capturas recebidas por via: $vias; abertas e abandonadas: $abertas"
echo "duplicadas: $duplicadas; perdidas: $perdidas; fora de enviados: $fora_de_enviados; violações: $violacoes"
if [ "$violacoes" != 0 ]; then
  echo "campanha FALHOU; tudo ficou em $pasta (log do agente: $log)" >&2
  exit 1
fi
[ "$apagar_no_fim" = 1 ] && rm -rf "$pasta"
echo "campanha OK"
