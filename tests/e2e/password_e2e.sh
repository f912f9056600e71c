#!/usr/bin/env bash
# The real zorpa on a virtual screen, opening a products file that has a password: the one box
# that asks for it is answered with a wrong password, then the right one, and on a second start
# with Annuler. What the window shows is read as a person would copy it.
#
#   password_e2e.sh ZORPA ZORPA_DB SHARED_DIR SCREENSHOT_DIR
#
# Exit 0 when everything held, 1 at the first thing that did not, 77 ("skipped") when the sample
# file or a tool of the virtual screen is missing.
set -u

zorpa=$1
zorpa_db=$2
shared_dir=$3
screenshots=$4
fixture="$shared_dir/fixtures/jet4/produits2000.mdb"

# shellcheck source=e2e_common.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
e2e_require "$fixture" Xvfb xdotool xclip import mdb-export
e2e_work password-e2e
e2e_home
unset ZORPA_MOT_DE_PASSE
database="$desktop/produits.mdb"
cp "$fixture" "$database"
chmod u+w "$database"

# The password of the shared protected sample, the only one a test may hold, put on the products.
printf 'password\n' >"$work/mot-de-passe"
"$zorpa_db" mot-de-passe "$database" --nouveau-mot-de-passe-fichier "$work/mot-de-passe" </dev/null >/dev/null ||
  fail "zorpa-db mot-de-passe n'a pas posé le mot de passe"
original=$(mdb-export "$database" produits)

e2e_screen
rm -rf "$screenshots"
mkdir -p "$screenshots"

shoot() { import -window root "$screenshots/$1.png" || fail "capture $1 impossible"; }

# The visible windows titled ZORPA, other than those given.
zorpa_windows_but() {
  local w
  for w in $(xdotool search --onlyvisible --name '^ZORPA$' 2>/dev/null); do
    case " $* " in *" $w "*) ;; *) echo "$w" ;; esac
  done
}

# A new ZORPA window (the box, or the main window), waited for.
wait_window_but() {
  local found=""
  for _ in $(seq 100); do
    found=$(zorpa_windows_but "$@" | head -n1)
    [ -n "$found" ] && break
    sleep 0.2
  done
  echo "$found"
}

size_of() { xdotool getwindowgeometry --shell "$1" | awk -F= '/^WIDTH/{w=$2} /^HEIGHT/{h=$2} END{print w "x" h}'; }

# What the first field (Catégorie) shows, copied as a person would: click in it, select all, copy.
# An empty field copies nothing: the clipboard keeps the mark put there first, and « » is given.
first_field() {
  local window=$1 text=""
  # xclip stays to serve the clipboard: not on the output that $(…) waits for.
  printf 'rien-copié' | xclip -selection clipboard >/dev/null 2>&1
  xdotool mousemove --window "$window" $(((2760 + 3135 / 2) / 15)) $(((480 + 375 / 2) / 15)) click 1
  sleep 0.4
  xdotool key --clearmodifiers ctrl+a ctrl+c
  for _ in $(seq 10); do
    text=$(xclip -o -selection clipboard 2>/dev/null)
    [ "$text" != "rien-copié" ] && break
    sleep 0.2
  done
  [ "$text" = "rien-copié" ] && text=""
  printf '%s' "$text"
}

start_zorpa() {
  "$zorpa" >"$work/zorpa.log" 2>&1 &
  zorpa_pid=$!
}

# --- A wrong password, then the right one ---------------------------------------------------
start_zorpa
box=$(wait_window_but)
[ -n "$box" ] || fail "aucune boîte ne demande le mot de passe"
[ "$(size_of "$box")" != "470x408" ] || fail "la fenêtre s'ouvre sans demander le mot de passe"
shoot 01-mot-de-passe
xdotool windowfocus --sync "$box"
xdotool type --delay 30 "Password"
xdotool key Return
again=$(wait_window_but "$box")
[ -n "$again" ] || fail "après un mauvais mot de passe, la boîte n'est pas redemandée"
[ "$(size_of "$again")" != "470x408" ] || fail "un mauvais mot de passe ouvre la base"
shoot 02-mot-de-passe-incorrect
xdotool windowfocus --sync "$again"
xdotool type --delay 30 "password"
xdotool key Return
window=$(wait_window_but "$box" "$again")
[ -n "$window" ] || fail "la fenêtre ne s'ouvre pas avec le bon mot de passe"
sleep 0.5
[ "$(size_of "$window")" = "470x408" ] || fail "après le bon mot de passe : une fenêtre de $(size_of "$window") ($(zorpa_windows_but | wc -l) fenêtres)"
shoot 03-base-ouverte
[ "$(first_field "$window")" = "Riz" ] || fail "la base ouverte ne montre pas son premier produit"
kill "$zorpa_pid"
wait "$zorpa_pid" 2>/dev/null
zorpa_pid=""
note "mauvais mot de passe redemandé, bon mot de passe : base ouverte"

# --- Annuler: the window without its file, and nothing to report ---------------------------
start_zorpa
box=$(wait_window_but)
[ -n "$box" ] || fail "aucune boîte ne demande le mot de passe au second lancement"
xdotool windowfocus --sync "$box"
xdotool type --delay 30 "pas celui-ci"
xdotool key --clearmodifiers alt+a
window=$(wait_window_but "$box")
[ -n "$window" ] || fail "la fenêtre ne s'ouvre pas après Annuler"
sleep 1.5
[ "$(size_of "$window")" = "470x408" ] || fail "après Annuler : une fenêtre de $(size_of "$window") au lieu de la fenêtre principale"
[ -z "$(zorpa_windows_but "$window")" ] || fail "après Annuler, une autre boîte s'ouvre"
shoot 04-annuler
[ -z "$(first_field "$window")" ] || fail "après Annuler, la fenêtre montre un produit"
kill "$zorpa_pid"
wait "$zorpa_pid" 2>/dev/null
zorpa_pid=""
[ "$(mdb-export "$database" produits)" = "$original" ] || fail "le fichier a changé"
"$zorpa_db" check "$database" --mot-de-passe-fichier "$work/mot-de-passe" </dev/null >/dev/null || fail "zorpa-db check après les essais"
grep -q "password" "$work/zorpa.log" && fail "le journal de la fenêtre contient le mot de passe"
note "Annuler : la fenêtre sans sa base, aucun message"
exit 0
