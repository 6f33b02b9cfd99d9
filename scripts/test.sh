#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer and
# warnings as errors, and runs every test. Any sanitizer report fails the test that caused it;
# the test "build/includes" fails on an include of a folder or Qt module the target does not link,
# and a source that differs from .clang-format fails the command before anything is built.
# The address sanitizer does not see races: the tests labelled "threads" are built again, alone,
# with ThreadSanitizer in a build folder of their own, and run there ten times each, so that a
# race which shows only in some interleavings fails here rather than at random later. That build
# is clang's, and builds the program and the fuzz targets as well: code that GCC takes and clang
# refuses (which the fuzz command builds with) fails here too.
set -euo pipefail
cd "$(dirname "$0")/.."
# KV_JOBS limits parallel build and test jobs (default: every core).
jobs=${KV_JOBS:-$(nproc)}
./scripts/install-deps.sh
# Every C++ source keeps the project's .clang-format layout (scripts/format.sh applies it).
./scripts/format.sh --check
build=${KV_TEST_BUILD_DIR:-build-test}
# A compiler cache, when the machine has one, makes a rebuild of unchanged sources cheap.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # The tests include a precompiled <QtTest>, which ccache caches only when told to accept
  # one; the header itself is still hashed, so a changed Qt or flag still compiles anew.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros,include_file_mtime,include_file_ctime"
fi
# gold links the many sanitizer-built test programs in about two thirds of the default linker's
# time.
linker=()
if command -v ld.gold >/dev/null; then
  linker=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
fi
# Line tables (-g1) are all the sanitizers' reports need, and cost a third less to build than
# full debug information.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKV_SANITIZE=ON "${launcher[@]}" "${linker[@]}" -DKV_WERROR=ON
cmake --build "$build" -j "$jobs"

# Both builds come before any test runs, so that code one compiler refuses fails at once.
tsan="$build-tsan"
# A folder an older test command configured with another compiler is made afresh: CMake keeps
# the compiler a folder was first configured with.
if [ -f "$tsan/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$tsan/CMakeCache.txt"; then
  rm -rf "$tsan"
fi
cmake -S . -B "$tsan" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DKV_SANITIZE_THREAD=ON \
  -DKV_CHECK_FUZZ_BUILD=ON "${launcher[@]}" "${linker[@]}" -DKV_WERROR=ON
# Each test "<folder>/<name>" is built by the target "<folder>_<name>".
targets=$(cd "$tsan" && ctest -N -L threads | sed -n 's|^ *Test *#[0-9]*: *||p' | tr '/' '_')
cmake --build "$tsan" -j "$jobs" --target $targets KestrovaUtility fuzz_targets

(cd "$build" && ctest --output-on-failure -j "$jobs")
cd "$tsan"
ctest --output-on-failure -j "$jobs" -L threads --repeat until-fail:10
