#!/usr/bin/env bash
# System test: an alarm rings through the real audio engine. The controller
# runs with the real BrisvalAudio and BrisvalShow and stand-ins for the other
# links; its alarm 1 plays a WAV file at 07:30. The sandbox clock is set to
# 07:29:57 (as the menu cache sets it from the radio service): the alarm's
# PCM must reach the sandbox's sound device, a key must stop it, and the
# clock screen must then be on the LCD. Runs inside a private network
# namespace.
set -euo pipefail
. "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow

# Twenty seconds of a 440 Hz tone, 44.1 kHz stereo, on the USB key.
"$python" - "$root/mnt/wake.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    frames = bytearray()
    for i in range(44100 * 20):
        v = int(12000 * math.sin(2 * math.pi * 440 * i / 44100))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY
cat > "$root/root/data/sav/BrisvalAlarms.ini" <<'INI'
[Alarm1]
Hour=7
Minute=30
Activate=true
Type=file
File=/mnt/wake.wav
Beep=/file
Radio=
Title=Wake
Volume=10
[Alarm2]
Hour=14
Minute=00
Activate=false
Type=beep
File=
Beep=/file
Radio=
Title=
Volume=5
INI

ks_run show BrisvalShow
# PCM is taken in real time, so that stopping is seen as the file stops growing.
export BRISVAL_DSP_PACE=1
ks_run audio BrisvalAudio
unset BRISVAL_DSP_PACE
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_peer cache linkpeer.py --port 2004
ks_peer upnp linkpeer.py --port 2005
ks_wait_listening 7
ks_start_kernel
ks_wait_connected update power usb cache upnp
ks_lcd_settled
ks_lcd_ascii "$work/first-screen.txt"

# 2026-06-15 07:29:57 UTC (the sandbox has no zone: local time is UTC).
ks_set_clock 1781508597

sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 88200 ] &&
        [ -n "$(head -c 88200 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 120 sounding || fail "the alarm's PCM did not reach $dsp"
ks_lcd_ascii "$work/ringing.txt"

# Joystick down stops the alarm: the sound ends and the clock screen shows.
ks_key 12 1
# Quiet: no PCM for 2 s, longer than a busy machine holds up a ringing engine.
quiet() {
    local a; a=$(stat -c %s "$dsp"); sleep 2; [ "$a" = "$(stat -c %s "$dsp")" ]
}
wait_for 120 quiet || fail "the alarm did not stop"
ks_lcd_settled
# The large clock's colon blinks with the seconds: columns 56 to 70 are
# left out of the comparison.
no_colon() { awk '{ print substr($0, 1, 56) "..............." substr($0, 72) }'; }
ks_lcd_ascii "$work/lcd.txt"
no_colon < "$work/lcd.txt" > "$work/clock-screen.txt"
golden=$source/tests/kernel/golden/alarm-clock-screen.txt
if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
    cp "$work/clock-screen.txt" "$golden"
fi
cmp -s "$work/clock-screen.txt" "$golden" || fail "the clock screen differs from $golden"

ks_stop_kernel
echo "kernel_alarm_rings: passed"
