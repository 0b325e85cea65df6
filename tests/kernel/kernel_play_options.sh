#!/usr/bin/env bash
# System test of the play screen's options from the keypad. Preset key 1
# plays a radio-service station (an MP3 over HTTP) through the real
# BrisvalCache and BrisvalAudio. The options' sleep entry is set from the
# keypad (15 minutes, yes); Right, Right, Down five times and Select choose
# and save the equaliser's fifth preset; preset key 2 plays a second
# station, and the PCM the engine writes to the sandbox's sound device must
# be the decoded stream run through the effects chain at that preset, as
# the chain's own harness computes it, where the first play was the flat
# preset's. Home then shows the clock screen with the sleep-timer
# indicator, which was not there before. Update, power, USB and UPnP links are stand-ins. Runs inside
# a private network namespace.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg missing" >&2; exit 77; }
eqharness=$build/tools/eqharness/eqharness
[ -x "$eqharness" ] || fail "eqharness is not built"

ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow BrisvalCache

# Keys as the keypad driver gives them (kind 1: a short press).
key_home=9 key_up=11 key_down=12 key_right=13 key_left=14 key_select=15
press() { ks_key "$1" 1; }

# The stations: three seconds of two tones, 44.1 kHz stereo MP3.
media=$work/media
mkdir -p "$media"
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=220:duration=3:sample_rate=44100" \
    -f lavfi -i "sine=frequency=3300:duration=3:sample_rate=44100" \
    -filter_complex "[0][1]amerge=inputs=2,volume=0.6" -ac 2 -c:a libmp3lame -b:a 128k \
    "$media/station.mp3"
"$python" -m http.server 8090 --bind 127.0.0.1 --directory "$media" > "$work/http.log" 2>&1 &
pids+=($!)

fixtures=$work/fixtures
cp -r "$peers/fixtures" "$fixtures"
cat > "$fixtures/menu-501.xml" <<'XML'
<Brisval Version="1.5.0"><Menu MenuID="501" Title="Jazz Radio" IconID="2" BackMenuID="10" IsCachable="1"><Asset Type="1" PlayMode="1" AuthProfile="0"><AudioStream><StreamType>1</StreamType><Access>0</Access><Format>MP3</Format><StreamURLs><StreamURL>http://127.0.0.1:8090/station.mp3</StreamURL></StreamURLs></AudioStream></Asset></Menu></Brisval>
XML
sed -e 's/MenuID="501" Title="Jazz Radio"/MenuID="502" Title="News 24"/' -e 's/station.mp3/station-2.mp3/' \
    "$fixtures/menu-501.xml" > "$fixtures/menu-502.xml"
cp "$media/station.mp3" "$media/station-2.mp3"
ks_radio_road "$fixtures"
ks_lcd_settled

# The clock screen before any sleep timer: its indicator corner is blank.
# The clock screen has the sleep-timer indicator in its left corner and
# nothing between it and the large clock (its colon blinks: that screen
# never settles).
blank() { [ -z "$(tr -d '.\n')" ]; }
corner() { sed -n '22,37p' "$1" | cut -c1-16; }
gap() { sed -n '22,37p' "$1" | cut -c17-28; }
ks_lcd_ascii "$work/top-menu.txt"
press $key_home
clock_without_indicator() {
    ks_lcd_ascii "$work/clock-before.txt" && ! cmp -s "$work/top-menu.txt" "$work/clock-before.txt" &&
        gap "$work/clock-before.txt" | blank
}
wait_for 120 clock_without_indicator || fail "Home did not show the clock screen"
corner "$work/clock-before.txt" | blank || fail "the clock screen shows an indicator before any sleep timer"

# Preset 1: the station plays to its end once (play mode 1: nothing follows).
press 1
# The sound device is opened once at start-up for its mixer, then once per
# sound (the rate set: the start-up sound first, then each play), and
# closed at each end.
played_to_end() {
    awk -v n="$1" '/^SNDCTL_DSP_SPEED/ { plays++ } /^close/ && plays == n + 1 { done = 1 }
                   END { exit !done }' "$root/var/sound.log" 2>/dev/null
}
wait_for 180 played_to_end 1 || fail "the station did not play to its end"
cp "$dsp" "$work/first-play.raw"
# The play screen is current (no list, no popup) when its title band shows
# the station's title as rendered once (BRISVAL_UPDATE_GOLDEN=1 writes the
# second station's).
title_band() { sed -n '19,28p' "$1"; }
jazz=$source/tests/browse/golden/station-title.txt
news=$source/tests/kernel/golden/news-24-title.txt
shows_title() {
    ks_lcd_ascii "$work/play-screen.txt" && [ "$(title_band "$work/play-screen.txt")" = "$(cat "$1")" ]
}
wait_for 120 shows_title "$jazz" || fail "the play screen did not come back after the preset list"

