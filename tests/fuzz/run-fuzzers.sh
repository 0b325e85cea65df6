#!/usr/bin/env bash
# Builds the libFuzzer targets in a clang build folder of their own and runs
# each for a while. Exits non-zero when a target finds a crash, a leak or
# undefined behaviour (the input is kept under BUILD_DIR/fuzz-artifacts).
#
#   tests/fuzz/run-fuzzers.sh BUILD_DIR SECONDS
#
# Without clang it says so and succeeds: the fuzz targets are an addition to
# the unit tests, not a replacement.
set -euo pipefail
build=${1:?usage: run-fuzzers.sh BUILD_DIR SECONDS}
seconds=${2:?usage: run-fuzzers.sh BUILD_DIR SECONDS}
root=$(cd "$(dirname "$0")/../.." && pwd)

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "run-fuzzers: clang not found, fuzz targets skipped"
  exit 0
fi

# Tests stay on because tests/fuzz lives under tests/; only the fuzz
# targets are built. fuzzer-no-link gives the libraries the coverage
# instrumentation that guides the fuzzer.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
      -DBRISVAL_SANITIZE=address,undefined -DBRISVAL_FUZZ=ON -DBRISVAL_TESTS=ON >/dev/null
cmake --build "$build" --target brisval_fuzzers

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
shopt -s nullglob
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] && [ -f "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  if [ -f "$target.seeds" ]; then
    while IFS= read -r dir; do
      [ -n "$dir" ] && [ -d "$dir" ] && seeds+=("$dir")
    done < "$target.seeds"
  fi
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/$name-")
  if [ -f "$target.dict-path" ]; then
    options+=(-dict="$(cat "$target.dict-path")")
  fi
  echo "run-fuzzers: $name for ${seconds}s"
  if ! "$target" "${options[@]}" "$corpus" "${seeds[@]}" > "$build/$name.log" 2>&1; then
    echo "run-fuzzers: $name FAILED; last lines of $build/$name.log:"
    tail -n 40 "$build/$name.log"
    failed+=("$name")
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$name.log" | sed "s/^/  $name /" || true
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "run-fuzzers: failures in ${failed[*]}"
  exit 1
fi
echo "run-fuzzers: all targets clean"
