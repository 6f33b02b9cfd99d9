#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks optimised and runs each of them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=ON
cmake --build build-bench -j "$(nproc)"
# Every benchmark prints the goals it measures as lines "ratio NAME: ... (goal ...)"; they are
# repeated together at the end.
goals=$(mktemp)
trap 'rm -f "$goals"' EXIT
for b in build-bench/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" | tee -a "$goals"
done
echo "== goals"
grep '^ratio ' "$goals" || true
