#!/usr/bin/env bash
# Instala, a partir dos pacotes do Debian 12, tudo o que a compilação e os testes usam.
# Pode rodar quantas vezes quiser: o apt só instala o que falta.
# Uso: scripts/preparar.sh [pacotes a mais...]
set -euo pipefail

pacotes=(
  build-essential cmake pkg-config ccache
  libcurl4-openssl-dev libssl-dev
  libprotobuf-dev protobuf-compiler
  libre2-dev nlohmann-json3-dev libfmt-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev
  libzxing-dev libpoppler-cpp-dev libtiff-dev libpng-dev libjpeg62-turbo-dev
  openssl curl
  # páginas de teste do leitor de QR e amostras da demonstração; zbar-tools é a referência
  # da medição do leitor
  qrencode imagemagick img2pdf ghostscript zbar-tools
  systemd dpkg-dev file
  mingw-w64 g++-mingw-w64-x86-64-posix wine wine64 googletest
  libclang-rt-14-dev
  # a campanha de quedas lê os registros da fila e das capturas
  jq
)
# Quem chama pode pedir pacotes a mais (a compilação para Windows pede os dela).
pacotes+=("$@")

faltando=()
for p in "${pacotes[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltando+=("$p")
done
# O Node.js da máquina pode vir de outro repositório; só instala o do Debian se não houver nenhum.
command -v node >/dev/null 2>&1 || faltando+=(nodejs)
command -v npm >/dev/null 2>&1 || faltando+=(npm)

if [ ${#faltando[@]} -gt 0 ]; then
  sudo_=""
  [ "$(id -u)" -eq 0 ] || sudo_="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_ apt-get update -qq
  $sudo_ apt-get install -y -qq --no-install-recommends "${faltando[@]}"
fi
