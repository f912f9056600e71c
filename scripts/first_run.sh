#!/usr/bin/env bash
# Before the window opens: when nothing is yet at the place the window opens (produits.mdb in the
# desktop folder), put the demo database there so a first `make run` shows products at once.
# A file already there is the user's: it is never touched.
#
#   scripts/first_run.sh PATH/TO/zorpa-db
set -u

zorpa_db=${1:-build/tools/zorpa-db/zorpa-db}

# The window asks Qt for the desktop folder, which reads the XDG user dirs as xdg-user-dir does;
# without that tool, the same file is read here, and the default is the same: ~/Desktop.
desktop_folder() {
  local dir="" line
  if command -v xdg-user-dir >/dev/null 2>&1; then
    dir=$(xdg-user-dir DESKTOP 2>/dev/null)
  else
    line=$(grep -E '^XDG_DESKTOP_DIR=' "${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs" 2>/dev/null | tail -n1)
    line=${line#XDG_DESKTOP_DIR=}
    line=${line#\"}
    line=${line%\"}
    dir=${line/#\$HOME/$HOME}
  fi
  if [ -z "$dir" ]; then dir="$HOME/Desktop"; fi
  printf '%s\n' "$dir"
}

database="$(desktop_folder)/produits.mdb"

# -e and -L: even a broken link is something the user put there.
if [ -e "$database" ] || [ -L "$database" ]; then exit 0; fi

if [ ! -x "$zorpa_db" ]; then
  echo "zorpa-db introuvable ($zorpa_db) : pas de base d'exemple créée dans $database." >&2
  exit 1
fi
mkdir -p "$(dirname "$database")" || exit 1
if ! output=$("$zorpa_db" demo "$database" 2>&1); then
  echo "La base d'exemple n'a pas pu être créée dans $database : $output" >&2
  exit 1
fi
echo "Première ouverture : base d'exemple créée dans $database (un fichier déjà là n'est jamais remplacé)."
