#!/usr/bin/env bash
# Installs what is missing, builds the libFuzzer targets with clang and ASan, and runs
# each for the given number of seconds (default 60). Usage: scripts/fuzz.sh [seconds] [target]
# FUZZ_JOBS limits the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
seconds=${1:-60}
only=${2:-}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKV_BUILD_TESTS=OFF -DKV_BUILD_FUZZ=ON
cmake --build build-fuzz -j "${FUZZ_JOBS:-$(nproc)}"
for f in build-fuzz/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  echo "== $name for ${seconds}s"
  mkdir -p "build-fuzz/corpus/$name"
  options=()
  # Kiosk replies are read up to 1 MB.
  [ "$name" != fuzz_records_xml ] || options+=(-max_len=1048576)
  QT_QPA_PLATFORM=offscreen "$f" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" "build-fuzz/corpus/$name"
done
