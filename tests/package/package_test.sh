#!/usr/bin/env bash
# The Debian package as a user gets it: built from a copy of the tree (scripts/build-deb.sh),
# unpacked with dpkg-deb, and checked for its programs, menu entry, icons, AppStream metainfo,
# manual pages and completion; then lintian, appstreamcli and man judge it, and both programs
# must say the package's version, zorpa with no display at all.
#
#   package_test.sh SOURCE_DIR WORK_DIR VERSION JOBS
set -u
source_dir=$1
work=$2
version=$3
jobs=$4
app_id=fr.zorpa.zorpa

for tool in dpkg-buildpackage dh dpkg-deb lintian appstreamcli desktop-file-validate man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

failures=0
fail() { echo "ÉCHEC : $*" >&2; failures=$((failures + 1)); }

rm -rf "$work"
mkdir -p "$work"
started=$(date +%s)
if ! bash "$source_dir/scripts/build-deb.sh" "$work/deb" "$jobs"; then
  echo "ÉCHEC : le paquet ne se construit pas" >&2
  exit 1
fi
echo "paquet construit en $(($(date +%s) - started)) s"

deb=$(ls "$work"/deb/zorpa_"$version"_*.deb 2>/dev/null | head -n 1)
changes=$(ls "$work"/deb/zorpa_"$version"_*.changes 2>/dev/null | head -n 1)
[ -f "$deb" ] || { echo "ÉCHEC : pas de zorpa_${version}_*.deb dans $work/deb" >&2; exit 1; }

# The control fields: the package's name, version, section and computed dependencies.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zorpa ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version) au lieu de $version"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
[[ $(field Depends) == *libqt6widgets6* ]] || fail "Depends ne vient pas de shlibs : $(field Depends)"
[ -n "$(field Recommends)" ] || fail "pas de Recommends"
# zorpa-db's completion is installed for bash-completion to load: without it, it does nothing.
[[ ", $(field Recommends), " == *", bash-completion, "* ]] || fail "Recommends sans bash-completion : $(field Recommends)"
# The description says that zorpa-db changes files too, not only that it reads them.
description=$(field Description)
for words in import sql modifie; do
  [[ $description == *"$words"* ]] || fail "la description du paquet ne dit rien de « $words »"
done

root="$work/root"
dpkg-deb -x "$deb" "$root" || { echo "ÉCHEC : dpkg-deb -x" >&2; exit 1; }

