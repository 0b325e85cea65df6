#!/usr/bin/env bash
# The alarm sound the sandbox ships (tools/sounds/make-sounds.sh) wakes: it
# peaks near full scale (between -3 and 0 dBFS), and its average level is
# within 6 dB of the run's stations (tools/run/make-media.sh), so that at
# the same volume setting it rings as loud as a station plays.
set -euo pipefail
source=${BRISVAL_SOURCE:?}
command -v ffmpeg >/dev/null || { echo "SKIP: no ffmpeg"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$source/tools/sounds/make-sounds.sh" "$work/conf"
mkdir -p "$work/root"
BRISVAL_STATION_SECONDS=8 "$source/tools/run/make-media.sh" "$work/root" stations >/dev/null
# levels FILE: "PEAK RMS" in dBFS over both channels.
levels() {
    ffmpeg -nostdin -hide_banner -i "$1" -af astats=measure_perchannel=none -f null - 2>&1 |
        awk '/Overall/ {overall = 1} overall && /Peak level dB/ {p = $NF} overall && /RMS level dB/ {r = $NF}
             END {print p, r}'
}
read -r alarm_peak alarm_rms < <(levels "$work/conf/default_alarm.mp3")
echo "alarm: peak $alarm_peak dBFS, RMS $alarm_rms dBFS"
status=0
for station in "$work"/root/srv/stations/station*.mp3; do
    read -r _ rms < <(levels "$station")
    echo "$(basename "$station"): RMS $rms dBFS"
    awk -v a="$alarm_rms" -v s="$rms" 'BEGIN {d = a - s; exit !(d <= 6 && d >= -6)}' ||
        { echo "FAIL: the alarm is not within 6 dB of $(basename "$station")"; status=1; }
done
awk -v p="$alarm_peak" 'BEGIN {exit !(p >= -3 && p < 0)}' ||
    { echo "FAIL: the alarm peaks at $alarm_peak dBFS, not near full scale"; status=1; }
exit $status
