# Ambiente do Wine para os scripts do Windows (incluir com `source`): prefixo de 64 bits em
# $WINEPREFIX (padrão: build/wine da raiz dada em $raiz), sem mensagens de depuração, criado
# na primeira vez sem Mono nem Gecko, para não perguntar nem baixar nada.
command -v wine >/dev/null || { echo "falta o Wine: rode scripts/preparar.sh" >&2; exit 1; }
export WINEPREFIX="${WINEPREFIX:-$raiz/build/wine}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== criando o prefixo do Wine em $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 300 wineboot --init </dev/null >/dev/null 2>&1
  wineserver --wait
fi

# Caminho do Linux visto pelo programa sob o Wine (a unidade Z: é a raiz do Linux).
caminho_windows() { printf 'Z:%s' "${1//\//\\}"; }

# Um servidor do Wine para a execução inteira, com os serviços do Wine (explorer, services…)
# já de pé e presos a /dev/null. Um serviço que nascesse dentro de um teste herdaria a saída
# dele, e o ctest esperaria o servidor expirar para dar o teste por terminado. Quem chama
# encerra com `wineserver --kill`.
iniciar_wine() {
  wineserver --persistent=60
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}
