#!/usr/bin/env bash
# Installs what ZORPA needs on Debian 12 and is missing: the packages of
# scripts/debian-packages.txt, then the npm reader in tests/oracle. Says nothing when all is there,
# so that `make run` and `make test` can call it every time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export DEBIAN_FRONTEND=noninteractive

wanted_packages() {
  sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/scripts/debian-packages.txt" | grep -v '^$'
}

# Names that installed packages stand in for (Provides:), e.g. NodeSource's nodejs provides npm;
# asking apt for the real npm there would fight with that nodejs.
provided_names() {
  dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null |
    awk -F'|' '$1 ~ /^ii/ && $2 != "" { print $2 }' |
    tr ',' '\n' | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u
}

is_installed() {
  dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null | grep -q '^ii'
}

missing_packages() {
  local provided
  provided=$(provided_names)
  local p
  for p in $(wanted_packages); do
    is_installed "$p" && continue
    grep -qx -- "$p" <<<"$provided" && continue
    echo "$p"
  done
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo DEBIAN_FRONTEND=noninteractive "$@"
  else
    echo "setup: il faut être root (ou avoir sudo) pour installer : $*" >&2
    exit 1
  fi
}

install_debian_packages() {
  local missing
  missing=$(missing_packages | tr '\n' ' ')
  [ -z "${missing// /}" ] && return 0
  echo "setup: installation des paquets Debian manquants : $missing"
  as_root apt-get update -q </dev/null
  # shellcheck disable=SC2086 # one word per package
  as_root apt-get install -y -q --no-install-recommends $missing </dev/null
}

# npm ci only when node_modules does not match the committed package-lock.json.
install_oracle_modules() {
  local dir="$root/tests/oracle"
  local stamp="$dir/node_modules/.zorpa-lock-sha256"
  local want
  want=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d "$dir/node_modules/mdb-reader" ]; then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    echo "setup: npm est introuvable, le lecteur mdb-reader n'est pas installé" >&2
    exit 1
  fi
  echo "setup: installation de mdb-reader dans tests/oracle (npm ci)"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error </dev/null)
  echo "$want" >"$stamp"
}

install_debian_packages
install_oracle_modules
