#!/usr/bin/env bash
# Gera as páginas de teste do leitor de QR da folha de separação: a etiqueta em cada formato
# aceito, em 150 e 300 dpi, girada, em fundo com ruído, em cores, em 1 bit CCITT, em
# documentos de várias páginas, e os casos sem etiqueta (outro QR, nenhum QR, arquivo
# danificado). Usa só ferramentas do Debian: qrencode, ImageMagick (convert) e img2pdf.
#
# Uso: gerar_fixtures.sh <pasta-destino>
#      gerar_fixtures.sh --medicao <pasta-destino>   as páginas grandes do bench_qr: A4 a 150,
#                                                    300 e 600 dpi e A3 em cores a 600 dpi
# Não refaz nada se a pasta já foi gerada por esta mesma versão do script.
set -euo pipefail

medicao=0
if [ "${1:-}" = "--medicao" ]; then
  medicao=1
  shift
fi
destino=${1:?uso: gerar_fixtures.sh [--medicao] <pasta-destino>}
for ferramenta in qrencode convert img2pdf; do
  if ! command -v "$ferramenta" >/dev/null 2>&1; then
    echo "falta $ferramenta: rode scripts/preparar.sh (qrencode, imagemagick, img2pdf)" >&2
    exit 1
  fi
done

versao=$(sha256sum "$0" | cut -d' ' -f1)
if [ -f "$destino/.versao" ] && [ "$(cat "$destino/.versao")" = "$versao" ]; then
  exit 0
fi
# As páginas grandes da medição demoram a gerar e não mudam com os casos de teste.
if [ "$medicao" = 1 ] && [ -f "$destino/.versao" ]; then
  exit 0
fi
[ "$medicao" = 1 ] || rm -rf "$destino"
mkdir -p "$destino"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ETIQUETA='QUELVO|Lote 7|ABC-123'
OUTRA_ETIQUETA='QUELVO|Lote 8|XYZ-999'
OUTRO_QR='https://exemplo.com.br/manual'

# qr <texto> <dpi> <saída> [cm]: o símbolo com margem de 2 módulos em <cm> (2,5 por padrão).
qr() {
  local px
  px=$(awk -v d="$2" -v cm="${4:-2.5}" 'BEGIN { printf "%d", cm / 2.54 * d + 0.5 }')
  qrencode -l M -s 1 -m 2 -o "$tmp/qr-cru.png" "$1"
  convert "$tmp/qr-cru.png" -filter point -resize "${px}x${px}" "$3"
}

# pagina <dpi> <saída> [fundo] [tinta] [a3]: uma folha A4 (ou A3) com linhas de "texto".
pagina() {
  local dpi=$1 w h
  w=$(awk -v d="$dpi" -v a3="${5:-}" 'BEGIN { printf "%d", (a3 ? 11.69 : 8.27) * d }')
  h=$(awk -v d="$dpi" -v a3="${5:-}" 'BEGIN { printf "%d", (a3 ? 16.54 : 11.69) * d }')
  local desenho=()
  for i in $(seq 0 14); do
    local y=$((h / 3 + i * h / 30))
    desenho+=(-draw "rectangle $((w / 10)),$y $((w * 8 / 10 - (i % 4) * w / 20)),$((y + h / 120))")
  done
  convert -size "${w}x${h}" "xc:${3:-white}" -fill "${4:-gray30}" "${desenho[@]}" "$2"
}

# compor <página> <qr> <x-fração> <y-fração> <saída>: põe o QR na página.
compor() {
  local w h
  w=$(identify -format %w "$1")
  h=$(identify -format %h "$1")
  convert "$1" "$2" -geometry "+$((w * $3 / 100))+$((h * $4 / 100))" -composite "$5"
}

