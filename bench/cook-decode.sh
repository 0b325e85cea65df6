#!/usr/bin/env bash
# Benchmark (not a test): the own fixed-point cook decoder against FFmpeg's
# float cook decoder on the same generated 44,100 Hz joint-stereo stream of
# 1,024 samples per channel (about 10 s), counted with callgrind in this run
# over each decoder's decoding function only (file reading and WAV writing
# are not counted). Prints instructions per second of audio of each and the
# ratio own / FFmpeg (below 1: the own decoder needs fewer instructions).
#
#   bench/cook-decode.sh
#
# Builds the harness in build/bench (Release, no sanitizers; another folder
# with BRISVAL_BENCH_BUILD=...) when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISVAL_BENCH_BUILD:-$here/build/bench}
command -v valgrind >/dev/null || { echo "cook-decode: valgrind is missing" >&2; exit 1; }
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISVAL_TESTS=OFF >/dev/null
cmake --build "$build" --target cookharness cookstreamgen >/dev/null

work=$(mktemp -d /tmp/brisval-cook-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Valgrind 3.19 cannot run the start-up code of libhwy (it reads the time
# stamp counter with RDTSCP), which libavcodec loads through libjxl. Cook
# decoding never calls into it, so the counted runs get an inert stand-in of
# that library with the five entry points libjxl links against.
mkdir -p "$work/shim"
cat >"$work/shim/hwy.cpp" <<'CPP'
#include <cstdlib>
namespace hwy {
struct ChosenTarget;
struct AlignedDeleter {
    static void DeleteAlignedArray(void*, void (*)(void*, void*), void*, void (*)(void*, unsigned long));
};
void AlignedDeleter::DeleteAlignedArray(void*, void (*)(void*, void*), void*, void (*)(void*, unsigned long)) { std::abort(); }
ChosenTarget& GetChosenTarget() { std::abort(); }
void FreeAlignedBytes(const void*, void (*)(void*, void*), void*) { std::abort(); }
unsigned SupportedTargets() { std::abort(); }
void* AllocateAlignedBytes(unsigned long, void* (*)(void*, unsigned long), void*) { std::abort(); }
}  // namespace hwy
CPP
echo 'HWY_0 { global: *; };' >"$work/shim/hwy.map"
g++ -shared -fPIC -O2 -Wl,--version-script="$work/shim/hwy.map" -Wl,-soname,libhwy.so.1 \
  "$work/shim/hwy.cpp" -o "$work/shim/libhwy.so.1"

frames=431   # 431 x 1,024 samples: 10.0 s at 44,100 Hz, of which the first two give no output
"$build/tools/cookharness/cookstreamgen" "$work/joint.rm" joint 1024 "$frames" 1
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.6f", f * 1024 / 44100 }')

count() {  # args: function pattern, harness options...
  local pattern=$1
  shift
  LD_LIBRARY_PATH="$work/shim" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" --toggle-collect="$pattern" \
    "$build/tools/cookharness/cookharness" "$@" "$work/joint.rm" "$work/out.wav" >/dev/null 2>&1
  awk '/^(summary|totals):/ {print $2; exit}' "$work/cg.out"
}
own=$(count '*DecodeOwn*')
ref=$(count '*CookHarnessDecodeReference*' -r)
awk -v o="$own" -v r="$ref" -v s="$seconds" 'BEGIN {
  printf "own fixed-point cook:  %14.0f instructions per second of audio\n", o / s
  printf "FFmpeg float cook:     %14.0f instructions per second of audio\n", r / s
  printf "ratio own / FFmpeg:    %.3f\n", o / r
}'
