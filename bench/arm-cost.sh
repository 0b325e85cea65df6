#!/usr/bin/env bash
# Benchmark (not a test): what the effects chain and the own decoders cost on
# the appliance's processor. The harnesses are cross-built for ARMv5TE
# (-O2 -march=armv5te -mfloat-abi=soft, static, as the target tests build
# them) and run under qemu-arm with a small TCG plugin built here
# (bench/arm-insn-count.c) that counts the instructions executed in each
# function. Only the functions of the stage's or codec's own objects count
# (not the harness, not the C library), so a figure is what that code costs:
#   effects chain (tone filter, 3-band equaliser, compressor): instructions
#     per stereo frame, 2 s of generated stereo at 44,100 Hz, default preset;
#   WMA v2 128 kbit/s: M instructions per second of audio, a generated
#     10-second 44,100 Hz stereo file (as bench/wma-decode.sh makes it);
#   cook joint stereo, 1,024 samples per channel: M instructions per second
#     of audio, a generated 10-second stream (as bench/cook-decode.sh).
# Each figure is printed with its goal and the functions that cost most.
# Exits 1 when a tool is missing or nothing was measured.
#
#   bench/arm-cost.sh [effects] [wma] [cook]     (default: all three)
#
# Builds the host tools that generate the inputs in build/bench (Release, no
# sanitizers; another folder with BRISVAL_BENCH_BUILD=...) when needed.
set -euo pipefail
wanted=" ${*:-effects wma cook} "
for a in $wanted; do
  case $a in effects | wma | cook) ;; *) echo "usage: bench/arm-cost.sh [effects] [wma] [cook]" >&2; exit 2 ;; esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BRISVAL_BENCH_BUILD:-$here/build/bench}
cxx=arm-linux-gnueabi-g++
nm=arm-linux-gnueabi-nm
for tool in "$cxx" "$nm" qemu-arm gcc ffmpeg c++filt; do
  command -v "$tool" >/dev/null || { echo "arm-cost: $tool is missing: measured nothing" >&2; exit 1; }
done
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISVAL_TESTS=OFF >/dev/null
cmake --build "$build" --target cookstreamgen >/dev/null
work=$(mktemp -d /tmp/brisval-arm-cost-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

gcc -O2 -shared -fPIC -Wall -Wextra "$here/bench/arm-insn-count.c" -o "$work/arm-insn-count.so"

# The codec tables as the host build generated them (cookstreamgen needs them).
tables="$build/audio/codecs/generated"
flags=(-std=c++17 -O2 -Wall -Wextra -march=armv5te -mfloat-abi=soft -I"$here" -I"$tables")
gen="$tables/audio/codecs"

# build NAME "OWN SOURCES..." "HARNESS SOURCES..." [EXTRA FLAG...]: compiles
# each source to its object in $work/NAME, links $work/NAME/prog and lists in
# $work/NAME/own the mangled names of the functions the own objects define.
build() {
  local name=$1 own=$2 rest=$3
  shift 3
  mkdir -p "$work/$name"
  local objs=() f o
  : >"$work/$name/own"
  for f in $own $rest; do
    o="$work/$name/$(basename "${f%.cpp}").o"
    "$cxx" "${flags[@]}" "$@" -c "$f" -o "$o"
    objs+=("$o")
  done
  for f in $own; do
    "$nm" --defined-only "$work/$name/$(basename "${f%.cpp}").o" |
      awk '$2 ~ /^[tTwW]$/ {print $3}' >>"$work/$name/own"
  done
  "$cxx" -static "${objs[@]}" -o "$work/$name/prog"
}

# count NAME ARGS...: runs $work/NAME/prog under the plugin and writes
# $work/NAME/costs: "COUNT OWN NAME" per function that ran (OWN 1 for the
# own objects' functions), costliest first.
count() {
  local name=$1
  shift
  local dir="$work/$name"
  # The functions of the program, sorted, without aliases or overlaps.
  "$nm" -S --defined-only --radix=d "$dir/prog" | awk '$3 ~ /^[tTwW]$/ && NF == 4' | sort -k1,1n |
    awk '{ start = $1 + 0; size = $2 + 0
           if (size == 0 || start < end) next
           end = start + size; print start, size, $4 }' >"$dir/functions"
  awk '{print $1, $2}' "$dir/functions" >"$dir/ranges"
  if ! qemu-arm -plugin "$work/arm-insn-count.so,ranges=$dir/ranges,out=$dir/counts" "$dir/prog" \
    "$@" >/dev/null || [ ! -s "$dir/counts" ]; then
    echo "arm-cost: $name did not run under qemu-arm with the counting plugin: measured nothing" >&2
    exit 1
  fi
  awk -v own="$dir/own" -v functions="$dir/functions" '
    BEGIN { while ((getline line < own) > 0) mine[line] = 1
            n = 0; while ((getline line < functions) > 0) { split(line, f, " "); name[n++] = f[3] } }
    $1 == -1 { print $2, 0, "(outside every function)"; next }
    { print $2, (name[$1] in mine) ? 1 : 0, name[$1] }' "$dir/counts" | sort -k1,1nr >"$dir/costs"
}

