#!/usr/bin/env bash
# Compila para Windows (mingw-w64, threads POSIX), a partir dos pacotes-fonte do Debian 12 e
# com os patches do Debian, as bibliotecas que o programa liga: OpenSSL 3, libcurl, protobuf
# (só a biblioteca; o protoc é o do Debian, da mesma versão) e RE2, todas estáticas.
#
# O prefixo fica fora do clone, em $QUELVO_CACHE_WINDOWS (padrão /var/cache/quelvo-estacao),
# numa pasta mingw64-<chave>; a chave vem das versões dos pacotes-fonte e do conteúdo deste
# arquivo, de modo que só a primeira execução numa máquina paga a compilação.
# Ao terminar, imprime o prefixo na última linha da saída padrão.
#
# Uso: scripts/windows/dependencias.sh   (como root; as mensagens vão para a saída de erro)
set -euo pipefail

cache="${QUELVO_CACHE_WINDOWS:-/var/cache/quelvo-estacao}"
alvo=x86_64-w64-mingw32
esta="$(readlink -f "${BASH_SOURCE[0]}")"
pacotes_fonte=(openssl curl protobuf re2)

msg() { echo "dependencias: $*" >&2; }

# --- Ferramentas do Debian que a compilação cruzada usa, além das da compilação nativa
# (protoc, cabeçalhos de fmt e nlohmann-json, cmake, pkg-config); não o build-dep, que traria
# as dependências nativas. zlib vem pronta do pacote mingw do Debian; python3-six e
# unicode-data refazem as tabelas Unicode do RE2.
instalar_ferramentas() {
  "$(dirname "$esta")/../preparar.sh" \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
    libz-mingw-w64-dev dpkg-dev quilt make perl autoconf automake libtool \
    python3 python3-six unicode-data >&2
}

# --- Fontes: as linhas deb-src do mesmo arquivo e das mesmas suítes que a máquina já usa,
# numa configuração do apt só nossa, para não mexer nas listas do sistema.
apt_fontes=()
preparar_apt_fontes() {
  local d="$cache/apt-fontes"
  mkdir -p "$d/etc" "$d/listas/partial" "$d/cache"
  {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
    done
  } >"$d/etc/fontes.list"
  {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # Só os blocos que trazem pacotes binários; cada um vira o mesmo bloco em deb-src.
      awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
             sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f"
    done
  } >"$d/etc/fontes.sources"
  apt_fontes=(-o Dir::Etc::SourceList="$d/etc/fontes.list" -o Dir::Etc::SourceParts="$d/etc/partes"
              -o Dir::State::Lists="$d/listas" -o Dir::Cache="$d/cache"
              -o APT::Sandbox::User=root)
  mkdir -p "$d/etc/partes"
  cp "$d/etc/fontes.sources" "$d/etc/partes/fontes.sources"
  # Sem rede, as listas da última vez ainda servem para reaproveitar o prefixo.
  apt-get "${apt_fontes[@]}" update -qq >&2 || msg "aviso: apt-get update das fontes falhou; usando as listas que houver"
}

