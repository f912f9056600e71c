#!/usr/bin/env bash
# The bash completion of zorpa-db offers its commands, then the files and the tables each
# command takes, as the build wrote it from the command table.
#
#   completion_test.sh COMPLETION_SCRIPT ZORPA_DB
set -u
completion=$1
zorpa_db=$2
failures=0
fail() { echo "ÉCHEC : $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$zorpa_db" demo produits.mdb >/dev/null || { echo "ÉCHEC : zorpa-db demo" >&2; exit 1; }
"$zorpa_db" create autre.MDB >/dev/null
"$zorpa_db" create recente.accdb --accdb >/dev/null
mkdir dossier
: >ajout.csv
: >notes.txt

# shellcheck source=/dev/null
source "$completion"
complete -p zorpa-db >/dev/null 2>&1 || fail "la complétion n'est pas attachée à zorpa-db"

# complete LINE: what TAB offers after LINE (the last word is the one being typed), sorted, on
# one line.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zorpa_db "$zorpa_db" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# typed so far | offered
while IFS='|' read -r line want; do
  got=$(complete_line "$line")
  [ "$got" = "$want" ] || fail "« $line » propose « $got » au lieu de « $want »"
done <<'TABLE'
zorpa-db s|schema sql
zorpa-db --v|--version
zorpa-db e|export
zorpa-db tables |autre.MDB dossier produits.mdb recente.accdb
zorpa-db export pro|produits.mdb
zorpa-db export produits.mdb |produits
zorpa-db export produits.mdb p|produits
zorpa-db export produits.mdb x|
zorpa-db export absent.mdb |
zorpa-db schema produits.mdb |produits
zorpa-db import produits.mdb produits aj|ajout.csv
zorpa-db import produits.mdb produits |ajout.csv autre.MDB dossier notes.txt produits.mdb recente.accdb
zorpa-db query produits.mdb |
zorpa-db query produits.mdb "SELECT" --d|--delimiter
zorpa-db export produits.mdb --delimiter ; |produits
zorpa-db import produits.mdb produits ajout.csv --encoding w|windows-1252
zorpa-db import produits.mdb produits ajout.csv --encoding |iso-8859-1 utf-8 windows-1252
zorpa-db import produits.mdb produits ajout.csv --delimiter |
zorpa-db import produits.mdb --encoding utf-8 produits aj|ajout.csv
zorpa-db create nouvelle.mdb --j|--jet3 --jet4
zorpa-db demo --|--accdb --jet3 --jet4 --rows --version
zorpa-db create nouvelle.accdb --accdb --version |2007 2010 2016
zorpa-db tables re|recente.accdb
zorpa-db demo --rows |
zorpa-db demo --rows 5 pro|produits.mdb
zorpa-db check produits.mdb |
zorpa-db inconnue |
TABLE

[ "$failures" = 0 ] || exit 1
echo "complétion de zorpa-db vérifiée"
