#!/usr/bin/env bash
# Cost of the own fixed-point WMA path against FFmpeg's floating-point wmav2
# decoder on the same 128 kbit/s 44,100 Hz stereo file:
# - instructions per second of audio of the own path, counted with callgrind
#   over its decoding calls only (ASF reading and file writing not counted);
# - the same for FFmpeg's decoder where valgrind can run it (on hosts whose
#   FFmpeg pulls in libraries valgrind cannot execute, it is reported as
#   unavailable);
# - the ratio of processor time spent decoding (best of five runs each), as
#   the harness measures it with -t.
# The harness is built here optimised, without sanitizers.
# Usage: tools/wmaharness/benchmark.sh [report file]   (default: stdout only)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
report=${1:-}
command -v valgrind >/dev/null || { echo "benchmark: valgrind is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$src"/audio/codecs/tables/GenerateCodecTables.py "$src"/audio/codecs/tables/wma.json \
  WmaTables "$work/gen/audio/codecs" WmaTables
sources=("$src"/tools/wmaharness/{wmaharness,AsfPacketReader}.cpp
         "$src"/audio/codecs/{HuffmanTable,FixedTrig,FixedFft,FixedMdct,WmaFixedTables,WmaFixedDecoder}.cpp
         "$work"/gen/audio/codecs/WmaTables.cpp)
g++ -std=c++17 -O2 -gdwarf-4 -I"$src" -I"$work/gen" "${sources[@]}" -o "$work/own"
g++ -std=c++17 -O2 -gdwarf-4 -DWMAHARNESS_WITH_FFMPEG=1 -I"$src" -I"$work/gen" "${sources[@]}" \
  $(pkg-config --cflags --libs libavcodec libavutil) -o "$work/both"
seconds=10
ffmpeg -nostdin -loglevel error -y -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*(220+300*t)*t)+0.1*sin(2*PI*5000*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.08*(random(1)-0.5):s=44100:d=$seconds" \
  -c:a wmav2 -b:a 128k "$work/in.wma"

count() {  # args: program, harness option, toggle patterns...; prints Ir or "unavailable"
  local program=$1 option=$2
  shift 2
  local toggles=()
  for t in "$@"; do toggles+=(--toggle-collect="$t"); done
  if valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "${toggles[@]}" \
      "$program" -q -r $option "$work/in.wma" "$work/out.raw" >/dev/null 2>"$work/vg.log"; then
    awk '/^(summary|totals):/ {print $2; exit}' "$work/cg.out"
  else
    echo unavailable
  fi
}
best_time() {  # args: harness options; prints the smallest decoding time of five runs
  for i in 1 2 3 4 5; do
    "$work/both" -q -t -r "$@" "$work/in.wma" "$work/out.raw" | awk '{print $2}'
  done | sort -g | head -1
}
own=$(count "$work/own" "" 'WmaFixedDecoder::DecodePacket*')
ref=$(count "$work/both" "-F" 'avcodec_send_packet' 'avcodec_receive_frame')
own_t=$(best_time)
ref_t=$(best_time -F)
{
  echo "# WMA decoding cost (x86-64 host, g++ -O2): own fixed-point path against FFmpeg's float wmav2"
  echo "# $(date -u +%Y-%m-%d) ${seconds} s of 128 kbit/s 44,100 Hz stereo"
  awk -v o="$own" -v r="$ref" -v s="$seconds" -v ot="$own_t" -v rt="$ref_t" 'BEGIN {
    printf "%-44s %14.0f\n", "own path, instructions per second of audio", o / s
    if (r == "unavailable")
      printf "%-44s %14s\n", "FFmpeg, instructions per second of audio", "unavailable"
    else {
      printf "%-44s %14.0f\n", "FFmpeg, instructions per second of audio", r / s
      printf "%-44s %14.2f\n", "instruction ratio (goal: at most 1.0)", o / r
    }
    printf "%-44s %14.4f\n", "own path, decoding time (s)", ot
    printf "%-44s %14.4f\n", "FFmpeg, decoding time (s)", rt
    printf "%-44s %14.2f\n", "time ratio own / FFmpeg", ot / rt }'
} | if [ -n "$report" ]; then tee "$report"; else cat; fi
