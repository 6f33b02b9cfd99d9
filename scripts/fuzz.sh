#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang, ASan, UBSan and warnings as
# errors, and runs each target for the given number of seconds (default 60), every one of them
# whatever the others found. Prints one result line per target and exits non-zero when any
# target found something. Under build-fuzz/: the corpus grows in corpus/<target>/, an input that
# failed is kept in artifacts/<target>/, each run's output is in fuzz-logs/<target>.log. A run's
# temporary files, HOME and XDG folders are a scratch folder removed when it ends.
# Usage: scripts/fuzz.sh [seconds] [target]
# FUZZ_JOBS limits the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
only=${2:-}
build=build-fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_BUILD_TESTS=OFF -DKV_BUILD_FUZZ=ON -DKV_WERROR=ON "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}"

scratch=$(mktemp -d "$PWD/$build/scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/fuzz-logs"
targets=()
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "No fuzz target${only:+ named $only}" >&2
  exit 2
fi

found=0
results=()
for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  log="$build/fuzz-logs/$name.log"
  home="$scratch/$name"
  mkdir -p "$corpus" "$artifacts" "$home/tmp" "$home/config" "$home/data" "$home/cache"
  options=()
  # Kiosk replies are read up to 1 MB.
  [ "$name" != fuzz_records_xml ] || options+=(-max_len=1048576)
  echo "== $name for ${seconds}s"
  before=$(find "$artifacts" -type f | wc -l)
  status=0
  env QT_QPA_PLATFORM=offscreen HOME="$home" TMPDIR="$home/tmp" XDG_CONFIG_HOME="$home/config" \
    XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "${options[@]}" "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$home"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  after=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -eq 0 ] && [ "$after" -eq "$before" ]; then
    results+=("$name: nothing found in ${runs:-?} runs")
  else
    found=1
    artifact=$(ls -t "$artifacts" | head -n 1)
    summary=$(grep -m 1 -E '^SUMMARY:|ERROR: libFuzzer|runtime error:' "$log" || true)
    results+=("$name: FOUND (exit $status) ${summary:-see the log}; input: $artifacts/${artifact:-none}; log: $log")
  fi
  echo "${results[-1]}"
done

echo "== Results"
printf '%s\n' "${results[@]}"
exit "$found"
