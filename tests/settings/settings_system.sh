#!/usr/bin/env bash
# System test of the settings from the keypad, with the real BrisvalKernel,
# BrisvalAudio and BrisvalShow and stand-ins for the other links, inside a
# private network namespace:
#   - the language: the settings list drawn again in French differs from the
#     English one, and choosing English again gives the English list back;
#   - the time zone: choosing Japan on the clock screen's menu moves the
#     large clock by nine hours (the sandbox clock set nine hours back then
#     shows exactly the first clock screen again);
#   - alarm 1: set from the settings to one minute after the sandbox clock,
#     with the beep as its source, it rings through the real audio engine.
set -euo pipefail
. "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow
# The beep falls back on the shipped alarm sound, made with ffmpeg.
[ -f "$root/root/data/conf/default_alarm.mp3" ] || { echo "no ffmpeg: skipped"; exit 77; }
[ -f "$root/root/data/conf/timezone/Japan" ] || fail "the sandbox has no zone catalogue"

ks_run show BrisvalShow
ks_run audio BrisvalAudio
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_cache_root_menu
ks_peer upnp linkpeer.py --port 2005
ks_wait_listening 7
ks_start_kernel
ks_wait_connected update power usb cache upnp
ks_lcd_settled
# 2026-06-15 10:00:05 UTC, set as the menu cache would; the sandbox starts on UTC.
ks_set_clock 1781517605

key() { ks_press "$@"; }
snap() { ks_lcd_settled; ks_lcd_ascii "$work/$1.txt"; }
# The large clock's colon blinks with the seconds: columns 56 to 70 are
# left out of clock comparisons.
clock_snap() { snap "$1"; awk '{ print substr($0, 1, 56) "..............." substr($0, 72) }' \
    "$work/$1.txt" > "$work/$1.clock"; }

# ---- language. The browser's last entries are the settings and standby.
key up up right
# The settings list, language entry (6th) selected. English, the language
# in force, chosen once: the list comes back as it will after each choice.
key down down down down down
key right right
ks_popup_gone "choosing English"
snap settings-en
key right down right     # the language list: French
_french() { grep -q 'Language=FR' "$root/root/data/sav/BrisvalLanguage.ini"; }
wait_for 120 _french || fail "French not stored"
ks_popup_gone "choosing French"   # the confirmation closes, the list comes back
snap settings-fr
cmp -s "$work/settings-en.txt" "$work/settings-fr.txt" && fail "the list was not redrawn in French"
key right up right       # English again
_english_again() { ks_lcd_ascii "$work/settings-en-again.txt" &&
    cmp -s "$work/settings-en.txt" "$work/settings-en-again.txt"; }
wait_for 120 _english_again || fail "the list in English again differs from the first one"

# ---- time zone, from the clock screen's menu.
key left home            # the browser, then the clock
# The sandbox clock runs: set again, so that this snap and the one nine
# hours back below fall in the same minute however long the steps took.
ks_set_clock 1781517605
clock_snap clock-utc
key right down down down down right   # the clock menu's time-zone entry
# The list opens on UTC (the last entry); Japan is two above it.
key up up right
_in_japan() { [ "$(readlink "$root/etc/localtime")" = "$root/root/data/conf/timezone/Japan" ]; }
wait_for 120 _in_japan || fail "the zone link was not moved to Japan"
_moved() { clock_snap clock-japan; ! cmp -s "$work/clock-utc.clock" "$work/clock-japan.clock"; }
wait_for 120 _moved || fail "the clock did not move"
# Nine hours back, Japan's clock shows what UTC showed.
ks_set_clock $(( 1781517605 - 9 * 3600 ))
_back() { clock_snap clock-japan-back; cmp -s "$work/clock-utc.clock" "$work/clock-japan-back.clock"; }
wait_for 120 _back || fail "the clock did not move by Japan's nine hours"

# ---- alarm 1 at 12:01 local time, the sandbox clock at 12:00:00 (Japan).
ks_set_clock $(( 1781517600 + 2 * 3600 - 9 * 3600 ))
key right right          # clock menu, its first entry: the radio (the browser)
key up up right          # the settings
key right                # alarm 1's menu
key right                # its time: 12:00 as stored
key right right right up select   # 12:01, then on to the activation
ks_popup_gone "the alarm's time"
key up select            # on
ks_popup_gone "the alarm's activation"
key up up right          # its source: the alarm's browser
key right                # the beep entry (first)
key right
ks_popup_gone "the alarm's source"   # saved, then the volume step opens
key select               # the volume as it is
ks_popup_gone "the alarm's volume"
alarm() { grep -q "^$1\$" "$root/root/data/sav/BrisvalAlarms.ini" 2>/dev/null; }
wait_for 120 alarm Hour=12 || fail "alarm hour not stored"
wait_for 120 alarm Minute=01 || fail "alarm minute not stored"
wait_for 120 alarm Activate=true || fail "alarm not active"
wait_for 120 alarm Type=beep || fail "the beep is not the source"
key left left            # the alarm's menu, the settings list, the browser
ks_set_clock $(( 1781517600 + 2 * 3600 - 9 * 3600 + 50 ))

sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 88200 ] &&
        [ -n "$(tail -c 88200 "$dsp" | tr -d '\0' | head -c 1)" ]
}
: > "$dsp" 2>/dev/null || true
wait_for 180 sounding || fail "alarm 1 did not ring through the audio engine"
key down                 # stops it
ks_stop_kernel
echo "settings_system: passed"
