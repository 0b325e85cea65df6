#!/usr/bin/env bash
# Benchmark (not a test): the audio engine's decoding session against the
# ffmpeg tool on the same 60-second 128 kbit/s MP3, on this machine, in this
# run. Prints both times and the ratio (session time / ffmpeg time; below 1
# means the session is faster).
#
#   bench/audio-decode.sh [RUNS]        (default 5; the best run of each counts)
#
# Builds the harness in build/bench (Release, no sanitizers; another folder
# with BRISVAL_BENCH_BUILD=...) when needed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
build=${BRISVAL_BENCH_BUILD:-$here/build/bench}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISVAL_TESTS=OFF >/dev/null
cmake --build "$build" --target AudioDecode >/dev/null

root=$(mktemp -d /tmp/brisval-bench-XXXXXX)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/dev/sound" "$root/var"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "sine=frequency=440:duration=60" \
       -f lavfi -i "anoisesrc=duration=60:amplitude=0.1" -filter_complex "[0][1]amerge=inputs=2" \
       -ar 44100 -c:a libmp3lame -b:a 128k "$root/song.mp3"

best() { sort -n | head -n 1; }
time_of() {  # seconds of one run of the command; a failed run measured nothing
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "audio-decode: measured nothing: $* failed" >&2; exit 1; }
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
session=$(for _ in $(seq "$runs"); do
    time_of env BRISVAL_ROOT="$root" "$build/tools/AudioDecode/AudioDecode" /song.mp3
done | best)
decodeOnly=$(for _ in $(seq "$runs"); do
    time_of env BRISVAL_ROOT="$root" "$build/tools/AudioDecode/AudioDecode" -n /song.mp3
done | best)
reference=$(for _ in $(seq "$runs"); do
    time_of ffmpeg -nostdin -i "$root/song.mp3" -f s16le -y /dev/null
done | best)
fixed=$(for _ in $(seq "$runs"); do
    time_of ffmpeg -nostdin -c:a mp3 -i "$root/song.mp3" -f s16le -y /dev/null
done | best)
bytes=$(stat -c %s "$root/dev/sound/dsp" 2>/dev/null || echo 0)
[ "$bytes" -gt 0 ] || { echo "audio-decode: measured nothing: the session wrote no PCM" >&2; exit 1; }
printf 'PCM written by the session: %d bytes\n' "$bytes"
printf 'session with its effects chain, into the sandbox device: %.3f s\n' "$session"
printf 'session without the effect stages:                    %.3f s\n' "$decodeOnly"
printf 'ffmpeg -i song.mp3 -f s16le -y /dev/null:              %.3f s\n' "$reference"
printf 'ffmpeg -c:a mp3 (the fixed-point decoder the session uses): %.3f s\n' "$fixed"
awk -v s="$session" -v d="$decodeOnly" -v r="$reference" -v f="$fixed" \
    'BEGIN { printf "ratio session / ffmpeg: %.2f (without effects: %.2f; without effects against the fixed-point decoder: %.2f)\n", s / r, d / r, d / f }'
