#!/usr/bin/env bash
# The real zorpa on a virtual screen, used as a person would: clicks on the buttons where they are
# drawn, typing into the fields, the confirmation box answered by keyboard. What a person would see
# is checked on screenshots, what the clicks did is checked on the file with mdb-export and
# zorpa-db check.
#
#   window_e2e.sh ZORPA ZORPA_DB SHARED_DIR SCREENSHOT_DIR [SESSION_MANAGER [CLOSE_BOX]]
#
# SESSION_MANAGER, the test's own (session_manager.cc), ends the desktop session under the window;
# CLOSE_BOX (close_box.cc) sends what a click on the close box sends. Without one, its part is left
# out.
#
# Exit 0 when everything held, 1 at the first thing that did not, 77 ("skipped") when the sample
# file or a tool of the virtual screen is missing.
set -u

zorpa=$1
zorpa_db=$2
shared_dir=$3
screenshots=$4
session_manager=${5:-}
close_box=${6:-}
fixture="$shared_dir/fixtures/jet4/produits2000.mdb"

# shellcheck source=e2e_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
e2e_require "$fixture" Xvfb xdotool xwininfo xprop xclip import convert mdb-export
e2e_work e2e
e2e_home
database="$desktop/produits.mdb"
cp "$fixture" "$database"
chmod u+w "$database"
e2e_screen
note "écran virtuel $DISPLAY"

rm -rf "$screenshots"
mkdir -p "$screenshots"

# --- Helpers -------------------------------------------------------------------------------

# Window places in pixels from Form1's twips (15 twips a pixel): the centre of a control.
centre_x() { echo $((($1 + $3 / 2) / 15)); }
centre_y() { echo $((($2 + $4 / 2) / 15)); }

# Form1's controls: left top width height, in twips, as app/form1_definition.cc draws them.
declare -A control=(
  [Label2]="720 480 1695 375" [Text1]="2760 480 3135 375" [Text2]="2760 1200 3135 375"
  [Text3]="2760 2040 3135 375" [Text4]="2760 2760 3135 375"
  [Riz]="1920 3720 1335 375" [Nouveau]="4200 3720 1335 375" [Quitter]="120 4320 1335 375"
  [Tous]="1920 4320 1335 375" [Enregistrer]="4200 4320 1335 375"
  [Aliments]="1920 4920 1335 375" [Supprimer]="4200 4920 1335 375" [Data]="1440 5520 4695 405"
)

click_on() {
  local -a c=(${control[$1]})
  xdotool mousemove --window "$window" "$(centre_x "${c[@]}")" "$(centre_y "${c[@]}")" click 1
  sleep 0.4
}

# The navigation bar's buttons are squares as high as the bar: two at each end.
click_bar() {
  local -a c=(${control[Data]})
  local left=$((c[0] / 15)) width=$((c[2] / 15)) height=$((c[3] / 15)) x
  case $1 in
    first) x=$((left + height / 2)) ;;
    previous) x=$((left + height + height / 2)) ;;
    next) x=$((left + width - height - height / 2)) ;;
    last) x=$((left + width - height / 2)) ;;
  esac
  xdotool mousemove --window "$window" "$x" $((c[1] / 15 + height / 2)) click 1
  sleep 0.4
}

# What a field shows, read as a person would copy it: click in it, select all, copy.
read_field() {
  click_on "$1"
  copied_after ctrl+a ctrl+c
}

shoot() {
  import -window root "$screenshots/$1.png" || fail "capture $1 impossible"
  last_shot="$screenshots/$1.png"
}

# The colour of one pixel of the window, as RRGGBB.
pixel() {
  convert "$last_shot" -format "%[hex:p{$((win_x + $1)),$((win_y + $2))}]" info:
}

# How many pixels of a rectangle of the window (in pixels) are near a colour.
count_colour() {
  local x=$1 y=$2 w=$3 h=$4 colour=$5
  convert "$last_shot" -crop "${w}x${h}+$((win_x + x))+$((win_y + y))" +repage -fuzz 12% \
    -fill black +opaque "$colour" -fill white -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:
}

