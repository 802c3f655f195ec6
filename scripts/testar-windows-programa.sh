#!/usr/bin/env bash
# De ponta a ponta sob o Wine: a API local (programa do Linux) sobe em 127.0.0.1; o
# quelvo-estacao.exe é ativado nela (chave selada com a DPAPI do Wine), depois `executar`
# reabre essa chave e entrega uma digitalização posta na pasta observada; por fim é parado.
# Sai com erro se algo falhar.
#
# Antes, roda sob o Wine os testes compilados para Windows que não dependem de POSIX.
#
#   scripts/testar-windows-programa.sh     (depois de scripts/compilar-windows.sh)
# EXE_WINDOWS e API_LOCAL trocam os programas usados.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
cd "$raiz"

exe="${EXE_WINDOWS:-$raiz/build/windows/quelvo-estacao.exe}"
apilocal="${API_LOCAL:-$raiz/build/testes/api-local/quelvo-api-local}"
[ -f "$exe" ] || { echo "falta $exe: rode scripts/compilar-windows.sh" >&2; exit 1; }
if [ ! -x "$apilocal" ]; then
  cmake -S . -B build/programa -DCMAKE_BUILD_TYPE=RelWithDebInfo -DESTACAO_TESTES=OFF >/dev/null
  cmake --build build/programa -j"$(nproc 2>/dev/null || echo 2)" --target quelvo-api-local
  apilocal="$raiz/build/programa/api-local/quelvo-api-local"
fi

source "$raiz/scripts/windows/wine.sh"
source "$raiz/scripts/api-local.sh"

tmp="$(mktemp -d)"
pid_api="" pid_agente=""
encerrar() {
  [ -n "$pid_agente" ] && kill -KILL "$pid_agente" 2>/dev/null
  [ -n "$pid_api" ] && kill "$pid_api" 2>/dev/null && wait "$pid_api" 2>/dev/null
  wineserver --kill >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap encerrar EXIT
iniciar_wine

# Os testes que não dependem de POSIX (plataforma, comum, arquivos, fila, extração), na mesma
# compilação do programa.
echo "== testes compilados para Windows"
cmake -S . -B build/windows -DESTACAO_TESTES=ON -DESTACAO_MEDICOES=OFF \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine >/dev/null
nice -n 10 cmake --build build/windows -j"$(nproc 2>/dev/null || echo 2)"
(cd build/windows && ctest --output-on-failure --timeout 300)
falha() {
  echo "FALHOU: $*" >&2
  for log in api ativar agente; do
    [ -f "$tmp/$log.log" ] && { echo "--- $log.log" >&2; tail -n 40 "$tmp/$log.log" >&2; }
  done
  exit 1
}
# Espera até 90 s que o comando dê certo.
esperar() { for _ in $(seq 180); do "$@" && return 0; sleep 0.5; done; return 1; }

mkdir -p "$tmp/api" "$tmp/entrada"
# Esperas curtas: o arquivo é estável em 1 s e o heartbeat é frequente.
cat > "$tmp/api/config.json" <<'JSON'
{
  "tenant_id": "tenant-wine",
  "unidade_codigo": "UN-WINE",
  "formato_item": "[A-Z]{1,4}-\\d{3,}",
  "itens": [],
  "itens_recusados": {},
  "limite_multipart_bytes": 67108864,
  "validade_upload_s": 900,
  "versao_recomendada": "",
  "estacao": {"espera_arquivo_estavel_s": 1, "intervalo_heartbeat_s": 5}
}
JSON
codigo="WINE-0001"
subir_api_local "$apilocal" "$tmp/api" "$codigo" "$tmp/api.log" || falha "a API local não subiu"
pid_api=$pid_api_local
api="$(endereco_api_local "$tmp/api" api)"

# Tudo da estação dentro da pasta temporária. O Wine põe o seu C:\ProgramData no lugar do
# ProgramData do ambiente, por isso --config e --dados vão explícitos. A CA local vem pelo
# caminho de raízes do OpenSSL (só a ativação usa; depois vale a da credencial).
dados="$tmp/ProgramData/Quelvo/Estacao"
config="$(caminho_windows "$dados/estacao.json")"
echo "== versao sob o Wine"
versao="$(wine "$exe" versao 2>&1 | tr -d '\r')" || falha "versao: $versao"
echo "$versao"
[[ "$versao" == *"$(sed -n 's/^project(quelvo_estacao VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"* ]] ||
  falha "versao não mostrou a versão do projeto: $versao"

echo "== ativar sob o Wine"
SSL_CERT_FILE="$(caminho_windows "$tmp/api/ca.crt")" wine "$exe" ativar --config "$config" --codigo "$codigo" \
  --api "$api" --pasta "$(caminho_windows "$tmp/entrada")" --dados "$(caminho_windows "$dados")" \
  --software "Wine" --operador "ci" >"$tmp/ativar.log" 2>&1 || falha "ativar"
chave="$dados/credencial/estacao.key"
[ "$(head -n1 "$chave" 2>/dev/null)" = "-----BEGIN QUELVO DPAPI EC PRIVATE KEY-----" ] ||
  falha "a chave em $chave não está selada com a DPAPI"

echo "== executar sob o Wine"
wine "$exe" executar --config "$config" >"$tmp/agente.log" 2>&1 &
pid_agente=$!
# A digitalização feita ao lado e movida já pronta para a pasta observada.
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' >"$tmp/ABC-101_001.pdf"
mv "$tmp/ABC-101_001.pdf" "$tmp/entrada/"
entregue() { grep -qs '"ABC-101"' "$tmp"/api/capturas/*/anuncio.json && compgen -G "$tmp/api/capturas/*/resultado.json" >/dev/null; }
esperar entregue || falha "a API local não recebeu a digitalização"
enviado() { find "$tmp" -path '*/enviados/*' -name ABC-101_001.pdf | grep -q .; }
esperar enviado || falha "o arquivo não foi para a pasta dos enviados"

# Parar: SIGINT ao processo do Wine; se ele não sair em 20 s, o teste falha.
echo "== parar"
kill -INT "$pid_agente"
for _ in $(seq 40); do kill -0 "$pid_agente" 2>/dev/null || break; sleep 0.5; done
kill -0 "$pid_agente" 2>/dev/null && falha "executar não parou com SIGINT"
wait "$pid_agente" && status=0 || status=$?
pid_agente=""
[ "$status" = 0 ] || falha "executar saiu com código $status ao parar"
grep -q '"msg":"agente encerrado"' "$tmp/agente.log" || falha "executar não registrou o encerramento"
echo "ok: ativado, entregue e parado sob o Wine"
