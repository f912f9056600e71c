# Sourced by the display tests: their messages, the tools they need, a home of their own with a French
# desktop folder, a virtual screen, and the clipboard read as a person copies text.
# The sourcing script sets zorpa and zorpa_db (the programs under test) first.

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "ÉCHEC : $*" >&2; exit 1; }
note() { echo "-- $*"; }

# e2e_require FILE TOOL…: skipped when the sample file or a tool is missing; a program not built is a failure.
e2e_require() {
  local file=$1 tool
  shift
  [ -f "$file" ] || skip "$file is absent"
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh)"
  done
  [ -x "$zorpa" ] || fail "$zorpa n'est pas construit"
  [ -x "$zorpa_db" ] || fail "$zorpa_db n'est pas construit"
}

# e2e_work NAME: the test's temporary folder ($work); at exit the programs it started are stopped
# (their pids in zorpa_pid, session_pid, xvfb_pid) and the folder removed, read-only parts included.
e2e_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/zorpa-$1.XXXXXX")
  xvfb_pid=""
  zorpa_pid=""
  session_pid=""
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  [ -n "$zorpa_pid" ] && kill "$zorpa_pid" 2>/dev/null
  [ -n "$session_pid" ] && kill "$session_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}

# e2e_home: a home of its own ($home); the window finds its file through the XDG desktop folder
# ($desktop), named as on a French system.
e2e_home() {
  home="$work/home"
  desktop="$home/Bureau"
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$desktop" "$work/run"
  chmod 700 "$work/run"
  printf 'XDG_DESKTOP_DIR="$HOME/Bureau"\n' >"$home/.config/user-dirs.dirs"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  export XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run"
  export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
  unset WAYLAND_DISPLAY SESSION_MANAGER
}

# e2e_screen: a virtual screen on a display number nobody uses: Xvfb picks it and writes it once ready.
e2e_screen() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb n'a pas démarré : $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# copied_after KEY…: what the clipboard holds once these keys are pressed in the focused control. The
# texts read this way are never empty: an empty clipboard means the copy is not done yet.
copied_after() {
  printf '' | xclip -selection clipboard
  xdotool key --clearmodifiers "$@"
  local text=""
  for _ in $(seq 25); do
    text=$(xclip -o -selection clipboard 2>/dev/null) && [ -n "$text" ] && break
    sleep 0.2
  done
  printf '%s' "$text"
}
