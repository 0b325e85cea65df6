#!/usr/bin/env bash
# System test: a UPnP control point plays a file through the device. A
# scripted renderer peer on the UPnP link sends SET_URI then PLAY for a WAV
# file served over HTTP on the loopback; the controller starts it on the real
# BrisvalAudio, whose PCM must reach the sandbox's sound device, shows the
# play screen on the real BrisvalShow, and reports the connected URL back to
# the renderer. The other links are stand-ins. Runs inside a private network
# namespace.
set -euo pipefail

. "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow

# Five seconds of a 440 Hz tone, 44.1 kHz stereo, served over HTTP.
media=$work/media
mkdir -p "$media"
"$python" - "$media/tone.wav" <<'PY'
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
"$python" -m http.server 8080 --bind 127.0.0.1 --directory "$media" > "$work/http.log" 2>&1 & pids+=($!)

ks_run show BrisvalShow
ks_run audio BrisvalAudio
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_peer cache linkpeer.py --port 2004
ks_peer upnp upnp_renderer_peer.py --trigger "$work/go" --uri "$url" --title "Tone" --artist "Test Band"

ks_wait_listening 7
http_listening() { awk '$4 == "0A"' /proc/net/tcp | grep -q ':1F90 '; }
wait_for 180 http_listening || fail "the HTTP server did not start listening"
ks_start_kernel
ks_wait_connected update cache upnp

# The first screen settles (two equal frames half a second apart).
ks_lcd_settled
before=$(frame_of)
ks_lcd_ascii "$work/first-screen.txt"

# The control point: SET_URI, then PLAY.
touch "$work/go"
sent_play() { grep -q '^sent 30' "$work/upnp.log"; }
wait_for 120 sent_play || fail "the renderer peer did not send PLAY"

# The audio engine fetched the file and its PCM reaches the sound device.
fetched() { grep -q 'GET /tone.wav' "$work/http.log"; }
refused() { grep -q '^4b a0 b1 len1024 $' "$work/upnp.log"; }
if ! wait_for 120 fetched; then
    refused && fail "the audio engine refused the URL without fetching it"
    fail "the audio engine did not fetch the URL"
fi
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 176400 ] &&
        [ -n "$(head -c 176400 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 120 sounding || fail "no PCM reached $dsp"

# The renderer hears that the URL plays.
relayed() { grep -q "^4b a1 b1 len1024 $url\$" "$work/upnp.log"; }
wait_for 120 relayed || fail "the connected URL was not reported to the renderer"

# The play screen is current: its title row shows the artist. The frame is
# compared with a golden rendering, rows 10 to 31 (the title row of either
# row layout and the second line above the clock). The sandbox's device is
# not paced, so the five seconds of tone are played within a moment and the
# screen settles on the renderer item's end: no position clock (row layout
# 2), the artist in the title row, the stop icon.
changed() { [ "$(frame_of)" != "$before" ]; }
wait_for 120 changed || fail "the screen did not change"
"$python" "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/play-screen.txt"
golden=$source/tests/kernel/golden/renderer-play-title.txt
title_band() { sed -n '11,26p' "$1"; }
shows_play() {
    "$python" "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/play-screen.txt" &&
        [ "$(title_band "$work/play-screen.txt")" = "$(cat "$golden")" ]
}
if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
    sleep 2
    "$python" "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/play-screen.txt"
    title_band "$work/play-screen.txt" > "$golden"
fi
wait_for 120 shows_play || fail "the play screen's title row differs from $golden"

ks_stop_kernel
echo "kernel_renderer_play: passed"
