#!/usr/bin/env bash
# Benchmark (not a test): the audio engine's decoding session with its
# effects chain against the ffmpeg command, on the same generated 60-second
# 128 kbit/s 44,100 Hz stereo MP3, counted with callgrind in this run over
# the whole process on both sides (start-up included): AudioDecode writing
# to the sandbox's sound device, and `ffmpeg -c:a mp3 -i song.mp3 -f s16le
# -y /dev/null` (FFmpeg's fixed-point MP3 decoder, which the engine uses,
# chosen by name: FFmpeg's default for MP3 is its floating-point one). Prints the instructions of each and, on its last line, the
# ratios session / ffmpeg at the default preset and at preset 5 against the
# goals (at most 1.0 and 1.25). The session without its effects is counted
# too: the decoding alone is the floor of the first two.
#
#   bench/session-mp3.sh
#
# Builds the harness in build/bench (Release, no sanitizers; another folder
# with BRISVAL_BENCH_BUILD=...) when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/callgrind-common.sh"
bench_start session-mp3 AudioDecode
# The work folder is the engine's sandbox too.
root=$work
mkdir -p "$root/dev/sound" "$root/var"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "sine=frequency=440:duration=60" \
       -f lavfi -i "anoisesrc=duration=60:amplitude=0.1" -filter_complex "[0][1]amerge=inputs=2" \
       -ar 44100 -c:a libmp3lame -b:a 128k "$root/song.mp3"

count() {  # args: command...; prints the instructions of the whole process
  BRISVAL_ROOT="$root" callgrind_count "$@"
}
session=$(count "$build/tools/AudioDecode/AudioDecode" /song.mp3)
bare=$(count "$build/tools/AudioDecode/AudioDecode" -n /song.mp3)
preset5=$(count "$build/tools/AudioDecode/AudioDecode" -p 5 /song.mp3)
reference=$(count ffmpeg -nostdin -c:a mp3 -i "$root/song.mp3" -f s16le -y /dev/null)
awk -v s="$session" -v p="$preset5" -v r="$reference" -v b="$bare" 'BEGIN {
  printf "session without effects:              %14.0f instructions (ratio %.2f)\n", b, b / r
  printf "session with effects, default preset: %14.0f instructions\n", s
  printf "session with effects, preset 5:       %14.0f instructions\n", p
  printf "ffmpeg -c:a mp3 -i song.mp3 -f s16le: %14.0f instructions\n", r
  printf "60 s MP3 session / ffmpeg: %.2f at the default preset (goal: at most 1.0), %.2f at preset 5 (goal: at most 1.25)\n", s / r, p / r
}'
