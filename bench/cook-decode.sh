#!/usr/bin/env bash
# Benchmark (not a test): the own fixed-point cook decoder against FFmpeg's
# float cook decoder on the same generated 44,100 Hz joint-stereo stream of
# 1,024 samples per channel (about 10 s), counted with callgrind in this run
# over the decoder calls only on both sides: CookFixedDecoder::Decode, and
# FFmpeg's avcodec_send_packet and avcodec_receive_frame (file reading, the
# harness's sample conversion and WAV writing are not counted). Prints
# instructions per second of audio of each and, on its last line, the ratio
# own / FFmpeg against the goal (at most 1.5).
#
#   bench/cook-decode.sh
#
# Builds the harness in build/bench (Release, no sanitizers; another folder
# with BRISVAL_BENCH_BUILD=...) when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/callgrind-common.sh"
bench_start cook-decode cookharness cookstreamgen

frames=431   # 431 x 1,024 samples: 10.0 s at 44,100 Hz, of which the first two give no output
"$build/tools/cookharness/cookstreamgen" "$work/joint.rm" joint 1024 "$frames" 1
seconds=$(awk -v f="$frames" 'BEGIN { printf "%.6f", f * 1024 / 44100 }')

count() {  # args: harness option ("" or -r), function patterns...
  local option=$1
  shift
  local toggles=()
  for t in "$@"; do toggles+=(--toggle-collect="$t"); done
  callgrind_count "${toggles[@]}" "$build/tools/cookharness/cookharness" $option "$work/joint.rm" \
    "$work/out.wav"
}
own=$(count "" 'CookFixedDecoder::Decode(*')
ref=$(count -r 'avcodec_send_packet' 'avcodec_receive_frame')
awk -v o="$own" -v r="$ref" -v s="$seconds" 'BEGIN {
  printf "own fixed-point cook:  %14.0f instructions per second of audio\n", o / s
  printf "FFmpeg float cook:     %14.0f instructions per second of audio\n", r / s
  printf "cook decoder, own / FFmpeg: %.2f (goal: at most 1.5)\n", o / r
}'