if [ "$medicao" = 1 ]; then
  # Páginas grandes: o ImageMagick as faz devagar (a política do Debian limita a memória dele);
  # a 600 dpi quem desenha é o Ghostscript, a partir da página de 150 dpi num PDF (sem
  # interpolação, os módulos do QR ficam nítidos). Só o que falta é gerado.
  falta() { [ ! -s "$destino/$1" ]; }
  for dpi in 150 300; do
    falta "a4_$dpi.pdf" || continue
    pagina "$dpi" "$tmp/pagina-$dpi.png"
    qr "$ETIQUETA" "$dpi" "$tmp/etiqueta-$dpi.png"
    compor "$tmp/pagina-$dpi.png" "$tmp/etiqueta-$dpi.png" 70 5 "$tmp/folha-$dpi.png"
    d=(-density "$dpi" -units PixelsPerInch)
    convert "$tmp/folha-$dpi.png" "${d[@]}" -type Grayscale "$destino/a4_$dpi.png"
    convert "$tmp/folha-$dpi.png" "${d[@]}" -type TrueColor -quality 85 "$destino/a4_$dpi.jpg"
    convert "$tmp/folha-$dpi.png" "${d[@]}" -type Grayscale -compress lzw "$destino/a4_$dpi.tif"
    convert "$tmp/folha-$dpi.png" "${d[@]}" -threshold 50% -type bilevel -compress Group4 "$destino/a4_${dpi}_ccitt.tif"
    img2pdf -o "$destino/a4_$dpi.pdf" "$destino/a4_$dpi.jpg"
  done
  # desenhar <png de 150 dpi> <prefixo>: a página a 600 dpi em PNG, JPEG, TIFF e PDF.
  desenhar() {
    local gs=(gs -q -dSAFER -dBATCH -dNOPAUSE -r600)
    img2pdf -o "$tmp/base.pdf" "$1"
    falta "$2.png" && "${gs[@]}" -sDEVICE="$3" -sOutputFile="$destino/$2.png" "$tmp/base.pdf"
    falta "$2.jpg" && "${gs[@]}" -sDEVICE=jpeg$4 -dJPEGQ=85 -sOutputFile="$destino/$2.jpg" "$tmp/base.pdf"
    falta "$2.tif" && "${gs[@]}" -sDEVICE="$5" -sCompression=lzw -sOutputFile="$destino/$2.tif" "$tmp/base.pdf"
    falta "$2.pdf" && img2pdf -o "$destino/$2.pdf" "$destino/$2.jpg"
    return 0
  }
  pagina 150 "$tmp/pagina-150.png"
  qr "$ETIQUETA" 150 "$tmp/etiqueta-150.png"
  compor "$tmp/pagina-150.png" "$tmp/etiqueta-150.png" 70 5 "$tmp/folha-150.png"
  convert "$tmp/folha-150.png" -density 150 -units PixelsPerInch -type Grayscale "$tmp/a4-cinza.png"
  desenhar "$tmp/a4-cinza.png" a4_600 pnggray gray tiffgray
  falta a4_600_ccitt.tif && gs -q -dSAFER -dBATCH -dNOPAUSE -r600 -sDEVICE=tiffg4 \
    -sOutputFile="$destino/a4_600_ccitt.tif" "$tmp/base.pdf"
  pagina 150 "$tmp/a3.png" "#f4ecc8" "#334488" a3
  convert "$tmp/etiqueta-150.png" -fill "#1a2a6c" -opaque black "$tmp/etiqueta-azul.png"
  compor "$tmp/a3.png" "$tmp/etiqueta-azul.png" 70 5 "$tmp/a3-folha.png"
  convert "$tmp/a3-folha.png" -density 150 -units PixelsPerInch -type TrueColor "$tmp/a3-cor.png"
  desenhar "$tmp/a3-cor.png" a3_cor_600 png16m "" tiff24nc
  echo "$versao" > "$destino/.versao"
  exit 0
fi

for dpi in 150 300; do
  pagina "$dpi" "$tmp/pagina-$dpi.png"
  qr "$ETIQUETA" "$dpi" "$tmp/etiqueta-$dpi.png"
  compor "$tmp/pagina-$dpi.png" "$tmp/etiqueta-$dpi.png" 70 5 "$tmp/folha-$dpi.png"
  d=(-density "$dpi" -units PixelsPerInch)
  convert "$tmp/folha-$dpi.png" "${d[@]}" -type Grayscale "$destino/etiqueta_$dpi.png"
  convert "$tmp/folha-$dpi.png" "${d[@]}" -quality 85 "$destino/etiqueta_$dpi.jpg"
  convert "$tmp/folha-$dpi.png" "${d[@]}" -type Grayscale -compress lzw "$destino/etiqueta_$dpi.tif"
  convert "$tmp/folha-$dpi.png" "${d[@]}" -threshold 50% -type bilevel -compress Group4 "$destino/etiqueta_${dpi}_ccitt.tif"
done
# PDF: a página em Flate (PNG), em DCT (JPEG) e em CCITT (TIFF de 1 bit).
img2pdf -o "$destino/etiqueta_150.pdf" "$destino/etiqueta_150.png"
img2pdf -o "$destino/etiqueta_300.pdf" "$destino/etiqueta_300.jpg"
img2pdf -o "$destino/etiqueta_ccitt.pdf" "$destino/etiqueta_300_ccitt.tif"
# JPEG progressivo e PNG entrelaçado: a leitura não pode montar a imagem inteira.
convert "$tmp/folha-300.png" -density 300 -units PixelsPerInch -interlace JPEG -quality 85 "$destino/progressivo_300.jpg"
convert "$tmp/folha-150.png" -density 150 -units PixelsPerInch -type Grayscale -interlace PNG "$destino/entrelacado_150.png"

