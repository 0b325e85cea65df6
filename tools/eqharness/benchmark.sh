#!/usr/bin/env bash
# Instruction counts of the effects chain per stereo frame, for each preset,
# counted with callgrind over the holder's two Run functions only (file
# reading and writing are not counted). The harness is built here without
# sanitizers, optimised as the device build is.
# Usage: tools/eqharness/benchmark.sh [report file]   (default: stdout only)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
report=${1:-}
command -v valgrind >/dev/null || { echo "benchmark: valgrind is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++17 -O2 -g -I"$src" "$src"/tools/eqharness/eqharness.cpp "$src"/audio/dsp/*.cpp \
  -o "$work/eqharness"
frames=88200
python3 - "$work/in.raw" "$frames" <<'PY'
import math, random, struct, sys
random.seed(3)
n = int(sys.argv[2])
out = bytearray()
for i in range(n):
    t = i / 44100.0
    l = 9000 * math.sin(2 * math.pi * 110 * t) + 6000 * math.sin(2 * math.pi * 2500 * t)
    r = 12000 * math.sin(2 * math.pi * 440 * t) + random.randint(-2000, 2000)
    out += struct.pack('<hh', int(l), int(r))
open(sys.argv[1], 'wb').write(out)
PY

count() {  # args: harness options; prints Ir inside the chain
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" \
    --toggle-collect='TBrisvalAudioEqualizer::Run*' \
    "$work/eqharness" "$@" "$work/in.raw" "$work/out.raw" 2>/dev/null >/dev/null
  awk '/^(summary|totals):/ {print $2; exit}' "$work/cg.out"
}

{
  echo "# Effects chain: instructions per stereo frame (x86-64 host, g++ -O2, callgrind)"
  echo "# $(date -u +%Y-%m-%d) $frames frames at 44,100 Hz, blocks of 1,152 frames"
  printf '%-8s %12s %12s %12s\n' preset chain equaliser tonefilter
  tone=$(count -s tone)
  for p in 0 1 2 3 4 5; do
    all=$(count -p "$p")
    eq=$(count -p "$p" -s eq)
    awk -v p="$p" -v a="$all" -v e="$eq" -v t="$tone" -v n="$frames" \
      'BEGIN { printf "%-8s %12.1f %12.1f %12.1f\n", p, a / n, e / n, t / n }'
  done
} | if [ -n "$report" ]; then tee "$report"; else cat; fi