for program in zorpa zorpa-db; do
  [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program manque ou n'est pas exécutable"
done
expected_files=(
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  usr/share/icons/hicolor/scalable/apps/zorpa.svg
  usr/share/bash-completion/completions/zorpa-db
  usr/share/doc/zorpa/copyright
  usr/share/doc/zorpa/changelog.gz
)
for size in 16 32 48 64 128 256; do expected_files+=("usr/share/icons/hicolor/${size}x$size/apps/zorpa.png"); done
for page in zorpa zorpa-db; do
  expected_files+=("usr/share/man/man1/$page.1.gz" "usr/share/man/fr/man1/$page.1.gz")
done
for f in "${expected_files[@]}"; do
  [ -s "$root/$f" ] || fail "$f manque au paquet"
done

# The menu entry, and the metainfo that names it.
desktop="$root/usr/share/applications/$app_id.desktop"
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuse $app_id.desktop"
grep -qx 'Icon=zorpa' "$desktop" || fail "l'entrée de menu ne nomme pas l'icône zorpa"
grep -q "<id>$app_id</id>" "$metainfo" || fail "l'id de la metainfo n'est pas $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
  fail "la metainfo ne nomme pas $app_id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "la metainfo n'annonce pas la version $version"
grep -q '<content_rating' "$metainfo" || fail "pas de content_rating dans la metainfo"
# It must validate wherever the package is built: with the network, where every address it names
# is fetched, with none at all (a namespace of its own, when one can be made), and told not to try.
# A screenshot at an address nobody serves would fail the first two.
appstreamcli validate "$metainfo" || fail "appstreamcli validate refuse la metainfo"
if unshare -rn true 2>/dev/null; then
  unshare -rn appstreamcli validate "$metainfo" || fail "appstreamcli validate refuse la metainfo sans réseau"
else
  echo "pas d'espace de noms sans réseau ici : validation sans réseau faite avec --no-net seulement"
fi
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate --no-net refuse la metainfo"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree refuse le paquet"

# The manual pages render without a warning, and say what they must.
for page in "$root"/usr/share/man/man1/*.1.gz "$root"/usr/share/man/fr/man1/*.1.gz; do
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=100 man --warnings -E UTF-8 -l "$page" 2>"$work/man.err")
  [ $? = 0 ] || fail "man -l ${page#"$root"/} échoue"
  [ -s "$work/man.err" ] && fail "man -l ${page#"$root"/} : $(cat "$work/man.err")"
  for heading in NOM SYNOPSIS DESCRIPTION "CODES DE SORTIE" "VOIR AUSSI"; do
    grep -q "^$heading" <<<"$rendered" || fail "${page#"$root"/} n'a pas de partie « $heading »"
  done
  [[ $rendered == *"zorpa $version"* ]] || fail "${page#"$root"/} ne porte pas la version $version"
done
zorpa_page=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$root/usr/share/man/man1/zorpa.1.gz" 2>/dev/null)
for words in XDG_DESKTOP_DIR user-dirs.dirs produits.mdb "Page suivante" "Ctrl+Fin" Échap Entrée \
  "Abandonner les modifications de cet enregistrement" "Etes-vous sûr" "aucun affichage graphique"; do
  [[ $zorpa_page == *"$words"* ]] || fail "zorpa(1) ne dit rien de « $words »"
done
# The NAME line of zorpa-db(1) names its writing commands beside its reading ones.
zorpa_db_name=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/usr/share/man/man1/zorpa-db.1.gz" 2>/dev/null |
  sed -n '/^NOM/{n;p;q}')
[[ $zorpa_db_name == *modifier* ]] || fail "la ligne NOM de zorpa-db(1) ne dit pas qu'il modifie : $zorpa_db_name"

# Both programs say the package's version; zorpa answers with no display.
no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
[ "$("${no_display[@]}" "$root/usr/bin/zorpa" --version)" = "zorpa $version" ] ||
  fail "zorpa --version ne dit pas « zorpa $version »"
[ "$("$root/usr/bin/zorpa-db" --version)" = "zorpa-db $version" ] ||
  fail "zorpa-db --version ne dit pas « zorpa-db $version »"
help=$("${no_display[@]}" "$root/usr/bin/zorpa" --help 2>&1)
[ $? = 0 ] || fail "zorpa --help sans écran échoue : $help"
[[ $help == *"Usage : zorpa"* ]] || fail "zorpa --help sans écran : $help"
# The window itself, with no display: one French line and the usage code, no toolkit abort.
no_window=$(HOME="$work" "${no_display[@]}" "$root/usr/bin/zorpa" 2>&1)
no_window_code=$?
[ "$no_window_code" = 2 ] || fail "zorpa sans écran : code $no_window_code au lieu de 2 : $no_window"
[[ $no_window == "zorpa : aucun affichage graphique (DISPLAY ou WAYLAND_DISPLAY) :"* ]] ||
  fail "zorpa sans écran : $no_window"
"$root/usr/bin/zorpa-db" demo "$work/demo.mdb" && "$root/usr/bin/zorpa-db" check "$work/demo.mdb" >/dev/null ||
  fail "le zorpa-db du paquet ne fait pas une base d'exemple saine"

# lintian: no error; what it says is shown for a person to read.
lintian_output=$(lintian --fail-on error -I "$changes" 2>&1)
lintian_code=$?
grep -v 'running with root privileges' <<<"$lintian_output"
[ "$lintian_code" = 0 ] || fail "lintian signale une erreur"

[ "$failures" = 0 ] || exit 1
rm -rf "$root" "$work/deb/zorpa-$version"
echo "paquet zorpa $version vérifié"
