#!/usr/bin/env bash
# The own WMA path on the appliance's processor: wmaharness cross-built for
# ARMv5TE (soft float, static) and run under qemu-arm must write exactly the
# bytes of the host build, for generated WMA files of both versions; and the
# objects that decode each block must call no soft-float helper (floating
# point is used only when the tables are built).
# Usage: wmaharness-target.sh <source dir> <host wmaharness>
# Exits 77 (skipped) when the cross compiler, qemu-arm or ffmpeg is missing.
set -euo pipefail
src=$1
host=$2
cxx=arm-linux-gnueabi-g++
nm=arm-linux-gnueabi-nm
for tool in "$cxx" "$nm" qemu-arm ffmpeg python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "wmaharness-target: $tool missing: skipped"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$src"/audio/codecs/tables/GenerateCodecTables.py "$src"/audio/codecs/tables/wma.json \
  WmaTables "$work/gen/audio/codecs" WmaTables
flags=(-std=c++17 -O2 -Wall -Wextra -march=armv5te -mfloat-abi=soft -I"$src" -I"$work/gen")
objs=()
for f in "$src"/audio/codecs/{HuffmanTable,FixedTrig,SplitTwiddles,FixedFft,FixedMdct,WmaFixedTables,WmaFixedDecoder}.cpp \
         "$work"/gen/audio/codecs/WmaTables.cpp \
         "$src"/tools/wmaharness/{wmaharness,AsfPacketReader}.cpp; do
  o="$work/$(basename "${f%.cpp}").o"
  "$cxx" "${flags[@]}" -c "$f" -o "$o"
  objs+=("$o")
done
"$cxx" -static "${objs[@]}" -o "$work/wmaharness-arm"

status=0
# Per block: the decoder, the transforms and the code tables.
for o in WmaFixedDecoder FixedMdct FixedFft SplitTwiddles HuffmanTable; do
  if "$nm" "$work/$o.o" | grep -E '__aeabi_[fd]|__(add|sub|mul|div)[sd]f3|__float|__fix' ; then
    echo "wmaharness-target: $o.o uses soft-float helpers"
    status=1
  fi
done

# Streams of both versions, mono and stereo, with and without noise coding.
for case_ in "wmav1 1 22050 32k" "wmav1 2 44100 128k" "wmav2 2 44100 32k" "wmav2 1 32000 64k" \
            "wmav2 2 44100 192k"; do
  read -r codec ch rate kbit <<<"$case_"
  in="$work/$codec-$ch-$rate-$kbit.wma"
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "aevalsrc=0.3*sin(2*PI*(220+500*t)*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*3000*t)+0.1*(random(1)-0.5):s=$rate:d=2" \
    -ac "$ch" -c:a "$codec" -b:a "$kbit" "$in"
  "$host" -q -r "$in" "$work/host.raw"
  qemu-arm "$work/wmaharness-arm" -q -r "$in" "$work/arm.raw"
  if ! cmp -s "$work/host.raw" "$work/arm.raw"; then
    echo "wmaharness-target: $case_ differs on the target"
    status=1
  fi
  if [ ! -s "$work/host.raw" ]; then
    echo "wmaharness-target: $case_ decoded to nothing"
    status=1
  fi
done
[ $status -eq 0 ] && echo "wmaharness-target: host and ARMv5TE outputs are identical"
exit $status
