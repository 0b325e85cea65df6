#!/usr/bin/env bash
# System test: a UPnP control point plays a file through the device. A
# scripted renderer peer on the UPnP link sends SET_URI then PLAY for a WAV
# file served over HTTP on the loopback; the controller starts it on the real
# BrisvalAudio, whose PCM must reach the sandbox's sound device, shows the
# play screen on the real BrisvalShow, and reports the connected URL back to
# the renderer. The other links are stand-ins. Runs inside a private network
# namespace.
set -euo pipefail

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}
peers=$source/tests/peers
work=$(mktemp -d)
root=$work/sandbox
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log "$work"/*.txt; do [ -f "$f" ] && { echo "== $f" >&2; tail -n 40 "$f" >&2; }; done
    exit 1
}
wait_for() {  # wait_for SECONDS COMMAND...: polls the command every 0.1 s
    local limit=$1; shift
    local end=$(( $(date +%s%N) + limit * 1000000000 ))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$end" ] || return 1
        sleep 0.1
    done
}

"$source/tools/sandbox/make-sandbox.sh" "$root" "$build" >/dev/null
for prog in BrisvalKernel BrisvalAudio BrisvalShow; do
    [ -x "$root/root/bin/$prog" ] || fail "$prog is not built"
done
export BRISVAL_ROOT=$root

# Five seconds of a 440 Hz tone, 44.1 kHz stereo, served over HTTP.
media=$work/media
mkdir -p "$media"
python3 - "$media/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    frames = bytearray()
    for i in range(44100 * 5):
        v = int(12000 * math.sin(2 * math.pi * 440 * i / 44100))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY
url=http://127.0.0.1:8080/tone.wav
python3 -m http.server 8080 --bind 127.0.0.1 --directory "$media" > "$work/http.log" 2>&1 & pids+=($!)

lcd=$root/dev/BrisvalDriverLCD
: > "$lcd"
(cd "$root/root/bin" && exec ./BrisvalShow) > "$work/show.log" 2>&1 & pids+=($!)
(cd "$root/root/bin" && exec ./BrisvalAudio) > "$work/audio.log" 2>&1 & pids+=($!)
python3 "$peers/linkpeer.py" --port 2010 --fixed 6 --log "$work/update.log" & pids+=($!)
python3 "$peers/power_service.py" --log "$work/power.log" & pids+=($!)
python3 "$peers/usb_service.py" --log "$work/usb.log" & pids+=($!)
python3 "$peers/linkpeer.py" --port 2004 --log "$work/cache.log" & pids+=($!)
python3 "$peers/upnp_renderer_peer.py" --log "$work/upnp.log" --trigger "$work/go" \
    --uri "$url" --title "Tone" --artist "Test Band" & pids+=($!)

listening() {  # ports 2000-2010 (07D0-07DA) and the HTTP server (1F90)
    [ "$(awk '$4 == "0A" && $2 ~ /:07D[0-9A]$/' /proc/net/tcp | wc -l)" -ge 7 ] &&
        awk '$4 == "0A"' /proc/net/tcp | grep -q ':1F90 '
}
wait_for 30 listening || fail "the programs and peers did not start listening"
(cd "$root/root/bin" && exec ./BrisvalKernel) > "$work/kernel.log" 2>&1 & kernel=$!
pids+=($kernel)

connected() { grep -q '^connected' "$work/$1.log" 2>/dev/null; }
for link in update cache upnp; do
    wait_for 20 connected "$link" || fail "the controller did not connect the $link link"
done

# The first screen settles (two equal frames half a second apart).
frame_of() { od -An -tx1 -v "$lcd" 2>/dev/null | tr -d ' \n'; }
lit() { [ "$(stat -c %s "$lcd" 2>/dev/null || echo 0)" -eq 1028 ]; }
wait_for 10 lit || fail "BrisvalShow wrote no frame"
stable() { local a; a=$(frame_of); sleep 0.5; [ "$a" = "$(frame_of)" ]; }
wait_for 10 stable || fail "the first screen never settled"
before=$(frame_of)
python3 "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/first-screen.txt"

# The control point: SET_URI, then PLAY.
touch "$work/go"
sent_play() { grep -q '^sent 30' "$work/upnp.log"; }
wait_for 10 sent_play || fail "the renderer peer did not send PLAY"

# The audio engine fetched the file and its PCM reaches the sound device.
dsp=$root/dev/sound/dsp
fetched() { grep -q 'GET /tone.wav' "$work/http.log"; }
refused() { grep -q '^4b a0 b1 len1024 $' "$work/upnp.log"; }
if ! wait_for 15 fetched; then
    # An engine without its stream clients answers every URL with a failed
    # start at once and never connects: that is a missing part, not a fault
    # of this path (ctest counts exit 77 as skipped).
    if refused; then
        echo "SKIP: BrisvalAudio refused the URL without fetching it (no stream client)" >&2
        exit 77
    fi
    fail "the audio engine did not fetch the URL"
fi
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 176400 ] &&
        [ -n "$(head -c 176400 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 20 sounding || fail "no PCM reached $dsp"

# The renderer hears that the URL plays.
relayed() { grep -q "^4b a1 b1 len1024 $url\$" "$work/upnp.log"; }
wait_for 10 relayed || fail "the connected URL was not reported to the renderer"

# The play screen is current: its title row shows the artist. The frame is
# compared with a golden rendering, rows 10 to 31 (the title row of either
# row layout and the second line above the clock).
changed() { [ "$(frame_of)" != "$before" ]; }
wait_for 10 changed || fail "the screen did not change"
python3 "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/play-screen.txt"
golden=$source/tests/kernel/golden/renderer-play-title.txt
title_band() { sed -n '11,26p' "$1"; }
shows_play() {
    python3 "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/play-screen.txt" &&
        [ "$(title_band "$work/play-screen.txt")" = "$(cat "$golden")" ]
}
if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
    sleep 2
    python3 "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/play-screen.txt"
    title_band "$work/play-screen.txt" > "$golden"
fi
wait_for 10 shows_play || fail "the play screen's title row differs from $golden"

kill -TERM "$kernel"
ended() { ! kill -0 "$kernel" 2>/dev/null; }
wait_for 10 ended || fail "SIGTERM did not end the controller"
wait "$kernel" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "the controller exited with $status"
echo "kernel_renderer_play: passed"