# Ordena versões do Debian (uma por linha) da mais nova para a mais velha.
da_mais_nova() {
  local vs=() v i j t
  while read -r v; do vs+=("$v"); done
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        t="${vs[i]}"; vs[i]="${vs[j]}"; vs[j]="$t"
      fi
    done
  done
  [ ${#vs[@]} -eq 0 ] || printf '%s\n' "${vs[@]}"
}

# Baixa (uma vez) o pacote-fonte e imprime o caminho do .dsc. Tenta as versões da mais nova
# para a mais velha: um espelho pode anunciar uma versão cujos arquivos ainda não tem.
baixar_fonte() {
  local pacote="$1" dir="$cache/fontes/$1" v dsc
  mkdir -p "$dir"
  for v in $(apt-cache "${apt_fontes[@]}" showsrc "$pacote" | sed -n 's/^Version: //p' |
             sort -u | da_mais_nova); do
    dsc="$dir/${pacote}_${v#*:}.dsc"
    if [ -f "$dsc" ] || (cd "$dir" && apt-get "${apt_fontes[@]}" source --download-only -qq \
                           "$pacote=$v" >&2 2>/dev/null); then
      if [ -f "$dsc" ]; then echo "$dsc"; return 0; fi
    fi
    rm -f "$dir"/*"${v#*:}"*.dsc
  done
  msg "não há fonte do Debian para $pacote"
  return 1
}

versao_dsc() { sed -n 's/^Version: //p' "$1" | head -n1; }

# Extrai com os patches do Debian aplicados (dpkg-source -x) e guarda o copyright do pacote,
# que vai junto do .exe.
extrair() {
  local dsc="$1" destino="$2" nome
  nome="$(basename "$dsc")"; nome="${nome%%_*}"
  rm -rf "$destino"
  dpkg-source --no-check -x "$dsc" "$destino" >/dev/null
  install -D -m 644 "$destino/debian/copyright" "$prefixo/licencas/$nome.txt"
}

# Segundos de CPU (usuário + sistema) gastos até agora pelos processos filhos.
cpu_filhos() {
  times >"$obra/.tempos"
  sed -n 2p "$obra/.tempos" |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
           printf "%d\n", t }'
}

# Tempo de cada biblioteca (relógio e CPU: a máquina pode estar dividida com outros).
medir() {
  local nome="$1"; shift
  local t0=$SECONDS c0 c1
  c0="$(cpu_filhos)"
  "$@"
  c1="$(cpu_filhos)"
  echo "$nome $((SECONDS - t0))s relogio, $((c1 - c0))s cpu" >>"$prefixo/tempos.txt"
  msg "$nome compilado em $((SECONDS - t0))s ($((c1 - c0))s de CPU)"
}

cc="$alvo-gcc-posix"
cxx="$alvo-g++-posix"
ferramentas_alvo=(AR="$alvo-ar" RANLIB="$alvo-ranlib" NM="$alvo-nm" STRIP="$alvo-strip"
                  RC="$alvo-windres" WINDRES="$alvo-windres")
jobs="-j$(nproc)"

# --- OpenSSL: as opções do Debian (debian/rules, CONFARGS) no alvo mingw64, só estática e
# só as bibliotecas (os programas e os testes não entram no prefixo).
# As pastas de configuração, engines e módulos ficam gravadas na biblioteca; o caminho do
# prefixo daqui viraria C:\var\cache\... na estação, pasta que qualquer usuário cria, e um
# openssl.cnf posto ali seria lido pelo serviço. Ficam na pasta padrão do OpenSSL no
# Windows, que só o administrador altera (o Configure tomaria C:/... por relativo ao prefixo,
# por isso vão direto para o make).
ssl_windows="C:/Program Files/Common Files/SSL"
pastas_ssl=(OPENSSLDIR="$ssl_windows" ENGINESDIR="$ssl_windows/engines-3"
            MODULESDIR="$ssl_windows/ossl-modules")
compilar_openssl() {
  local src="$obra/openssl"
  extrair "$dsc_openssl" "$src"
  (cd "$src" && tar xf debian/binary.tar)
  mkdir -p "$src/build_static"
  (cd "$src/build_static" &&
     env CC="$cc" CXX="$cxx" "${ferramentas_alvo[@]}" \
       perl ../Configure mingw64 no-shared no-tests \
         --prefix="$prefixo" --libdir=lib \
         no-idea no-mdc2 no-rc5 no-zlib no-ssl3 no-ssl3-method enable-rfc3779 enable-cms \
         no-capieng no-rdrand enable-ec_nistp_64_gcc_128 >&2 &&
     nice -n 10 make $jobs build_libs "${pastas_ssl[@]}" >&2 &&
     make install_dev "${pastas_ssl[@]}" >&2)
}

# --- libcurl: como no Debian, a variante OpenSSL sai da árvore sem os dois últimos patches
# (os das variantes GnuTLS e NSS), com ./buildconf e o ltmain.sh do pacote.
compilar_curl() {
  local src="$obra/curl" b="$obra/curl/debian/build"
  extrair "$dsc_curl" "$src"
  (cd "$src" && QUILT_PATCHES=debian/patches quilt pop -q >&2 && QUILT_PATCHES=debian/patches quilt pop -q >&2)
  mkdir -p "$b"
  (cd "$src" && tar -cf - --exclude=debian/build --exclude=.pc . | tar -xf - -C "$b")
  (cd "$b" && ./buildconf >&2 && cp ../../ltmain.sh . &&
     PKG_CONFIG_LIBDIR="$prefixo/lib/pkgconfig:/usr/$alvo/lib/pkgconfig" \
     ./configure --host="$alvo" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
       CC="$cc" "${ferramentas_alvo[@]}" CFLAGS="-O2" \
       --prefix="$prefixo" --disable-shared --enable-static --disable-dependency-tracking \
       --with-openssl="$prefixo" --with-zlib="/usr/$alvo" \
       --without-ca-bundle --without-ca-path --without-ca-fallback \
       --without-libssh --without-libssh2 --without-nghttp2 --without-nghttp3 --without-ngtcp2 \
       --without-libidn2 --without-librtmp --without-brotli --without-zstd --without-libpsl \
       --without-gssapi --without-hyper --without-libgsasl \
       --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet \
       --disable-tftp --disable-pop3 --disable-imap --disable-smtp --disable-smb \
       --disable-gopher --disable-mqtt --disable-ftp --disable-file \
       --disable-manual --disable-docs --enable-threaded-resolver >&2 &&
     nice -n 10 make $jobs -C lib >&2 &&
     make -C lib install >&2 && make -C include install >&2 &&
     make install-pkgconfigDATA install-binSCRIPTS >&2)
}

# --- protobuf: só libprotobuf, pelo autotools como no Debian (autoreconf); os .pb.cc dos
# tipos conhecidos são os do pacote, gerados pelo protoc desta mesma versão.
compilar_protobuf() {
  local src="$obra/protobuf"
  extrair "$dsc_protobuf" "$src"
  (cd "$src" && autoreconf -f -i >&2 &&
     ./configure --host="$alvo" --build="$(dpkg-architecture -qDEB_BUILD_GNU_TYPE)" \
       CC="$cc" CXX="$cxx" "${ferramentas_alvo[@]}" CFLAGS="-O2" CXXFLAGS="-O2" \
       --prefix="$prefixo" --disable-shared --enable-static --disable-dependency-tracking \
       --with-protoc=/usr/bin/protoc --without-zlib >&2 &&
     nice -n 10 make $jobs -C src libprotobuf.la >&2 &&
     make -C src install-libLTLIBRARIES lib_LTLIBRARIES=libprotobuf.la >&2 &&
     make -C src install-nobase_includeHEADERS >&2 &&
     make install-pkgconfigDATA pkgconfig_DATA=protobuf.pc >&2)
}

# --- RE2: o Makefile do pacote, como no Debian (-O3 e as tabelas Unicode refeitas a partir
# do unicode-data do Debian, pois o tarball dfsg não as traz).
compilar_re2() {
  local src="$obra/re2"
  extrair "$dsc_re2" "$src"
  (cd "$src" &&
     nice -n 10 make $jobs REBUILD_TABLES=1 CXX="$cxx" AR="$alvo-ar" NM="$alvo-nm" \
       CXXFLAGS="-O3 -std=c++11" prefix="$prefixo" static-install >&2)
}

# --- fmt e nlohmann-json só de cabeçalho: cópias dos cabeçalhos instalados pelo Debian, para
# que a compilação para Windows não veja /usr/include (lá estão os cabeçalhos do Linux).
# Junto, o copyright do que mais entra no .exe: zlib e o runtime do mingw-w64 e do gcc.
copiar_cabecalhos() {
  local p
  for p in libfmt-dev nlohmann-json3-dev; do
    dpkg -L "$p" | grep -E '^/usr/include/(fmt|nlohmann)/.+\.h(pp)?$' |
      while read -r f; do install -D -m 644 "$f" "$prefixo/include/${f#/usr/include/}"; done
  done
  for p in libfmt-dev nlohmann-json3-dev libz-mingw-w64-dev mingw-w64-common gcc-mingw-w64-base; do
    install -D -m 644 "/usr/share/doc/$p/copyright" "$prefixo/licencas/$p.txt"
  done
}

# --- Início
[ "$(id -u)" -eq 0 ] || { msg "rode como root (instala pacotes e escreve em $cache)"; exit 1; }
instalar_ferramentas
mkdir -p "$cache"
exec 9>"$cache/.trava-mingw64"
flock 9

preparar_apt_fontes
for p in "${pacotes_fonte[@]}"; do
  dsc="$(baixar_fonte "$p")"
  declare "dsc_$p=$dsc"
done

# O protoc do Debian gera o código; a biblioteca tem de ser exatamente da mesma versão.
v_protoc="$(protoc --version | awk '{print $2}')"
v_protobuf="$(versao_dsc "$dsc_protobuf")"; v_protobuf="${v_protobuf%%-*}"
if [ "$v_protoc" != "$v_protobuf" ]; then
  msg "protoc $v_protoc difere da fonte do protobuf $v_protobuf; atualize o protobuf-compiler"
  exit 1
fi

versoes="$(for p in "${pacotes_fonte[@]}"; do v="dsc_$p"; echo "$p $(versao_dsc "${!v}")"; done
           for p in libz-mingw-w64-dev libfmt-dev nlohmann-json3-dev unicode-data; do
             echo "$p $(dpkg-query -W -f='${Version}' "$p")"
           done
           echo "mingw $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)")"
chave="$( { echo "$versoes"; cat "$esta"; } | sha256sum | cut -c1-16)"
prefixo="$cache/mingw64-$chave"

if [ -f "$prefixo/.completo" ]; then
  msg "reaproveitando $prefixo"
  echo "$prefixo"
  exit 0
fi

msg "compilando em $prefixo:"
echo "$versoes" | sed 's/^/  /' >&2
obra="$cache/obra-$chave"
rm -rf "$prefixo" "$obra"
mkdir -p "$prefixo" "$obra"
echo "$versoes" >"$prefixo/versoes.txt"
: >"$prefixo/tempos.txt"

inicio=$SECONDS
medir openssl compilar_openssl
medir curl compilar_curl
medir protobuf compilar_protobuf
medir re2 compilar_re2
copiar_cabecalhos
echo "total $((SECONDS - inicio))s" >>"$prefixo/tempos.txt"

rm -rf "$obra"
touch "$prefixo/.completo"
msg "pronto em $((SECONDS - inicio))s"
echo "$prefixo"
