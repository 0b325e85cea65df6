#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every unit and system test, keeps the device build compiling, and ends with
# CTest's summary line. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup-deps.sh

# Programs include only their own files, framework/ and platform/.
tools/check-includes.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DBRISVAL_SANITIZE=address,undefined -DBRISVAL_PLATFORM=host >/dev/null
cmake --build "$build" -j "$jobs"

# The device build cannot run here, but it must keep compiling.
cmake -S . -B build/device -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DBRISVAL_PLATFORM=device -DBRISVAL_TESTS=OFF >/dev/null
cmake --build build/device -j "$jobs"

# Short fuzz runs of the parsers of outside input, when clang is there.
if [ -x tests/fuzz/run-fuzzers.sh ]; then
  tests/fuzz/run-fuzzers.sh build/fuzz 5
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600
