#!/usr/bin/env bash
# zorpa answers --help and --version, and refuses anything else, with no display at all: the
# window toolkit is not started for them.
#
#   command_line_test.sh ZORPA VERSION ZORPA_MAN_TEMPLATE
set -u
zorpa=$1
version=$2
man_template=$3
failures=0
fail() { echo "ÉCHEC : $*" >&2; failures=$((failures + 1)); }

# run ARGS…: sets code, out and err; no display, no way for Qt to find one.
run() {
  local files
  files=$(mktemp -d)
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$files" "$zorpa" "$@" \
    >"$files/out" 2>"$files/err"
  code=$?
  out=$(cat "$files/out")
  err=$(cat "$files/err")
  rm -rf "$files"
}

# arguments | exit code | text expected on stdout | text expected on stderr
while IFS='|' read -r args want_code want_out want_err; do
  # shellcheck disable=SC2086 # the table's words are the arguments
  run $args
  [ "$code" = "$want_code" ] || fail "zorpa $args : code $code au lieu de $want_code ($err)"
  [[ $out == *"$want_out"* ]] || fail "zorpa $args : « $want_out » manque à la sortie : $out"
  [[ $err == *"$want_err"* ]] || fail "zorpa $args : « $want_err » manque à la sortie d'erreur : $err"
  if [ "$want_code" != 0 ] && [ -n "$out" ]; then fail "zorpa $args : un refus n'écrit rien sur la sortie"; fi
  if [ "$want_code" = 0 ] && [ -n "$err" ]; then fail "zorpa $args : sortie d'erreur inattendue : $err"; fi
done <<TABLE
|2||zorpa : aucun affichage graphique (DISPLAY ou WAYLAND_DISPLAY) :
--help|0|Usage : zorpa|
-h|0|produits.mdb du dossier Bureau|
--version|0|zorpa $version|
--platform offscreen|2||option inconnue « --platform »
-x|2||Essayez « zorpa --help »
produits.mdb|2||argument inattendu « produits.mdb »
--help --version|2||s'emploient seuls
--help extra|2||argument inattendu « extra »
TABLE

# Variables set but empty are no display either, for the desktop platforms named too; the
# toolkit's own abort must not come.
for platform in "" xcb wayland; do
  files=$(mktemp -d)
  env DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=$platform XDG_RUNTIME_DIR="$files" "$zorpa" >"$files/out" 2>"$files/err"
  code=$?
  [ "$code" = 2 ] || fail "DISPLAY vide, QT_QPA_PLATFORM=$platform : code $code au lieu de 2 ($(cat "$files/err"))"
  grep -q '^zorpa : aucun affichage graphique' "$files/err" ||
    fail "DISPLAY vide, QT_QPA_PLATFORM=$platform : $(cat "$files/err")"
  [ "$(wc -l <"$files/err")" = 1 ] || fail "DISPLAY vide : plus d'une ligne : $(cat "$files/err")"
  rm -rf "$files"
done

# The version line is exactly the version, so that packaging can compare it.
run --version
[ "$out" = "zorpa $version" ] || fail "--version écrit « $out »"

# Every option the help names is in the manual page.
run --help
for option in $(grep -o -- '--\?[a-z][a-z-]*' <<<"$out" | grep '^-' | sort -u); do
  grep -q -- "${option//-/\\\\-}" "$man_template" || fail "$option de --help manque à zorpa(1)"
done

[ "$failures" = 0 ] || exit 1
echo "zorpa répond sans écran à --help et --version, refuse le reste, et dit en une ligne qu'il lui faut un écran"