# own NAME: the instructions of the own functions.
own() { awk '$2 == 1 {s += $1} END {printf "%.0f", s}' "$work/$1/costs"; }

# top NAME: the costliest own functions, share of the own total.
top() {
  awk -v total="$(own "$1")" '$2 == 1 && shown < 6 {
        shown++; printf "    %5.1f %%  %s\n", 100 * $1 / total, $3 }' "$work/$1/costs" |
    c++filt | cut -c1-110
}

status=0
figure() {  # args: label, value, goal, unit, name
  if [ "$(own "$5")" = 0 ]; then
    echo "$1: measured nothing"
    status=1
    return
  fi
  awk -v l="$1" -v v="$2" -v g="$3" -v u="$4" 'BEGIN {
    printf "%s: %.1f %s (goal: at most %s)%s\n", l, v, u, g, v <= g ? "" : "  ABOVE THE GOAL" }'
  top "$5"
}

# The effects chain.
if [[ $wanted == *" effects "* ]]; then
build eq "$(echo "$here"/audio/dsp/*.cpp)" "$here/tools/eqharness/eqharness.cpp"
# Two tones on the left, a tone and noise on the right, at moderate levels.
ffmpeg -nostdin -loglevel error -y -f lavfi \
  -i "aevalsrc=(9000*sin(2*PI*110*t)+6000*sin(2*PI*2500*t))/32768|(12000*sin(2*PI*440*t)+4000*(random(0)-0.5))/32768:s=44100:d=2" \
  -f s16le -ac 2 "$work/pcm.raw"
frames=$(($(stat -c %s "$work/pcm.raw") / 4))
count eq "$work/pcm.raw" "$work/eq.raw"
fi

# WMA v2.
if [[ $wanted == *" wma "* ]]; then
build wma "$(echo "$here"/audio/codecs/{HuffmanTable,FixedTrig,SplitTwiddles,FixedFft,FixedMdct,WmaFixedTables,WmaFixedDecoder}.cpp "$gen"/WmaTables.cpp)" \
  "$(echo "$here"/tools/wmaharness/{wmaharness,AsfPacketReader}.cpp)"
wmaSeconds=10
ffmpeg -nostdin -loglevel error -y -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*(220+300*t)*t)+0.1*sin(2*PI*5000*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.08*(random(1)-0.5):s=44100:d=$wmaSeconds" \
  -c:a wmav2 -b:a 128k "$work/in.wma"
count wma -q -r "$work/in.wma" "$work/wma.raw"
fi

# Cook, joint stereo. FFmpeg's log header only declares av_log; the
# stand-ins define it.
if [[ $wanted == *" cook "* ]]; then
build cook "$(echo "$here"/audio/codecs/{HuffmanTable,MT19937,CookFixedTransform,CookFixedDecoder}.cpp "$gen"/CookTables.cpp "$gen"/CookFixedTables.cpp)" \
  "$(echo "$here"/tools/cookharness/cookharness.cpp "$here"/tests/audio_codecs/CookHarnessArmStubs.cpp)" \
  -idirafter /usr/include/x86_64-linux-gnu
cookFrames=431  # 10.0 s at 44,100 Hz
read -r -a params <<<"$("$build/tools/cookharness/cookstreamgen" "$work/cook.raw" joint 1024 "$cookFrames" 1)"
count cook -raw "${params[@]}" "$work/cook.raw" "$work/cook.wav"
cookSeconds=$(awk -v f="$cookFrames" 'BEGIN { printf "%.6f", f * 1024 / 44100 }')
fi

echo "Instructions on ARMv5TE (qemu-arm, counted per function; own code only):"
[[ $wanted == *" effects "* ]] && figure "effects chain, default preset, per stereo frame" \
  "$(awk -v c="$(own eq)" -v n="$frames" 'BEGIN { print c / n }')" 170 instructions eq
[[ $wanted == *" wma "* ]] && figure "WMA v2 128 kbit/s, per second of audio" \
  "$(awk -v c="$(own wma)" -v s="$wmaSeconds" 'BEGIN { print c / s / 1e6 }')" 14 "M instructions" wma
[[ $wanted == *" cook "* ]] && figure "cook joint stereo 1024, per second of audio" \
  "$(awk -v c="$(own cook)" -v s="$cookSeconds" 'BEGIN { print c / s / 1e6 }')" 18 "M instructions" cook
[ $status -eq 0 ] || echo "arm-cost: some figures measured nothing" >&2
exit $status
