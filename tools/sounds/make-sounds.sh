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
# A 1 kHz ding every 0.5 s, struck at 0.85 of full scale (peaks near
# -1.5 dBFS after encoding) and dying away within each ding: an alarm must be
# heard over the room, yet its average level stays within a few dB of music
# at the same volume setting, so it wakes without a jump in loudness.
ff -f lavfi -i "aevalsrc=0.85*sin(2*PI*1000*t)*exp(-8*mod(t\,0.5)):s=44100:c=stereo:d=4" \
   -c:a libmp3lame -b:a 128k "$dest/default_alarm.mp3"
ff -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=44100" -t 1 \
   -c:a libmp3lame -b:a 128k "$dest/Recording2.mp3"
