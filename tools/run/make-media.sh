#!/usr/bin/env bash
# Generates the audio material of a run into a sandbox, with the ffmpeg
# command-line tool (nothing is downloaded); what is there already is kept.
#
#   make-media.sh ROOT
#
#   ROOT/srv/stations/   one MP3 per radio station (BRISVAL_STATION_SECONDS long,
#                        default 300), served as ICY streams by the run
#   ROOT/srv/service/    the stand-in radio service's documents: the shared
#                        fixtures, four presets, a "By genre" menu and one
#                        station menu each whose stream is the local one
#   ROOT/mnt/usb/        the USB key: a few short tracks with their tags
set -euo pipefail
if [ $# -ne 1 ]; then echo "usage: make-media.sh ROOT" >&2; exit 2; fi
root=$(cd "$1" && pwd)
source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=${BRISVAL_STATION_SECONDS:-300}
stream_port=8090

stations=$root/srv/stations
service=$root/srv/service
usb=$root/mnt/usb
mkdir -p "$stations" "$service" "$usb"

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
# ear. The stream server sends as fast as the engine takes: the engine's
# buffer and its real-time sound device pace the stream, as with a radio
# server's burst at connection.
names=("Jazz Radio" "News 24" "Classic FM" "Ambient Lounge")
exprs=(
    "0.2*sin(2*PI*220*t)+0.15*sin(2*PI*277*t)+0.1*sin(2*PI*330*t)*(0.6+0.4*sin(2*PI*0.5*t))"
    "0.3*sin(2*PI*440*t)*(0.5+0.5*sin(2*PI*2*t))"
    "0.2*sin(2*PI*262*t)+0.15*sin(2*PI*330*t)+0.15*sin(2*PI*392*t)"
    "0.3*sin(2*PI*110*t)*(0.7+0.3*sin(2*PI*0.25*t))"
)
for i in 0 1 2 3; do
    tone "$stations/station$((i + 1)).mp3" "$seconds" "${exprs[$i]}" -b:a 64k \
        -metadata title="${names[$i]}"
done

# The USB key.
tone "$usb/Morning Tune.mp3" 20 "0.3*sin(2*PI*523*t)*(0.5+0.5*sin(2*PI*t))" -b:a 128k \
    -metadata title="Morning Tune" -metadata artist="Sandbox Band" -metadata album="Tones"
tone "$usb/Evening Hum.mp3" 20 "0.3*sin(2*PI*196*t)" -b:a 128k \
    -metadata title="Evening Hum" -metadata artist="Sandbox Band" -metadata album="Tones"
tone "$usb/Plain Tone.wav" 10 "0.3*sin(2*PI*660*t)"

# The radio service's documents.
cp -R "$source/tests/peers/fixtures/." "$service/"
rm -f "$service/README.md"
presets='' genre=''
for i in 0 1 2 3; do
    n=$((i + 1)) id=$((501 + i)) name=${names[$i]}
    url="http://127.0.0.1:$stream_port/icy/station$n.mp3?metaint=16000&amp;titles=${name// /+}+live|Now+playing+on+${name// /+}&amp;every=240000"
    presets+="<Preset Button=\"$n\" MenuID=\"$id\" Title=\"$name\" IconID=\"3\" />"
    genre+="<MenuItem MenuID=\"$id\" Title=\"$name\" IconID=\"3\" />"
    cat > "$service/menu-$id.xml" <<XML
<Brisval Version="1.5.0"><Menu MenuID="$id" Title="$name" IconID="2" BackMenuID="10" IsCachable="1"><Asset Type="1" PlayMode="0" AuthProfile="0"><AudioStream><StreamType>1</StreamType><Access>0</Access><Format>MP3</Format><StreamURLs><StreamURL>$url</StreamURL></StreamURLs></AudioStream></Asset></Menu></Brisval>
XML
done
echo "<Brisval Version=\"1.5.0\"><Presets>$presets</Presets></Brisval>" > "$service/presets.xml"
echo "<Brisval Version=\"1.5.0\"><Menu MenuID=\"10\" Title=\"By genre\" IconID=\"1\" BackMenuID=\"0\" IsCachable=\"1\"><Node>$genre</Node></Menu></Brisval>" \
    > "$service/menu-10.xml"
