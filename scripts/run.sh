#!/usr/bin/env bash
# Installs what is missing (Debian 12), builds the program optimised and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_BUILD_TESTS=OFF
cmake --build build-run -j "$(nproc)" --target KestrovaUtility
exec build-run/app/KestrovaUtility "$@"
