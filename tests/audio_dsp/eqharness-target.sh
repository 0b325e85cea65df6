#!/usr/bin/env bash
# The effects chain on the appliance's processor: eqharness cross-built for
# ARMv5TE (soft float, static) and run under qemu-arm must write exactly the
# bytes of the host build, for every preset at several rates, and also
# where the samples are not word-aligned or a block has an odd number of
# frames (the target's C++ paths beside its assembly loops). The target's
# runs load tests/support/arm-align-check.c, which fails a run at any
# unaligned load or store, as the ARMv5TE cannot do them and qemu-arm can.
# Usage: eqharness-target.sh <source dir> <host eqharness>
# Exits 77 (skipped) when the cross compiler or qemu-arm is missing.
set -euo pipefail
src=$1
host=$2
cxx=arm-linux-gnueabi-g++
if ! command -v "$cxx" >/dev/null || ! command -v qemu-arm >/dev/null; then
  echo "eqharness-target: $cxx or qemu-arm missing: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cxx" -std=c++17 -O2 -Wall -Wextra -march=armv5te -mfloat-abi=soft -static -I"$src" \
  "$src"/tools/eqharness/eqharness.cpp "$src"/audio/dsp/*.cpp -o "$work/eqharness-arm"

# (Where qemu-arm takes no plugins the runs still compare their bytes.)
arm=(qemu-arm)
if gcc -O2 -shared -fPIC -Wall -Wextra "$src/tests/support/arm-align-check.c" \
     -o "$work/arm-align-check.so" &&
   qemu-arm -plugin "$work/arm-align-check.so" "$work/eqharness-arm" /dev/null /dev/null; then
  arm=(qemu-arm -plugin "$work/arm-align-check.so")
else
  echo "eqharness-target: qemu-arm takes no plugin: unaligned accesses are not checked"
fi

# Two seconds of loud, varied stereo material: tones, a sweep, noise and
# full-scale steps, so that wraps, limiting and saturation all happen.
python3 - "$work/in.raw" <<'PY'
import math, random, struct, sys
random.seed(7)
out = bytearray()
n = 2 * 44100
for i in range(n):
    t = i / 44100.0
    sweep = math.sin(2 * math.pi * (30 + 9000 * t / 2) * t)
    l = 14000 * math.sin(2 * math.pi * 97 * t) + 9000 * sweep + random.randint(-3000, 3000)
    r = 20000 * math.sin(2 * math.pi * 3100 * t) + random.randint(-8000, 8000)
    if (i // 4410) % 5 == 4:
        l, r = (32767, -32768) if (i // 20) % 2 else (-32768, 32767)
    clip = lambda v: max(-32768, min(32767, int(v)))
    out += struct.pack('<hh', clip(l), clip(r))
open(sys.argv[1], 'wb').write(out)
PY

status=0
# compare WHAT ARGS...: the host's and the target's output of the same
# command over the input must be the same bytes, and not the input's.
compare() {
  local what=$1
  shift
  "$host" "$@" "$work/in.raw" "$work/host.raw"
  if ! "${arm[@]}" "$work/eqharness-arm" "$@" "$work/in.raw" "$work/arm.raw"; then
    echo "eqharness-target: $what failed on the target"
    status=1
  elif ! cmp -s "$work/host.raw" "$work/arm.raw"; then
    echo "eqharness-target: $what differs on the target"
    status=1
  elif cmp -s "$work/in.raw" "$work/host.raw"; then
    echo "eqharness-target: $what changed nothing"
    status=1
  fi
}

# The engine's blocks: word-aligned, an even number of frames. On the
# target they take the stages' assembly loops.
for rate in 8000 11025 22050 44100 48000; do
  for preset in 0 1 2 3 4 5; do
    compare "preset $preset at $rate Hz" -p "$preset" -r "$rate"
  done
done

# The target's other paths (eqharness's usage tells which path each
# option reaches), at a rate with two equaliser bands and at one with three,
# each preset once: samples 2 bytes past a word boundary, and the filter
# sections alone over odd numbers of frames, aligned and not.
for run in "11025 0 2 4" "48000 1 3 5"; do
  set -- $run
  rate=$1
  shift
  for preset in "$@"; do
    compare "preset $preset at $rate Hz, samples not word-aligned" -u -p "$preset" -r "$rate"
  done
  compare "the sections at $rate Hz in blocks of 1,151 frames" -s sections -c 1151 -r "$rate"
  compare "the sections at $rate Hz in blocks of 1,151 frames, not word-aligned" \
    -s sections -c 1151 -u -r "$rate"
done
[ $status -eq 0 ] && echo "eqharness-target: host and ARMv5TE outputs are identical"
exit $status
