#!/usr/bin/env bash
# The icon files are what the desktop and the window expect: zorpa.ico holds its three images
# (32 × 32 in 2 colours, 32 × 32 and 16 × 16 in 16 colours), each PNG is the size its name says.
#
#   check_icons.sh DESKTOP_FOLDER
set -u
folder=$1

fail() { echo "ÉCHEC : $*" >&2; exit 1; }

# Little-endian unsigned numbers read from a file: bytes FILE OFFSET COUNT.
bytes() { od -An -tu1 -j "$2" -N "$3" "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }
le16() { local b=($(bytes "$1" "$2" 2)); echo $((b[0] + 256 * b[1])); }
le32() { local b=($(bytes "$1" "$2" 4)); echo $((b[0] + 256 * (b[1] + 256 * (b[2] + 256 * b[3])))); }
be32() { local b=($(bytes "$1" "$2" 4)); echo $((b[3] + 256 * (b[2] + 256 * (b[1] + 256 * b[0])))); }

ico="$folder/zorpa.ico"
[ -f "$ico" ] || fail "$ico manque"
[ "$(le16 "$ico" 0) $(le16 "$ico" 2) $(le16 "$ico" 4)" = "0 1 3" ] || fail "$ico n'est pas une icône de trois images"

# Each directory entry: width, height, colours, bits a pixel; then the image's own header agrees.
expected=("32 32 2 1" "32 32 16 4" "16 16 16 4")
for i in 0 1 2; do
  entry=$((6 + 16 * i))
  e=($(bytes "$ico" "$entry" 3))
  got="${e[0]} ${e[1]} ${e[2]} $(le16 "$ico" $((entry + 6)))"
  [ "$got" = "${expected[$i]}" ] || fail "image $((i + 1)) de $ico : « $got » au lieu de « ${expected[$i]} »"
  offset=$(le32 "$ico" $((entry + 12)))
  header="$(le32 "$ico" "$offset") $(le32 "$ico" $((offset + 4))) $(le32 "$ico" $((offset + 8))) $(le16 "$ico" $((offset + 14)))"
  want=(${expected[$i]})
  [ "$header" = "40 ${want[0]} $((2 * want[1])) ${want[3]}" ] ||
    fail "image $((i + 1)) de $ico : en-tête « $header »"
done

for size in 16 32 48 64 128 256; do
  png="$folder/icons/zorpa-$size.png"
  [ -f "$png" ] || fail "$png manque"
  [ "$(bytes "$png" 1 3)" = "80 78 71" ] || fail "$png n'est pas un PNG"
  [ "$(be32 "$png" 16) $(be32 "$png" 20)" = "$size $size" ] || fail "$png n'a pas la taille $size × $size"
done
grep -q '<svg' "$folder/icons/zorpa.svg" || fail "$folder/icons/zorpa.svg n'est pas un SVG"
echo "icônes vérifiées"
