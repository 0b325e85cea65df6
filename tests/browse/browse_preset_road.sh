#!/usr/bin/env bash
# System test: the road of one request. Preset key 1 is written to the
# keypad FIFO; the controller asks the real BrisvalCache for the preset list
# and then the preset's station, which the cache fetches from the stand-in
# radio service; the station's stream description goes to the real
# BrisvalAudio, which fetches the stream from a local HTTP server and writes
# its PCM to the sandbox's sound device; once the engine reports the start
# the play screen takes over and the real BrisvalShow shows the station's
# title on the LCD. Update, power, USB and UPnP links are stand-ins. Runs
# inside a private network namespace.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow BrisvalCache

# The station: five seconds of a 440 Hz tone, 44.1 kHz stereo, over HTTP.
media=$work/media
mkdir -p "$media"
"$python" - "$media/jazz.wav" <<'PY'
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
"$python" -m http.server 8090 --bind 127.0.0.1 --directory "$media" > "$work/http.log" 2>&1 &
pids+=($!)

# The service's documents: the shared fixtures, and preset 1's station
# (menu 501) whose stream is the local one.
fixtures=$work/fixtures
cp -r "$peers/fixtures" "$fixtures"
cat > "$fixtures/menu-501.xml" <<'XML'
<Brisval Version="1.5.0"><Menu MenuID="501" Title="Jazz Radio" IconID="2" BackMenuID="10" IsCachable="1"><Asset Type="1" PlayMode="0" AuthProfile="0"><AudioStream><StreamType>1</StreamType><Access>0</Access><Format>MP3</Format><StreamURLs><StreamURL>http://127.0.0.1:8090/jazz.wav</StreamURL></StreamURLs></AudioStream></Asset></Menu></Brisval>
XML
ks_radio_road "$fixtures"
ks_lcd_settled
ks_lcd_ascii "$work/top-menu.txt"

# Preset key 1, short press.
ks_key 1 1
wait_for 120 ks_served Presets || fail "the preset list was not fetched from the service"
station() { grep '"request": "Menu"' "$work/service.log" | grep -q '"WMenuID": "501"'; }
wait_for 120 station || fail "preset 1's station was not fetched from the service"
grep '"request": "Presets"' "$work/service.log" | grep -q '"password_ok": true' ||
    fail "the preset request was not signed with the device's token"

# The station plays: the engine fetches the stream and PCM reaches the dsp.
fetched() { grep -q 'GET /jazz.wav' "$work/http.log"; }
wait_for 120 fetched || fail "BrisvalAudio did not fetch the station's HTTP stream"
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 176400 ] &&
        [ -n "$(head -c 176400 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 120 sounding || fail "no PCM reached $dsp"

# The play screen shows the station's title: its title row against the
# golden rendering (BRISVAL_UPDATE_GOLDEN=1 writes it).
golden=$source/tests/browse/golden/station-title.txt
title_band() { sed -n '19,28p' "$1"; }
if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
    ks_lcd_ascii "$work/play-screen.txt"
    mkdir -p "$(dirname "$golden")"
    title_band "$work/play-screen.txt" > "$golden"
fi
shows_title() {
    ks_lcd_ascii "$work/play-screen.txt" && [ "$(title_band "$work/play-screen.txt")" = "$(cat "$golden")" ]
}
wait_for 120 shows_title || fail "the LCD does not show the station's title ($golden)"

ks_stop_kernel
echo "browse_preset_road: passed"
