#!/usr/bin/env bash
# scripts/first_run.sh, as `make run` calls it: the demo database appears where the window looks
# for its file only when nothing is there, and whatever is there is never touched.
#
#   first_run_test.sh FIRST_RUN_SCRIPT ZORPA_DB
set -u

first_run=$1
zorpa_db=$2

fail() { echo "ÉCHEC : $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zorpa-first-run.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A new home for each case; the XDG variables point into it.
new_home() {
  home="$work/$1"
  mkdir -p "$home/.config"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config"
}

run_first_run() {
  output=$(bash "$first_run" "$zorpa_db" 2>&1)
  status=$?
}

# --- Nothing there: the demo database is made, and one French line gives its path.
new_home fresh
run_first_run
database="$HOME/Desktop/produits.mdb"
[ "$status" -eq 0 ] || fail "premier lancement : code $status ($output)"
[ -f "$database" ] || fail "premier lancement : pas de base dans $database"
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "premier lancement : plus d'une ligne : $output"
case $output in
  *"base d'exemple créée dans $database"*) ;;
  *) fail "premier lancement : la ligne ne dit pas où est la base : $output" ;;
esac
"$zorpa_db" check "$database" >/dev/null || fail "la base d'exemple ne passe pas zorpa-db check"
[ "$("$zorpa_db" tables "$database")" = produits ] || fail "la base d'exemple n'a pas la seule table produits"

# --- Second run: nothing said, nothing changed.
cp "$database" "$work/before"
run_first_run
[ "$status" -eq 0 ] && [ -z "$output" ] || fail "second lancement : code $status, sortie « $output »"
cmp -s "$database" "$work/before" || fail "second lancement : la base a changé"

# --- The user's own file, a link to one, even a broken link: left as they are.
new_home own
mkdir -p "$HOME/Desktop"
printf 'ma base à moi' >"$HOME/Desktop/produits.mdb"
run_first_run
[ "$status" -eq 0 ] && [ -z "$output" ] || fail "fichier de l'utilisateur : code $status, sortie « $output »"
[ "$(cat "$HOME/Desktop/produits.mdb")" = "ma base à moi" ] || fail "le fichier de l'utilisateur a été remplacé"

new_home link
mkdir -p "$HOME/Desktop"
ln -s "$HOME/ailleurs/produits.mdb" "$HOME/Desktop/produits.mdb"
run_first_run
[ -L "$HOME/Desktop/produits.mdb" ] && [ ! -e "$HOME/ailleurs" ] || fail "un lien de l'utilisateur a été remplacé ou suivi"

# --- A desktop folder named in user-dirs.dirs, as on a French system; with and without
# xdg-user-dir, which a bare machine may lack.
for with_tool in yes no; do
  new_home "bureau-$with_tool"
  printf '# réglages\nXDG_DESKTOP_DIR="$HOME/Bureau"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
  if [ $with_tool = yes ]; then
    command -v xdg-user-dir >/dev/null 2>&1 || continue
    run_first_run
  else
    bin="$work/bin"
    mkdir -p "$bin"
    for tool in bash mkdir dirname grep tail; do ln -sf "$(command -v $tool)" "$bin/$tool"; done
    output=$(PATH="$bin" "$bin/bash" "$first_run" "$zorpa_db" 2>&1)
    status=$?
  fi
  [ "$status" -eq 0 ] && [ -f "$HOME/Bureau/produits.mdb" ] ||
    fail "Bureau (xdg-user-dir : $with_tool) : code $status, $output"
  [ ! -e "$HOME/Desktop" ] || fail "Bureau (xdg-user-dir : $with_tool) : base mise dans Desktop"
done

# --- No zorpa-db: said in French, nothing made.
new_home no-tool
output=$(bash "$first_run" "$work/absent/zorpa-db" 2>&1)
status=$?
[ "$status" -ne 0 ] && [ ! -e "$HOME/Desktop/produits.mdb" ] || fail "sans zorpa-db : code $status"
case $output in *"introuvable"*) ;; *) fail "sans zorpa-db : message « $output »" ;; esac

echo "premier lancement vérifié"