expect_pixel() {
  local got
  got=$(pixel "$2" "$3")
  [ "$got" = "$4" ] || fail "$1 : pixel ($2,$3) de couleur $got au lieu de $4 ($last_shot)"
}

expect_some_colour() {
  local -a c=(${control[$2]})
  local n
  n=$(count_colour $((c[0] / 15)) $((c[1] / 15)) $((c[2] / 15)) $((c[3] / 15)) "$3")
  [ "$n" -ge "$4" ] || fail "$1 : $n pixel(s) de $3 dans $2, au moins $4 attendus ($last_shot)"
}

export_table() { mdb-export "$database" produits; }

# The table once it differs from $1: a commit is not instantaneous on a busy machine.
export_once_changed() {
  local now
  for _ in $(seq 50); do
    now=$(export_table)
    [ "$now" != "$1" ] && break
    sleep 0.1
  done
  printf '%s\n' "$now"
}

check_file() {
  local report
  report=$("$zorpa_db" check "$database" 2>&1) || fail "zorpa-db check après $1 : $report"
}

expect_equal() {
  [ "$2" = "$3" ] || fail "$1 : « $2 » au lieu de « $3 »"
}

# --- The window opens on the file of the desktop folder --------------------------------------
original=$(export_table)
"$zorpa" >"$work/zorpa.log" 2>&1 &
zorpa_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^ZORPA$' | head -n1)
[ -n "$window" ] || fail "pas de fenêtre ZORPA en 20 s : $(cat "$work/zorpa.log")"
eval "$(xdotool getwindowgeometry --shell "$window")"
win_x=$X win_y=$Y
note "fenêtre $window en ($X,$Y), $WIDTH × $HEIGHT"

expect_equal "titre" "$(xdotool getwindowname "$window")" "ZORPA"
# 7050 × 6120 twips.
expect_equal "taille de la fenêtre" "${WIDTH}x${HEIGHT}" "470x408"

# Mapped is not yet painted: wait for the navy background.
for _ in $(seq 50); do
  shoot 01-ouverture
  [ "$(pixel 5 5)" = 000080 ] && break
  sleep 0.1
done

# The icon the window carries for the desktop: the 32 × 32 and 16 × 16 images of zorpa.ico.
icons=$(xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | sort -u | tr '\n' ' ')
if [ -z "$icons" ]; then
  note "la fenêtre ne porte pas encore d'icône (_NET_WM_ICON absent)"
else
  case $icons in
    *"Icon (32 x 32)"*"Icon (16 x 16)"* | *"Icon (16 x 16)"*"Icon (32 x 32)"*) note "icône de la fenêtre : $icons" ;;
    *) fail "icône de la fenêtre sans ses images 32 × 32 et 16 × 16 : $icons" ;;
  esac
fi
expect_pixel "fond bleu marine" 5 5 000080
expect_pixel "fond bleu marine" 460 230 000080
expect_some_colour "texte jaune des étiquettes" Label2 "#FFFF00" 20
expect_pixel "Text1 blanc" 390 44 FFFFFF
expect_pixel "barre de navigation verte" 160 372 00FF00
expect_some_colour "légende rouge foncé de la barre" Data "#C00000" 20
expect_equal "premier produit, catégorie" "$(read_field Text1)" "Riz"
expect_equal "premier produit" "$(read_field Text2)" "Riz basmati"

# --- RIZ: the navigation bar goes through the Riz products only, in the file's order -----------
riz_products=$(printf '%s\n' "$original" | awk -F, 'NR > 1 && $2 == "\"Riz\"" { gsub(/"/, "", $3); print $3 }')
click_on Riz
seen=""
count=$(printf '%s\n' "$riz_products" | wc -l)
for _ in $(seq $((count + 1))); do
  expect_equal "catégorie après RIZ" "$(read_field Text1)" "Riz"
  product=$(read_field Text2)
  [ "$product" = "$(printf '%s\n' "$seen" | tail -n1)" ] || seen+="${seen:+$'\n'}$product"
  click_bar next
