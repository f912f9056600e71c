#!/usr/bin/env bash
# The real zorpa on a virtual screen as a first-time user meets it: no file on the desktop (the
# example made, or the program closed), a file that is not an Access file, the keys that change
# record over a file of 2 000 products (a refused save included), a read-only file, and a record
# changed by another program. Every box is checked to stand centred over the window; a box's text
# is read with Ctrl+C, as the toolkit's boxes copy it.
#
#   first_start_e2e.sh ZORPA ZORPA_DB SHARED_DIR SCREENSHOT_DIR
#
# Exit 0 when everything held, 1 at the first thing that did not, 77 ("skipped") when the sample
# file or a tool of the virtual screen is missing.
set -u

zorpa=$1
zorpa_db=$2
shared_dir=$3
screenshots=$4
fixture="$shared_dir/fixtures/jet4/produits2000rows2003.mdb"

# shellcheck source=e2e_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
e2e_require "$fixture" Xvfb xdotool xclip import convert mdb-export
e2e_work first-e2e
e2e_home
database="$desktop/produits.mdb"
e2e_screen
note "écran virtuel $DISPLAY"

rm -rf "$screenshots"
mkdir -p "$screenshots"

# --- Helpers -------------------------------------------------------------------------------

expect_equal() { [ "$2" = "$3" ] || fail "$1 : « $2 » au lieu de « $3 »"; }
expect_contains() { [[ $2 == *"$3"* ]] || fail "$1 : « $3 » manque à « $2 »"; }

shoot() {
  import -window root "$screenshots/$1.png" || fail "capture $1 impossible"
  last_shot="$screenshots/$1.png"
}

# Starts zorpa, with `$@` before it (a wrapper, or nothing).
start() {
  "$@" "$zorpa" >"$work/zorpa.log" 2>&1 &
  zorpa_pid=$!
}