# Várias páginas: a etiqueta na primeira; a segunda traz outra etiqueta, que não conta.
qr "$OUTRA_ETIQUETA" 150 "$tmp/outra-150.png"
compor "$tmp/pagina-150.png" "$tmp/outra-150.png" 10 5 "$tmp/segunda-150.png"
convert "$tmp/segunda-150.png" -density 150 -units PixelsPerInch -type Grayscale "$tmp/segunda-150-cinza.png"
convert "$destino/etiqueta_150.png" "$tmp/segunda-150-cinza.png" -compress lzw "$destino/multipagina.tif"
img2pdf -o "$destino/multipagina.pdf" "$destino/etiqueta_150.png" "$tmp/segunda-150-cinza.png"
# E o contrário: a primeira página sem QR, a etiqueta só na segunda.
img2pdf -o "$destino/etiqueta_na_segunda.pdf" "$tmp/pagina-150.png" "$tmp/segunda-150-cinza.png"

# Girada 33 graus numa página de 300 dpi; a página inteira levemente torta (2 graus) em JPEG.
convert "$tmp/etiqueta-300.png" -background white -rotate 33 "$tmp/etiqueta-girada.png"
compor "$tmp/pagina-300.png" "$tmp/etiqueta-girada.png" 60 8 "$tmp/girada.png"
convert "$tmp/girada.png" -density 300 -units PixelsPerInch -type Grayscale "$destino/girada_300.png"
convert "$tmp/folha-300.png" -background white -rotate 2 -density 300 -units PixelsPerInch -quality 85 \
  "$destino/torta_300.jpg"

# Fundo cinza com ruído e leve desfoque, como papel reciclado digitalizado.
pagina 300 "$tmp/pagina-cinza.png" gray80 gray25
compor "$tmp/pagina-cinza.png" "$tmp/etiqueta-300.png" 70 5 "$tmp/cinza.png"
convert "$tmp/cinza.png" -seed 7 -attenuate 0.5 +noise Gaussian -blur 0x0.6 -density 300 -units PixelsPerInch \
  -type Grayscale -quality 85 "$destino/ruidosa_300.jpg"

# Em cores: etiqueta azul-escura sobre papel amarelado.
pagina 150 "$tmp/pagina-cor.png" "#f4ecc8" "#334488"
convert "$tmp/etiqueta-150.png" -fill "#1a2a6c" -opaque black "$tmp/etiqueta-azul.png"
compor "$tmp/pagina-cor.png" "$tmp/etiqueta-azul.png" 70 5 "$tmp/cor.png"
convert "$tmp/cor.png" -density 150 -units PixelsPerInch -quality 90 "$destino/cores_150.jpg"
convert "$tmp/cor.png" -density 150 -units PixelsPerInch -compress lzw "$destino/cores_150.tif"

# Sem etiqueta: um QR qualquer; um QR qualquer antes da etiqueta; nenhum QR.
qr "$OUTRO_QR" 150 "$tmp/outro-150.png"
compor "$tmp/pagina-150.png" "$tmp/outro-150.png" 10 5 "$tmp/outro.png"
convert "$tmp/outro.png" -density 150 -units PixelsPerInch -type Grayscale "$destino/outro_qr_150.png"
compor "$tmp/outro.png" "$tmp/etiqueta-150.png" 70 80 "$tmp/dois.png"
convert "$tmp/dois.png" -density 150 -units PixelsPerInch -type Grayscale "$destino/dois_qr_150.png"
convert "$tmp/pagina-150.png" -density 150 -units PixelsPerInch -type Grayscale "$destino/sem_qr_150.png"

# Danificados: começam como o formato, mas o resto não decodifica.
head -c 200 "$destino/etiqueta_150.png" > "$destino/danificado.png"
head -c 2000 "$destino/etiqueta_150.jpg" > "$tmp/jpeg-inicio"
{ head -c 20 "$tmp/jpeg-inicio"; head -c 3000 /dev/zero | tr '\0' '\377'; } > "$destino/danificado.jpg"
printf '%%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nlixo\n' > "$destino/danificado.pdf"
head -c 300 "$destino/etiqueta_150.tif" > "$destino/danificado.tif"

echo "$versao" > "$destino/.versao"
