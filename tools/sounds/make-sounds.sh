#!/usr/bin/env bash
# Makes the two sounds shipped with the device, with the ffmpeg tool:
#   default_alarm.mp3  the alarm's fall-back and the controller's beep
#                      source: a 1 kHz beep pattern, 4 s
#   Recording2.mp3     played silently when the audio engine starts: 1 s of
#                      silence
#
#   make-sounds.sh DEST_DIR     (normally ROOT/root/data/conf)
set -euo pipefail
if [ $# -ne 1 ]; then
    echo "usage: make-sounds.sh DEST_DIR" >&2
    exit 2
fi
dest=$1
mkdir -p "$dest"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
# Beeps of 0.25 s every 0.5 s.
ff -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=4" \
   -af "volume='if(lt(mod(t,0.5),0.25),0.6,0)':eval=frame" \
   -ac 2 -c:a libmp3lame -b:a 128k "$dest/default_alarm.mp3"
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=44100" -t 1 \
   -c:a libmp3lame -b:a 128k "$dest/Recording2.mp3"
