# Sobe a API local para os scripts (incluir com `source`).
#
#   subir_api_local <programa> <pasta> <código de ativação> <log>
#     sobe a quelvo-api-local em portas livres de 127.0.0.1, guardando tudo em <pasta>, e
#     espera o enderecos.json (até 10 s). O pid fica em $pid_api_local; quem chama a encerra
#     (se ela não sobe, a função mesma a encerra e mostra o log).
#   endereco_api_local <pasta> <nome>
#     um endereço do enderecos.json: api, armazenamento ou pagina.

subir_api_local() {
  local programa="$1" pasta="$2" codigo="$3" log="$4"
  "$programa" --pasta "$pasta" --porta 0 --porta-armazenamento 0 --porta-pagina 0 --codigo "$codigo" \
    >"$log" 2>&1 &
  pid_api_local=$!
  for _ in $(seq 100); do
    [ -s "$pasta/enderecos.json" ] && return 0
    kill -0 "$pid_api_local" 2>/dev/null || { cat "$log" >&2; return 1; }
    sleep 0.1
  done
  kill "$pid_api_local" 2>/dev/null
  cat "$log" >&2
  echo "a API local não escreveu $pasta/enderecos.json em 10 s" >&2
  return 1
}

endereco_api_local() { sed -n "s/.*\"$2\": \"\\(.*\\)\".*/\\1/p" "$1/enderecos.json"; }
