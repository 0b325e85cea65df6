#!/usr/bin/env bash
# System test of ./run.sh on a set-up sandbox, its keypad driven from here:
# preset 1 plays a station at the play screen's volume (10); an alarm that
# rings with the engine's alarm sound at the same volume is set a minute or
# two ahead on the device's clock, and the station is stopped; when the
# alarm rings, its level in sandbox/var/sound.wav is within 6 dB of the
# station's, so that it wakes without a jump in loudness.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache
wav=$root/var/sound.wav
levels_log=$root/var/sound-levels.log
rk_start_run --configured

# Frames (4 bytes each, 44.1 kHz stereo) written to sound.wav so far.
frames() { echo $(( ($(stat -c %s "$wav" 2>/dev/null || echo 44) - 44) / 4 )); }
# The last line of the level log: "SECONDS FRAME MIXER AMPLIFIER GAIN".
last_level() { grep -v '^#' "$levels_log" | tail -n 1; }

# Preset 1 plays Jazz Radio; once it has sounded for 8 s after its stream
# was asked for, its last 4 s are the station's level.
ks_key 1 1
_asked() { grep -q '"/icy/station1.mp3"' "$root/var/stream-server.jsonl" 2>/dev/null; }
wait_for 120 _asked || fail "preset 1 did not ask for its station's stream"
asked_at=$(frames)
_station() { read -r _ from _ amp gain < <(last_level) && [ "$amp" = 1 ] && [ "$gain" != 0.0000 ] &&
             [ "$(frames)" -ge $(( (from > asked_at ? from : asked_at) + 8 * 44100 )) ]; }
wait_for 120 _station || fail "the station did not sound"
station_end=$(frames)
station_level=$(last_level)

# A long Select stops the station. The sound device then gets nothing until
# the alarm rings, so the alarm's first sample is the first one after the
# pause: the level log cannot tell, as the alarm may follow at the same
# level with the amplifier left on.
ks_key 15 2
_quiet() { local a; a=$(frames); sleep 3; [ "$a" = "$(frames)" ]; }
wait_for 120 _quiet || fail "the station did not stop on a long Select"
stopped_at=$(frames)

# Alarm 1 alone (alarm 2 is off without its section) with the engine's
# alarm sound at volume 10, at the first minute of the device's clock (the
# machine's plus the sandbox's offset, in its zone) that is at least 60 s
# away; the clock screen (Home twice) takes it up.
alarm_at=$("$python" - "$root" <<'PY'
import datetime, sys, time, zoneinfo
root = sys.argv[1]
offset = int(open(root + "/var/clock").read().strip() or 0)
zone = zoneinfo.ZoneInfo.from_file(open(root + "/etc/localtime", "rb"))
now = datetime.datetime.fromtimestamp(time.time() + offset / 1e6 + 60, zone)
at = (now + datetime.timedelta(minutes=1)).replace(second=0, microsecond=0)
print(at.hour, at.minute, int(at.timestamp() - offset / 1e6))
PY
)
read -r hour minute due <<< "$alarm_at"
cat > "$root/root/data/sav/BrisvalAlarms.ini" <<INI
[Alarm1]
Hour=$hour
Minute=$minute
Activate=true
Type=beep
File=
Beep=/file
Radio=
Title=
Volume=10
INI
# home: Home, and the next screen drawn (the clock's colon blinks, so the
# clock screen never stands still).
home() {
    local before
    before=$(frame_of)
    ks_key 9 1
    _changed() { [ "$(frame_of)" != "$before" ]; }
    wait_for 20 _changed || fail "Home changed nothing"
}
home
_stable() { local a; a=$(frame_of); sleep 1; [ "$a" = "$(frame_of)" ]; }
wait_for 20 _stable || fail "the source menu did not settle after Home"
home

# The alarm rings once samples come again; 1.5 s on, 4 s of it, at the level
# the log holds by then.
_ringing() { [ "$(frames)" -gt "$stopped_at" ]; }
wait_for $(( due - $(date +%s) + 120 )) _ringing || fail "the alarm did not ring at $hour:$minute"
alarm_from=$stopped_at
_rung() { [ "$(frames)" -ge $(( alarm_from + 6 * 44100 )) ]; }
wait_for 60 _rung || fail "the alarm's sound did not reach sound.wav"
alarm_level=$(last_level)
read -r _ level_from _ amp _ <<< "$alarm_level"
[ "$amp" = 1 ] || fail "the amplifier is off while the alarm rings: $alarm_level"
[ "$level_from" -le $(( alarm_from + 3 * 44100 / 2 )) ] ||
    fail "the level changed while the alarm rang: $alarm_level"

"$python" - "$wav" "$station_end" "$alarm_from" "$station_level" "$alarm_level" <<'PY' ||
import math, struct, sys
path, station_end, alarm_from = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def rms(first, count):
    with open(path, "rb") as f:
        f.seek(44 + 4 * first)
        data = f.read(4 * count)
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    return 20 * math.log10(max(1e-9, math.sqrt(sum(s * s for s in samples) / len(samples)) / 32768))
station = rms(station_end - 4 * 44100, 4 * 44100)
alarm = rms(alarm_from + 3 * 44100 // 2, 4 * 44100)
print("station: RMS %.1f dBFS (%s); alarm: RMS %.1f dBFS (%s)" % (station, sys.argv[4], alarm, sys.argv[5]))
sys.exit(0 if abs(alarm - station) <= 6 else 1)
PY
    fail "the ringing alarm is not within 6 dB of the station at the same volume"

stop_run || fail "the run did not end on SIGTERM"
echo "run_alarm_level: passed"
