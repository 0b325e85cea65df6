#!/usr/bin/env bash
# The own cook decoder on the appliance's processor: cookharness cross-built
# for ARMv5TE (soft float, static, raw frames only: FFmpeg is not
# cross-built) and run under qemu-arm must write exactly the bytes of the
# host build, for generated streams of every kind and frame size; and the
# decoder's objects must call no soft-float helper.
# Usage: cookharness-target.sh <source dir> <host cookharness> <cookstreamgen>
# Exits 77 (skipped) when the cross compiler or qemu-arm is missing.
set -euo pipefail
src=$1
host=$2
gen=$3
cxx=arm-linux-gnueabi-g++
nm=arm-linux-gnueabi-nm
for tool in "$cxx" "$nm" qemu-arm python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "cookharness-target: $tool missing: skipped"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

gendir="$work/gen/audio/codecs"
python3 "$src"/audio/codecs/tables/GenerateCodecTables.py "$src"/audio/codecs/tables/cook.json \
  CookTables "$gendir" CookTables
python3 "$src"/audio/codecs/tables/DeriveCookFixedTables.py "$src"/audio/codecs/tables/cook.json \
  "$work/cook_fixed.json"
python3 "$src"/audio/codecs/tables/GenerateCodecTables.py "$work/cook_fixed.json" \
  CookFixedTables "$gendir" CookFixedTables
# FFmpeg's log header only declares av_log; the stand-ins define it.
flags=(-std=c++17 -O2 -Wall -Wextra -march=armv5te -mfloat-abi=soft -I"$src" -I"$work/gen"
       -idirafter /usr/include/x86_64-linux-gnu)
objs=()
for f in "$src"/audio/codecs/{HuffmanTable,MT19937,CookFixedTransform,CookFixedDecoder}.cpp \
         "$gendir"/CookTables.cpp "$gendir"/CookFixedTables.cpp \
         "$src"/tools/cookharness/cookharness.cpp "$src"/tests/audio_codecs/CookHarnessArmStubs.cpp; do
  o="$work/$(basename "${f%.cpp}").o"
  "$cxx" "${flags[@]}" -c "$f" -o "$o"
  objs+=("$o")
done
"$cxx" -static "${objs[@]}" -o "$work/cookharness-arm"

status=0
for o in CookFixedDecoder CookFixedTransform MT19937 HuffmanTable; do
  if "$nm" "$work/$o.o" | grep -E '__aeabi_[fd]|__(add|sub|mul|div)[sd]f3|__float|__fix' ; then
    echo "cookharness-target: $o.o uses soft-float helpers"
    status=1
  fi
done

for case_ in "mono 256" "mono 1024" "stereo 512" "joint 256" "joint 512" "joint 1024"; do
  read -r kind spc <<<"$case_"
  in="$work/$kind-$spc.raw"
  read -r -a params <<<"$("$gen" "$in" "$kind" "$spc" 40 7)"
  "$host" -raw "${params[@]}" "$in" "$work/host.wav" >/dev/null
  qemu-arm "$work/cookharness-arm" -raw "${params[@]}" "$in" "$work/arm.wav" >/dev/null
  if ! cmp -s "$work/host.wav" "$work/arm.wav"; then
    echo "cookharness-target: $case_ differs on the target"
    status=1
  fi
  if [ "$(stat -c %s "$work/host.wav")" -le 44 ]; then
    echo "cookharness-target: $case_ decoded to nothing"
    status=1
  fi
done
[ $status -eq 0 ] && echo "cookharness-target: host and ARMv5TE outputs are identical"
exit $status