done
expect_equal "produits parcourus après RIZ" "$seen" "$riz_products"
shoot 02-riz

# --- NOUVEAU, typing, ENREGISTRER: exactly that row is added ----------------------------------
click_on Tous
click_on Nouveau
xdotool type --delay 30 "Aliment"
xdotool key Tab
xdotool type --delay 30 "Lentilles corail"
xdotool key Tab
xdotool type --delay 30 "3,15"
xdotool key Tab
xdotool type --delay 30 "3,32"
sleep 0.3
shoot 03-nouveau
click_on Enregistrer
after_save=$(export_once_changed "$original")
shoot 04-enregistre
expect_equal "lignes avant la nouvelle" "$(printf '%s\n' "$after_save" | head -n -1)" "$original"
new_row=$(printf '%s\n' "$after_save" | tail -n1)
expect_equal "ligne ajoutée" "${new_row#*,}" '"Aliment","Lentilles corail",3.1500,3.3200'
check_file ENREGISTRER

# --- SUPPRIMER answered Non: nothing changes ---------------------------------------------------
confirmation() {
  timeout 10 xdotool search --sync --onlyvisible --name '^Confirmation' | head -n1
}
click_bar previous
current=$(read_field Text2)
click_on Supprimer
box=$(confirmation)
[ -n "$box" ] || fail "SUPPRIMER n'ouvre pas de boîte de confirmation"
xdotool windowfocus --sync "$box"
shoot 05-confirmation
# The focus starts on Oui: Tab goes to Non, Entrée presses it.
xdotool key Tab Return
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Confirmation')" ] || fail "la boîte reste ouverte après Non"
expect_equal "fichier après SUPPRIMER / Non" "$(export_table)" "$after_save"
expect_equal "produit courant après Non" "$(read_field Text2)" "$current"

# --- SUPPRIMER answered Oui: the current row goes, nothing else --------------------------------
click_on Supprimer
box=$(confirmation)
[ -n "$box" ] || fail "SUPPRIMER n'ouvre pas de boîte de confirmation"
xdotool windowfocus --sync "$box"
xdotool key Return
after_delete=$(export_once_changed "$after_save")
shoot 06-supprime
expected=$(printf '%s\n' "$after_save" | awk -F, -v gone="\"$current\"" '$3 != gone')
expect_equal "fichier après SUPPRIMER / Oui (« $current » retiré)" "$after_delete" "$expected"
[ "$(printf '%s\n' "$after_delete" | wc -l)" -eq $(($(printf '%s\n' "$after_save" | wc -l) - 1)) ] ||
  fail "SUPPRIMER / Oui a retiré plus d'une ligne"
check_file SUPPRIMER

# --- The bar's arrows are drawn large: each end button holds a dark triangle and bar -------------
bar=(${control[Data]})
bar_left=$((bar[0] / 15)) bar_top=$((bar[1] / 15)) bar_height=$((bar[3] / 15))
arrow_pixels=$(count_colour $((bar_left + 3)) $((bar_top + 3)) $((bar_height - 6)) $((bar_height - 6)) "#000000")
[ "$arrow_pixels" -ge 40 ] || fail "flèche « premier » de la barre trop petite : $arrow_pixels pixel(s) sombres ($last_shot)"

# --- Enter on SUPPRIMER, reached by Tab, opens its confirmation; the focus shows on the button -----
click_on Text4
xdotool key Tab Tab Tab Tab
sleep 0.4
shoot 07-focus-supprimer
supprimer=(${control[Supprimer]})
focus_row=$(count_colour $((supprimer[0] / 15 + 6)) $((supprimer[1] / 15 + 3)) $((supprimer[2] / 15 - 12)) 1 "#000000")
[ "$focus_row" -ge 20 ] || fail "focus invisible sur SUPPRIMER : $focus_row pixel(s) sombres sur son cadre ($last_shot)"
xdotool key Return
box=$(confirmation)
[ -n "$box" ] || fail "Entrée sur SUPPRIMER n'ouvre pas sa confirmation"
xdotool windowfocus --sync "$box"
xdotool key Escape
sleep 0.5
[ -z "$(xdotool search --onlyvisible --name '^Confirmation')" ] || fail "la confirmation reste ouverte après Échap"
expect_equal "fichier après Entrée sur SUPPRIMER puis Échap" "$(export_table)" "$after_delete"