# The window: the visible window titled ZORPA of Form1's size, 470 × 408.
find_window() {
  for _ in $(seq 100); do
    for w in $(xdotool search --onlyvisible --name '^ZORPA$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$w")"
      if [ "${WIDTH}x$HEIGHT" = 470x408 ]; then
        window=$w win_x=$X win_y=$Y
        return
      fi
    done
    sleep 0.2
  done
  fail "pas de fenêtre ZORPA en 20 s : $(cat "$work/zorpa.log")"
}

# A box over the window: another visible window titled ZORPA. Prints its id, nothing after 10 s.
find_box() {
  for _ in $(seq 50); do
    for w in $(xdotool search --onlyvisible --name '^ZORPA$' 2>/dev/null); do
      [ "$w" != "${window:-}" ] || continue
      eval "$(xdotool getwindowgeometry --shell "$w")"
      [ "${WIDTH}x$HEIGHT" = 470x408 ] && [ -z "${window:-}" ] && continue
      echo "$w"
      return
    done
    sleep 0.2
  done
}

# The box's centre within 3 pixels of the window's, once the box has stopped moving.
expect_centred() {
  local box=$1 what=$2 bx by bw bh
  sleep 0.3
  eval "$(xdotool getwindowgeometry --shell "$box")"
  bx=$X by=$Y bw=$WIDTH bh=$HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local dx=$(((bx + bw / 2) - (X + WIDTH / 2))) dy=$(((by + bh / 2) - (Y + HEIGHT / 2)))
  [ "${dx#-}" -le 3 ] && [ "${dy#-}" -le 3 ] ||
    fail "$what : boîte en ($bx,$by) ${bw}×$bh, à ($dx,$dy) du centre de la fenêtre ($X,$Y) ${WIDTH}×$HEIGHT"
  note "$what : centrée à ($dx,$dy) près"
}

# What a box says, copied as its toolkit copies it (Ctrl+C).
box_text() {
  xdotool windowfocus --sync "$1"
  copied_after ctrl+c
}

# Form1's fields, left top width height in twips (app/form1_definition.cc).
declare -A control=([Text1]="2760 480 3135 375" [Text2]="2760 1200 3135 375" [Text3]="2760 2040 3135 375"
  [Enregistrer]="4200 4320 1335 375" [Supprimer]="4200 4920 1335 375" [Quitter]="120 4320 1335 375"
  [Data]="1440 5520 4695 405")
click_on() {
  local -a c=(${control[$1]})
  xdotool mousemove --window "$window" $(((c[0] + c[2] / 2) / 15)) $(((c[1] + c[3] / 2) / 15)) click 1
  sleep 0.4
}

# What a field shows: click in it, select all, copy.
read_field() {
  click_on "$1"
  copied_after ctrl+a ctrl+c
}

# A key pressed in the control that has the focus.
press() {
  xdotool key --clearmodifiers "$1"
  sleep 0.4
}

wait_end() {
  for _ in $(seq 50); do kill -0 "$zorpa_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$zorpa_pid" 2>/dev/null; then fail "le programme tourne encore après $1"; fi
  wait "$zorpa_pid"
  ended=$?
  zorpa_pid=""
}

quit() {
  click_on Quitter
  wait_end QUITTER
  expect_equal "code de sortie après QUITTER" "$ended" 0
}

# --- No file, Fermer: the program ends, nothing is made ---------------------------------------
window=""
start
box=$(find_box)
[ -n "$box" ] || fail "sans fichier, aucune boîte : $(cat "$work/zorpa.log")"
find_window
shoot 01-premier-demarrage
expect_centred "$box" "boîte du premier démarrage"
said=$(box_text "$box")
expect_contains "boîte du premier démarrage" "$said" "$database"
expect_contains "boîte du premier démarrage" "$said" "copiez-la à cette place"
xdotool key Escape
wait_end "Fermer"
expect_equal "code de sortie après Fermer" "$ended" 0
[ ! -e "$database" ] || fail "Fermer a créé $database"

# --- No file, Créer (the default, Entrée): the example, shown at once -------------------------
window=""
start
box=$(find_box)
[ -n "$box" ] || fail "sans fichier, aucune boîte au second démarrage"
find_window
xdotool windowfocus --sync "$box"
xdotool key Return
for _ in $(seq 50); do [ -s "$database" ] && break; sleep 0.1; done
[ -s "$database" ] || fail "Créer une base d'exemple n'a pas créé $database"
sleep 0.5
shoot 02-base-exemple
expect_equal "premier produit de l'exemple" "$(read_field Text2)" "Riz basmati"
quit
report=$("$zorpa_db" check "$database" 2>&1) || fail "zorpa-db check de l'exemple : $report"
expect_equal "lignes de l'exemple" "$(mdb-export "$database" produits | wc -l)" 13

# --- A file that is not an Access file: said, and kept --------------------------------------
printf 'Catégorie;Produit\nRiz;Riz rond\n' >"$database"
before=$(sha256sum <"$database")
window=""
start
box=$(find_box)
[ -n "$box" ] || fail "un fichier texte n'ouvre aucune boîte"
find_window
shoot 03-pas-une-base
expect_centred "$box" "boîte du fichier qui n'est pas une base"
said=$(box_text "$box")
expect_contains "fichier texte" "$said" "n'est pas une base Access"
expect_contains "fichier texte" "$said" "attend à cette place une base Microsoft Access"
expect_contains "fichier texte" "$said" "(erreur "
xdotool key Return
sleep 0.3
quit
expect_equal "fichier texte après la fenêtre" "$(sha256sum <"$database")" "$before"

# --- 2 000 products: Page Down / Page Up / Ctrl+End / Ctrl+Home ----------------------------
cp "$fixture" "$database"
chmod u+w "$database"
products=$(mdb-export "$database" produits | awk -F, 'NR > 1 { gsub(/"/, "", $3); print $3 }')
first=$(sed -n 1p <<<"$products")
second=$(sed -n 2p <<<"$products")
third=$(sed -n 3p <<<"$products")
last=$(tail -n1 <<<"$products")
before_last=$(tail -n2 <<<"$products" | head -n1)
window=""
start
find_window
sleep 0.5
expect_equal "premier produit" "$(read_field Text2)" "$first"
# From a field: the focus is in Text2 after read_field.
press Next
expect_equal "Page suivante" "$(read_field Text2)" "$second"
press Next
expect_equal "Page suivante deux fois" "$(read_field Text2)" "$third"
press Prior
expect_equal "Page précédente" "$(read_field Text2)" "$second"
press ctrl+End
expect_equal "Ctrl+Fin" "$(read_field Text2)" "$last"
press Prior
expect_equal "Page précédente depuis le dernier" "$(read_field Text2)" "$before_last"
# From a button: Tab from Text4 reaches TOUS.
click_on Text3
xdotool key Tab Tab
press ctrl+Home
expect_equal "Ctrl+Début depuis TOUS" "$(read_field Text2)" "$first"
shoot 04-clavier

# A refused automatic save: « abc » in Prix HT, then Page Down asks; Non keeps the text and the record.
original=$(mdb-export "$database" produits)
click_on Text3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "abc"
press Next
box=$(find_box)
[ -n "$box" ] || fail "Page suivante avec « abc » dans Prix HT ne pose pas de question"
shoot 05-question-clavier
expect_centred "$box" "question de Page suivante"
said=$(box_text "$box")
expect_contains "question de Page suivante" "$said" "Abandonner les modifications de cet enregistrement"
xdotool key Escape
sleep 0.5
expect_equal "Prix HT après Non" "$(read_field Text3)" "abc"
expect_equal "Produit après Non" "$(read_field Text2)" "$first"
expect_equal "fichier après Non" "$(mdb-export "$database" produits)" "$original"
click_on Text3
xdotool key Escape
sleep 0.3
quit

# --- A record changed by another program: the message says how to see its values -------------
window=""
start
find_window
sleep 0.5
"$zorpa_db" sql "$database" "UPDATE produits SET [Prix HT] = 1.25 WHERE [N°] = 1" >/dev/null ||
  fail "zorpa-db sql n'a pas changé la première ligne"
click_on Text3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "2,5"
click_on Enregistrer
box=$(find_box)
[ -n "$box" ] || fail "ENREGISTRER d'un produit changé ailleurs ne dit rien"
shoot 06-conflit
expect_centred "$box" "boîte du conflit"
said=$(box_text "$box")
expect_contains "conflit" "$said" "Échap deux fois affiche les valeurs enregistrées par l'autre programme"
expect_contains "conflit" "$said" "(erreur 3197)"
xdotool key Return
sleep 0.3
click_on Text3
xdotool key Escape Escape
sleep 0.4
expect_equal "Prix HT après Échap deux fois" "$(read_field Text3)" "1,25"
quit

# --- A read-only file: « lecture seule » in the bar, and SUPPRIMER asks nothing -------------
bar=(${control[Data]})
bar_x=$((bar[0] / 15)) bar_y=$((bar[1] / 15)) bar_w=$((bar[2] / 15)) bar_h=$((bar[3] / 15))
# Pixels other than the bar's green in the space the caption's text leaves, before the buttons.
notice_pixels() {
  local left=$((win_x + bar_x + bar_w - 2 * bar_h - 62))
  convert "$last_shot" -crop "60x$((bar_h - 6))+$left+$((win_y + bar_y + 3))" +repage -fuzz 20% \
    -fill white +opaque "#00FF00" -fill black -opaque "#00FF00" -format '%[fx:round(mean*w*h)]' info:
}
window=""
start
find_window
sleep 0.5
shoot 07-inscriptible
writable_pixels=$(notice_pixels)
quit
if [ "$(id -u)" = 0 ]; then
  # root writes through file modes: the desktop is mounted read-only for the program alone.
  read_only=(unshare -m sh -c 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"' -- "$desktop")
  unshare -m true 2>/dev/null || skip "no mount namespace for a read-only desktop here"
else
  chmod a-w "$database" "$desktop"
  read_only=()
fi
window=""
start "${read_only[@]}"
find_window
sleep 0.5
shoot 08-lecture-seule
read_only_pixels=$(notice_pixels)
[ "$writable_pixels" -le 5 ] || fail "la barre d'une base inscriptible porte une mention : $writable_pixels pixels ($last_shot)"
[ "$read_only_pixels" -ge 40 ] ||
  fail "pas de « lecture seule » dans la barre : $read_only_pixels pixels écrits, $writable_pixels sans ($last_shot)"
[ -z "$(find_box)" ] || fail "une base en lecture seule ouvre une boîte"
note "lecture seule : $read_only_pixels pixels écrits dans la barre, $writable_pixels sans"
# SUPPRIMER says why it cannot, without asking first.
before=$(sha256sum <"$database")
click_on Supprimer
box=$(find_box)
[ -n "$box" ] || fail "SUPPRIMER sur une base en lecture seule ne dit rien"
[ -z "$(xdotool search --onlyvisible --name '^Confirmation' 2>/dev/null)" ] ||
  fail "SUPPRIMER demande confirmation d'une suppression impossible"
shoot 09-supprimer-lecture-seule
expect_centred "$box" "refus de SUPPRIMER"
expect_contains "SUPPRIMER en lecture seule" "$(box_text "$box")" "lecture seule"
xdotool key Return
sleep 0.3
quit
expect_equal "fichier en lecture seule après SUPPRIMER" "$(sha256sum <"$database")" "$before"
chmod u+w "$database" "$desktop"

note "captures dans $screenshots"
echo "premier démarrage vérifié : Fermer, Créer une base d'exemple, fichier qui n'est pas une base, Page suivante / précédente, Ctrl+Fin / Ctrl+Début, refus gardé, conflit, lecture seule, boîtes centrées"
