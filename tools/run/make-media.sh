#!/usr/bin/env bash
# Generates the audio material of a run into a sandbox, with the ffmpeg
# command-line tool (nothing is downloaded); what is there already is kept.
#
#   make-media.sh ROOT [stations]     (stations: only the stations' streams)
#
#   ROOT/srv/stations/   one MP3 per radio station (BRISVAL_STATION_SECONDS long,
#                        default 300), served as ICY streams by the run, and
#                        the podcast episodes, served as files
#   ROOT/srv/service/    the stand-in radio service's documents: the shared
#                        fixtures and the catalogue of make-catalogue.py
#   ROOT/mnt/usb/        the USB key: a few short tracks with their tags, one
#                        of them in a folder
#   ROOT/srv/media/      the local media server's music: an album of tagged
#                        tracks (served by minidlna when it is installed)
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != stations ]; }; then
    echo "usage: make-media.sh ROOT [stations]" >&2; exit 2
fi
root=$(cd "$1" && pwd)
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${BRISVAL_STATION_SECONDS:-300}
stream_port=8090

stations=$root/srv/stations
service=$root/srv/service
usb=$root/mnt/usb
mkdir -p "$stations" "$service" "$usb" "$root/srv/media"

# tone FILE SECONDS EXPRESSION [ffmpeg output options...]: a generated sound.
# Four seconds of the expression are computed (every frequency in it repeats
# within them) and looped to the length, which is much quicker than
# computing it all.
tone() {
    local out=$1 len=$2 expr=$3; shift 3
    [ -s "$out" ] && return 0
    echo "make-media: generating ${out#"$root"/}"
    local loop=$out.loop.wav
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "aevalsrc=${expr}:s=44100:c=stereo:d=4" "$loop"
    ffmpeg -nostdin -loglevel error -y -stream_loop -1 -i "$loop" -t "$len" "$@" "$out.tmp.${out##*.}"
    rm -f "$loop"
    mv "$out.tmp.${out##*.}" "$out"
}

# The stations: a chord each, slowly pulsing, so that they are told apart by
# ear, with other content on the right channel than on the left (a voice-like
# pulse), so that the device's exchanged channels can be heard. The stream
# server sends as fast as the engine takes: the engine's buffer and its
# real-time sound device pace the stream, as with a radio server's burst at
# connection. Their names and menus are in make-catalogue.py.
exprs=(
    "0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277*t)+0.1*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*0.5*t))|0.25*sin(2*PI*554*t)*(0.5+0.5*sin(2*PI*3*t))"
    "0.3*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*2*t))|0.2*sin(2*PI*880*t)*(0.5+0.5*sin(2*PI*0.5*t))"
    "0.2*sin(2*PI*262*t)+0.15*sin(2*PI*330*t)+0.15*sin(2*PI*392*t)|0.3*sin(2*PI*131*t)"
    "0.3*sin(2*PI*110*t)*(0.7+0.3*sin(2*PI*0.25*t))|0.2*sin(2*PI*165*t)*(0.7+0.3*sin(2*PI*0.5*t))"
    "0.25*sin(2*PI*294*t)*(0.6+0.4*sin(2*PI*1*t))|0.2*sin(2*PI*370*t)"
    "0.3*sin(2*PI*349*t)*(0.5+0.5*sin(2*PI*4*t))|0.2*sin(2*PI*698*t)"
    "0.2*sin(2*PI*196*t)+0.15*sin(2*PI*247*t)+0.15*sin(2*PI*294*t)|0.3*sin(2*PI*98*t)"
    "0.25*sin(2*PI*147*t)*(0.7+0.3*sin(2*PI*0.2*t))|0.2*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.3*t))"
)
for i in "${!exprs[@]}"; do
    tone "$stations/station$((i + 1)).mp3" "$seconds" "${exprs[$i]}" -b:a 64k
done
[ "${2:-}" != stations ] || exit 0

# The podcast episodes: files with a length, served with ranges.
episode() { tone "$stations/$1" "$2" "$3" -b:a 96k -metadata title="$4"; }
episode science-1.mp3 180 "0.25*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*1.5*t))|0.2*sin(2*PI*495*t)" "Tides"
episode science-2.mp3 150 "0.25*sin(2*PI*392*t)*(0.6+0.4*sin(2*PI*1*t))|0.2*sin(2*PI*588*t)" "Comets"
episode cooking-1.mp3 120 "0.25*sin(2*PI*262*t)*(0.6+0.4*sin(2*PI*2*t))|0.2*sin(2*PI*393*t)" "Bread at home"
episode cooking-2.mp3 120 "0.25*sin(2*PI*311*t)*(0.6+0.4*sin(2*PI*0.7*t))|0.2*sin(2*PI*466*t)" "Soups of winter"

# The USB key.
tone "$usb/Morning Tune.mp3" 20 "0.3*sin(2*PI*523*t)*(0.5+0.5*sin(2*PI*t))" -b:a 128k \
    -metadata title="Morning Tune" -metadata artist="Sandbox Band" -metadata album="Tones"
tone "$usb/Evening Hum.mp3" 20 "0.3*sin(2*PI*196*t)" -b:a 128k \
    -metadata title="Evening Hum" -metadata artist="Sandbox Band" -metadata album="Tones"
tone "$usb/Plain Tone.wav" 10 "0.3*sin(2*PI*660*t)"
mkdir -p "$usb/Chimes"
tone "$usb/Chimes/High Chime.wav" 8 "0.3*sin(2*PI*880*t)*(0.5+0.5*sin(2*PI*3*t))"

# The media server's album.
album="$root/srv/media/Sandbox Album"
mkdir -p "$album"
tracks=("First Light" "Second Wind" "Third Step")
freqs=(330 392 494)
for i in 0 1 2; do
    tone "$album/0$((i + 1)) ${tracks[$i]}.mp3" 30 "0.3*sin(2*PI*${freqs[$i]}*t)*(0.6+0.4*sin(2*PI*0.5*t))" \
        -b:a 128k -metadata title="${tracks[$i]}" -metadata artist="Sandbox Trio" \
        -metadata album="Sandbox Album" -metadata track="$((i + 1))"
done

# The radio service's documents: the shared fixtures, then the run's
# catalogue over them.
cp -R "$source/tests/peers/fixtures/." "$service/"
rm -f "$service/README.md"
python3 "$source/tools/run/make-catalogue.py" "$service" "$stream_port"