# --- « abc » in Prix HT, then QUITTER: the save is refused and the program asks --------------------
# The other visible window titled ZORPA: the question, over the window.
question() {
  for _ in $(seq 50); do
    for w in $(xdotool search --onlyvisible --name '^ZORPA$' 2>/dev/null); do
      [ "$w" != "$window" ] && { echo "$w"; return; }
    done
    sleep 0.2
  done
}
price=$(read_field Text3)
click_on Text3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 30 "abc"
click_on Quitter
asked=$(question)
[ -n "$asked" ] || fail "QUITTER avec « abc » dans Prix HT ne pose pas de question"
xdotool windowfocus --sync "$asked"
sleep 0.3
shoot 08-question-quitter
# Non is the default button: Entrée answers it.
xdotool key Return
sleep 0.5
kill -0 "$zorpa_pid" 2>/dev/null || fail "le programme s'est arrêté après Non"
[ -z "$(xdotool search --onlyvisible --name '^ZORPA$' | grep -vx "$window")" ] || fail "la question reste ouverte après Non"
expect_equal "Prix HT après Non" "$(read_field Text3)" "abc"
expect_equal "fichier après QUITTER / Non" "$(export_table)" "$after_delete"
# The close box, with « abc » still in Prix HT: the same question, and Non keeps the window.
if [ -z "$close_box" ]; then
  note "pas d'outil pour la case de fermeture (libx11-dev absent) : case de fermeture non vérifiée"
else
  "$close_box" "$window" || fail "message de la case de fermeture non envoyé"
  asked=$(question)
  [ -n "$asked" ] || fail "la case de fermeture avec « abc » dans Prix HT ne pose pas de question"
  xdotool windowfocus --sync "$asked"
  xdotool key Escape
  sleep 0.5
  kill -0 "$zorpa_pid" 2>/dev/null || fail "le programme s'est arrêté après Non à la case de fermeture"
  [ -n "$(xdotool search --onlyvisible --name '^ZORPA$' | grep -x "$window")" ] || fail "la fenêtre s'est fermée après Non"
  expect_equal "Prix HT après Non à la case de fermeture" "$(read_field Text3)" "abc"
  expect_equal "fichier après la case de fermeture / Non" "$(export_table)" "$after_delete"
fi
# Escape puts back the stored price; QUITTER then ends the program with nothing to ask.
xdotool key Escape
sleep 0.3
expect_equal "Prix HT après Échap" "$(read_field Text3)" "$price"

# --- QUITTER ends the program ------------------------------------------------------------------
click_on Quitter
for _ in $(seq 50); do kill -0 "$zorpa_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$zorpa_pid" 2>/dev/null; then fail "le programme tourne encore après QUITTER"; fi
wait "$zorpa_pid"
status=$?
zorpa_pid=""
expect_equal "code de sortie après QUITTER" "$status" 0
expect_equal "fichier après QUITTER" "$(export_table)" "$after_delete"
check_file QUITTER

# --- The desktop session ending: the same question; Non refuses the end, Oui lets it go on --------
if [ -z "$session_manager" ]; then
  note "pas de gestionnaire de session de test (libsm-dev absent) : fin de session non vérifiée"
