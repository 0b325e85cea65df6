#!/usr/bin/env bash
# Benchmark (not a test): the own fixed-point WMA v2 path against FFmpeg's
# float wmav2 decoder on the same generated 10-second 128 kbit/s 44,100 Hz
# stereo file, counted with callgrind in this run over the decoder calls only
# on both sides: WmaFixedDecoder::DecodePacket, and FFmpeg's
# avcodec_send_packet and avcodec_receive_frame (ASF reading and file
# writing are not counted). Prints instructions per second of audio of each
# and, on its last line, the ratio own / FFmpeg against the goal (at most 1.5).
#
#   bench/wma-decode.sh
#
# Builds the harness in build/bench (Release, no sanitizers; another folder
# with BRISVAL_BENCH_BUILD=...) when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/callgrind-common.sh"
bench_start wma-decode wmaharness

seconds=10
ffmpeg -nostdin -loglevel error -y -f lavfi \
  -i "aevalsrc=0.3*sin(2*PI*(220+300*t)*t)+0.1*sin(2*PI*5000*t)+0.05*(random(0)-0.5)|0.3*sin(2*PI*660*t)+0.08*(random(1)-0.5):s=44100:d=$seconds" \
  -c:a wmav2 -b:a 128k "$work/in.wma"

count() {  # args: harness option ("" or -F), function patterns...
  local option=$1
  shift
  local toggles=()
  for t in "$@"; do toggles+=(--toggle-collect="$t"); done
  callgrind_count "${toggles[@]}" "$build/tools/wmaharness/wmaharness" -q -r $option "$work/in.wma" \
    "$work/out.raw"
}
own=$(count "" 'WmaFixedDecoder::DecodePacket*')
ref=$(count -F 'avcodec_send_packet' 'avcodec_receive_frame')
awk -v o="$own" -v r="$ref" -v s="$seconds" 'BEGIN {
  printf "own fixed-point WMA v2:  %14.0f instructions per second of audio\n", o / s
  printf "FFmpeg float wmav2:      %14.0f instructions per second of audio\n", r / s
  printf "WMA v2 decoder, own / FFmpeg: %.2f (goal: at most 1.5)\n", o / r
}'