# The sleep timer from the options: the fourth entry of a station's list,
# set-up, 60 -> 45 -> 30 -> 15 minutes, confirmed with yes.
press $key_right
for _ in 1 2 3; do press $key_down; done
press $key_right   # the sleep menu
press $key_right   # set-up: the minutes input
for _ in 1 2 3; do press $key_down; done
press $key_select  # the yes/no list
press $key_select  # yes
wait_for 120 shows_title "$jazz" || fail "the play screen did not come back after the sleep set-up"

# Options (Right), the equaliser entry (the first of a station's), preset 5
# (five steps down from automatic), saved with Select.
press $key_right
press $key_right
for _ in 1 2 3 4 5; do press $key_down; done
press $key_select
saved() { grep -q '^Preset=5' "$root/root/data/sav/BrisvalEqualisor.ini" 2>/dev/null; }
wait_for 120 saved || fail "preset 5 was not saved to BrisvalEqualisor.ini"

# Preset 2, a second station with the same stream at another address.
# Each play's PCM is the decoded stream through the effects chain, as the
# chain's harness computes it, from 0.2 s after the start to 0.2 s before
# the end: the first at the engine's preset index 0 (automatic without the
# asset's own: flat, the link's value 1), the second at index 4 (the link's
# value 5). (A key while the success popup is up only closes it.)
wait_for 120 shows_title "$jazz" || fail "the play screen did not come back after the equaliser"
press 2
wait_for 180 played_to_end 2 || fail "the station did not play again to its end"
ffmpeg -nostdin -loglevel error -c:a mp3 -i "$media/station.mp3" -f s16le "$work/ref.raw"
"$python" - "$work/ref.raw" "$work/ref.swapped" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
out = bytearray(len(data))
out[0::4], out[1::4], out[2::4], out[3::4] = data[2::4], data[3::4], data[0::4], data[1::4]
open(sys.argv[2], "wb").write(out)
PY
"$eqharness" -p 4 -r 44100 -c 1152 "$work/ref.swapped" "$work/want5.raw"
"$eqharness" -p 0 -r 44100 -c 1152 "$work/ref.swapped" "$work/want1.raw"
"$python" - "$work/first-play.raw" "$dsp" "$work/want1.raw" "$work/want5.raw" <<'PY' ||
import sys
first, second, want1, want5 = (open(p, "rb").read() for p in sys.argv[1:5])
settled = 44100 // 5 * 4
n = len(want5)
def same(dsp, want):
    # A stream cannot seek to its end: the encoder's padding is played too.
    return n <= len(dsp) <= n + 4 * 1152 and dsp[settled:n - settled] == want[settled:-settled]
if n <= 2 * settled or want5[settled:-settled] == want1[settled:-settled]:
    sys.exit("the harness gives the same PCM for presets 1 and 5")
if not same(first, want1):
    sys.exit("the first play (preset 1) differs from the harness (%d bytes)" % len(first))
if not same(second, want5):
    sys.exit("the second play (preset 5) differs from the harness (%d bytes)" % len(second))
print("device PCM: the harness's preset 1, then its preset 5")
PY
    fail "the device PCM does not follow the equaliser preset"
if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
    ks_lcd_settled
    ks_lcd_ascii "$work/news.txt"
    title_band "$work/news.txt" > "$news"
fi
wait_for 120 shows_title "$news" || fail "the play screen did not come back after preset 2"

# Home: the top menu, Home again: the clock screen, now with the indicator.
press $key_home
top_menu() { ks_lcd_ascii "$work/menu.txt" && cmp -s "$work/top-menu.txt" "$work/menu.txt"; }
wait_for 120 top_menu || fail "Home did not lead from the play screen to the top menu"
press $key_home
clock_with_indicator() {
    ks_lcd_ascii "$work/clock-after.txt" && gap "$work/clock-after.txt" | blank &&
        ! corner "$work/clock-after.txt" | blank
}
wait_for 120 clock_with_indicator || fail "the clock screen does not show the sleep timer"

ks_stop_kernel
echo "kernel_play_options: passed"
