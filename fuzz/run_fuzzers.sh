#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz/, replays the saved
# regression inputs, then fuzzes each target for a bounded time.
#   fuzz/run_fuzzers.sh [seconds per target, 20 by default]
# Exits non-zero when an input crashes, hangs or runs out of memory; the
# input is then in build-fuzz/artifacts/.
set -euo pipefail

SECONDS_EACH="${1:-20}"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${ZORPA_FUZZ_BUILD:-$ROOT/build-fuzz}"
FIXTURES="${ZORPA_SHARED_DIR:-$ROOT/../shared}/fixtures"
JOBS="$(nproc 2>/dev/null || echo 2)"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ est introuvable : les cibles de fuzzing demandent clang et libclang-rt (apt-get install clang libclang-rt-14-dev)." >&2
  exit 2
fi

generator=()
if [ ! -f "$BUILD/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" "${generator[@]}" >/dev/null
cmake --build "$BUILD" -j"$JOBS" >/dev/null

# Seeds live in the build folder only: the Access-made files are copied at
# every run, never kept in the repository.
mkdir -p "$BUILD/seeds/files" "$BUILD/artifacts"
if [ -d "$FIXTURES" ]; then
  find "$FIXTURES" \( -name '*.mdb' -o -name '*.accdb' \) -exec cp -f {} "$BUILD/seeds/files/" \;
  chmod -R u+w "$BUILD/seeds/files"
else
  echo "Dossier des fichiers d'exemple absent ($FIXTURES) : fuzzing sans eux."
fi
# Files of our own writer beside them: shapes the samples lack (make_seeds.cc).
"$BUILD/make_seeds" "$BUILD/seeds/files/made"

# Common settings: a slow input is a hang, a big allocation an out-of-memory.
# Files longer than 400 KB are cut there; the short ones already cover every layout.
common=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1)
declare -A max_len=([file]=400000 [check]=400000 [sql]=16384 [write]=4096 [attachment]=65536)
declare -A seed_dirs=([file]="$BUILD/seeds/files" [check]="$BUILD/seeds/files" [sql]="" [write]="" [attachment]="")
# The file targets read the same kind of input: each replays the other's saved files too.
declare -A regression_dirs=([file]="file check" [check]="check file" [sql]="sql" [write]="write" [attachment]="attachment")
# The write target's input is a sequence of changes; the files it changes are
# the samples (when they are there) and two it makes itself.
export ZORPA_FUZZ_FILES="$BUILD/seeds/files"

failed=0
summary=()
for target in file check sql write attachment; do
  fuzzer="$BUILD/${target}_fuzzer"

  inputs=()
  for dir in ${regression_dirs[$target]}; do
    while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$ROOT/fuzz/regressions/$dir" -type f -print0 2>/dev/null | sort -z)
  done
  if [ ${#inputs[@]} -gt 0 ]; then
    if ! "$fuzzer" "${common[@]}" "${inputs[@]}" >"$BUILD/artifacts/$target-regressions.log" 2>&1; then
      echo "ÉCHEC : ${target}_fuzzer plante sur une entrée enregistrée (voir $BUILD/artifacts/$target-regressions.log)."
      failed=1
    fi
  fi

  corpus="$BUILD/corpus/$target"
  mkdir -p "$corpus"
  sources=("$corpus")
  [ -n "${seed_dirs[$target]}" ] && sources+=("${seed_dirs[$target]}")
  [ -d "$ROOT/fuzz/regressions/$target" ] && sources+=("$ROOT/fuzz/regressions/$target")
  log="$BUILD/artifacts/$target.log"
  status=0
  "$fuzzer" "${common[@]}" -max_len="${max_len[$target]}" -max_total_time="$SECONDS_EACH" \
    -artifact_prefix="$BUILD/artifacts/$target-" "${sources[@]}" >"$log" 2>&1 || status=$?
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
  if [ "$status" -ne 0 ]; then
    echo "ÉCHEC : ${target}_fuzzer a trouvé une entrée qui plante (voir $log) :"
    grep -E '^(==[0-9]+==ERROR|SUMMARY)|runtime error' "$log" | head -5 || true
    failed=1
  fi
  summary+=("${target}_fuzzer : ${runs} exécutions en ${SECONDS_EACH} s, ${#inputs[@]} entrées enregistrées rejouées")
done

printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then exit 1; fi
echo "Fuzzing : aucun plantage."
