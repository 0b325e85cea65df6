#!/usr/bin/env bash
# System test: the USB key. The stand-in USB service reports a key mounted
# at /mnt/usb (the sandbox's mnt/usb) holding a folder with a WAV file; the
# controller opens the key's list on the real BrisvalShow, the keypad walks
# into the folder and opens the file, and the real BrisvalAudio plays it:
# PCM reaches the sandbox's sound device. The file is a link to another file
# of the key and its name is in UTF-8 (as most keys hold names), so the
# engine plays through a link that stays on the key, from the path's own
# bytes. A link on the key pointing out of it is there too, and is not
# listed (the folder's one row is the only row, so Right opens it). The
# other links are stand-ins. Runs inside a private network namespace.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow

# The key: Music/tone.data (three seconds of 440 Hz, 44.1 kHz stereo, not
# listed: no playable suffix), the link "Music/Tägs ü–x.wav" (UTF-8) to it,
# and a link to the device's /etc.
key=$root/mnt/usb
mkdir -p "$key/Music"
ln -s /etc "$key/outside"
ln -s tone.data "$key/Music/T$(printf '\303\244')gs $(printf '\303\274\342\200\223')x.wav"
"$python" - "$key/Music/tone.data" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    frames = bytearray()
    for i in range(44100 * 3):
        v = int(12000 * math.sin(2 * math.pi * 440 * i / 44100))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY

ks_run show BrisvalShow
ks_run audio BrisvalAudio
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py --events "plug:/mnt/usb@1"
ks_cache_root_menu
ks_peer upnp linkpeer.py --port 2005
ks_wait_listening 7
ks_start_kernel
ks_wait_connected update usb cache upnp

plugged() { grep -q '^sent plug /mnt/usb' "$work/usb.log"; }
wait_for 120 plugged || fail "the USB service did not report the key"
ks_lcd_settled

# Right opens the folder, then the file. The key's notice is a timed popup
# that takes the next key, so Right is pressed until the file plays (a
# Right past the end goes to the play screen, which ignores it).
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 176400 ] &&
        [ -n "$(head -c 176400 "$dsp" | tr -d '\0' | head -c 1)" ]
}
for _ in 1 2 3 4 5 6; do
    ks_key 13 1
    if wait_for 3 sounding; then break; fi
done
wait_for 120 sounding || fail "no PCM of the key's file reached $dsp"

ks_stop_kernel
echo "browse_usb_key: passed"