else
  mkfifo "$work/orders"
  "$session_manager" "$work/session-address" <"$work/orders" >"$work/session-events" 2>"$work/session.log" &
  session_pid=$!
  exec 4>"$work/orders"
  for _ in $(seq 50); do [ -s "$work/session-address" ] && break; sleep 0.1; done
  [ -s "$work/session-address" ] || fail "le gestionnaire de session n'a pas démarré : $(cat "$work/session.log")"
  # What the session manager saw so far, once it has seen $1 things.
  session_events() {
    for _ in $(seq 50); do [ "$(wc -l <"$work/session-events")" -ge "$1" ] && break; sleep 0.1; done
    paste -sd' ' "$work/session-events"
  }
  SESSION_MANAGER=$(cat "$work/session-address") "$zorpa" >"$work/zorpa.log" 2>&1 &
  zorpa_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^ZORPA$' | head -n1)
  [ -n "$window" ] || fail "pas de fenêtre ZORPA en 20 s dans la session : $(cat "$work/zorpa.log")"
  expect_equal "inscription auprès de la session" "$(session_events 1)" "client"
  click_on Text3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "abc"
  echo fin >&4
  asked=$(question)
  [ -n "$asked" ] || fail "la fin de la session avec « abc » dans Prix HT ne pose pas de question"
  xdotool windowfocus --sync "$asked"
  sleep 0.3
  shoot 09-question-fin-de-session
  # Non: the session is told its end is refused; the program and the text stay.
  xdotool key Escape
  expect_equal "fin de session / Non" "$(session_events 5)" "client question reponse annule sauve non annulee"
  sleep 0.3
  kill -0 "$zorpa_pid" 2>/dev/null || fail "le programme s'est arrêté après Non à la fin de session"
  expect_equal "Prix HT après Non à la fin de session" "$(read_field Text3)" "abc"
  expect_equal "fichier après Non à la fin de session" "$(export_table)" "$after_delete"
  # Oui: the edit is dropped, the session goes on and the program ends with 0.
  echo fin >&4
  asked=$(question)
  [ -n "$asked" ] || fail "la seconde fin de session ne pose pas de question"
  xdotool windowfocus --sync "$asked"
  xdotool key Tab Return
  expect_equal "fin de session / Oui" "$(session_events 10)" "client question reponse annule sauve non annulee question reponse continue sauve oui mort parti"
  for _ in $(seq 50); do kill -0 "$zorpa_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$zorpa_pid" 2>/dev/null; then fail "le programme tourne encore à la fin de la session"; fi
  wait "$zorpa_pid"
  status=$?
  zorpa_pid=""
  expect_equal "code de sortie à la fin de la session" "$status" 0
  expect_equal "fichier après Oui à la fin de session" "$(export_table)" "$after_delete"
  check_file "la fin de session"

  # A session that lets the program ask nothing: told the save failed, and when it ends the program
  # all the same, the question comes with the window's closing; Oui ends with 0.
  SESSION_MANAGER=$(cat "$work/session-address") "$zorpa" >"$work/zorpa.log" 2>&1 &
  zorpa_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^ZORPA$' | head -n1)
  [ -n "$window" ] || fail "pas de fenêtre ZORPA en 20 s dans la session : $(cat "$work/zorpa.log")"
  session_events 11 >/dev/null
  click_on Text3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 30 "abc"
  echo fin-muette >&4
  asked=$(question)
  [ -n "$asked" ] || fail "la fin d'une session sans question perd « abc » sans rien demander"
  expect_equal "fin de session sans question" "$(session_events 13 | cut -d' ' -f15-)" "client sauve non mort"
  xdotool windowfocus --sync "$asked"
  xdotool key Tab Return
  for _ in $(seq 50); do kill -0 "$zorpa_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$zorpa_pid" 2>/dev/null; then fail "le programme tourne encore après Oui à la fin de session sans question"; fi
  wait "$zorpa_pid"
  status=$?
  zorpa_pid=""
  expect_equal "code de sortie à la fin de session sans question" "$status" 0
  expect_equal "fichier après la fin de session sans question" "$(export_table)" "$after_delete"
fi

note "captures dans $screenshots"
echo "fenêtre vérifiée : RIZ, NOUVEAU/ENREGISTRER, SUPPRIMER Non puis Oui, Entrée sur SUPPRIMER, QUITTER refusé puis Non, case de fermeture puis Non, Échap, QUITTER, fin de session refusée sur Non et acceptée sur Oui, fin de session sans question"
