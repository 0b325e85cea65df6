#!/usr/bin/env bash
# System test of ./run.sh on a set-up sandbox, its keypad driven from here:
# a podcast episode of the run's catalogue is an on-demand item, so a long
# Right seeks in it, and the audio engine asks the stream server for the
# byte offset of the sought second; the network diagnostic passes on the
# run's network (its name look-up finds the service's stand-in), and once
# the stand-in service stops its port-80 and service checks fail.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache
streams=$root/var/stream-server.jsonl
BRISVAL_STATION_SECONDS=40 rk_start_run --configured

# press_settled KEY...: one short press each, the screen's answer to it,
# and the screen settled (a list the service sends follows its wait screen).
press_settled() {
    local name before
    for name in "$@"; do
        before=$(frame_of)
        ks_key "$(ks_code "$name")" 1
        _changed() { [ "$(frame_of)" != "$before" ]; }
        _stable() { local a; a=$(frame_of); sleep 1; [ "$a" = "$(frame_of)" ]; }
        wait_for 120 _changed || fail "key $name changed nothing"
        wait_for 120 _stable || fail "the screen did not settle after key $name"
    done
}
# The episode's requests to the stream server as "RANGE STREAM-TIME-MS".
episode_requests() {
    "$python" - "$streams" <<'PY'
import json, re, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r["path"] == "/file/science-1.mp3":
        ms = re.search(r"stream-time=(\d+)", r["headers"].get("pragma", ""))
        print(r["range"], ms.group(1) if ms else "-")
PY
}

# The fourth entry of the source menu (Podcasts), the first podcast, its
# first episode (the play screen's clock then runs, so it never settles); it
# plays once its sound reaches the sound device.
press_settled down down down enter
press_settled enter
ks_key 15 1
_fetched() { [ -n "$(episode_requests 2>/dev/null)" ]; }
wait_for 120 _fetched || fail "the episode was not fetched"
wav=$root/var/sound.wav
heard=$(stat -c %s "$wav" 2>/dev/null || echo 0)
_playing() { [ "$(stat -c %s "$wav" 2>/dev/null || echo 0)" -gt $(( heard + 4 * 176400 )) ]; }
wait_for 60 _playing || fail "the episode's sound did not reach the sound device"

# A long Right: seek mode pauses, moves 10 s on, and half a second after the
# last key the engine connects again at the sought second's offset.
ks_key 13 2
_sought() { [ "$(episode_requests | wc -l)" -ge 2 ]; }
wait_for 120 _sought || fail "the seek did not reach the stream server"
read -r offset ms < <(episode_requests | tail -n 1)
[ "$ms" != - ] && [ "$ms" -ge 10000 ] && [ $(( ms % 1000 )) -eq 0 ] ||
    fail "the seek asked for stream time '$ms', not a whole second 10 s or more in"
# 96 kbit/s: 12,000 bytes a second, counted from the end of the ID3 tag
# that ffmpeg puts before the first frame (the tag is no playing time), from
# 0.3 s before the second: those frames fill the decoder's bit reservoir and
# are decoded, not played.
tag=$("$python" - "$root/srv/stations/science-1.mp3" <<'PY'
import sys
head = open(sys.argv[1], "rb").read(10)
print(10 + sum(b << (7 * (3 - i)) for i, b in enumerate(head[6:10])) if head[:3] == b"ID3" else 0)
PY
)
[ "$offset" -eq $(( tag + (ms - 300) * 12 )) ] ||
    fail "the seek to ${ms} ms asked for byte $offset (the tag is $tag bytes)"

# The result icons of the diagnostic's page (the last 12 dots of its four
# list rows), whatever its texts say.
result_icons() { ks_lcd_ascii "$work/page.txt" && sed -n '13,52p' "$work/page.txt" | cut -c 117-128; }
# diagnose NAME: from the browser, whose selection is on the settings entry,
# to the diagnostic (the thirteenth entry of the configuration menu), until
# its result icons match the golden ones (all passed, or as NAME says).
diagnose() {
    press_settled right
    press_settled down down down down down down down down down down down down
    ks_key 13 1
    local page=$1
    golden=$source/tests/run/golden/$page.txt
    _ended() { result_icons > "$work/$page.txt" && cmp -s "$work/$page.txt" "$golden"; }
    if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
        _settled_end() { local a; a=$(frame_of); sleep 4; [ "$a" = "$(frame_of)" ]; }
        wait_for 60 _settled_end || fail "the diagnostic never ended"
        result_icons > "$golden"
    fi
    wait_for 60 _ended || fail "the diagnostic's results differ from $golden"
}
# Home leads to the source menu at the podcasts: two entries on are the
# settings.
press_settled home
press_settled down down
diagnose run-diagnostic-passed
grep -q '"WMenuID": "1195460932"' "$root/var/radio-service.jsonl" ||
    fail "the diagnostic did not ask the service through the cache"

# The stand-in service stops (by its process id): the name is still looked
# up, but port 80 and the service do not answer.
service=$("$python" "$source/tests/run/sandbox-processes.py" "$root" | awk '/radio_service\.py/ {print $1; exit}')
[ -n "$service" ] || fail "the run's radio service was not found"
kill "$service"
press_settled left left
diagnose run-diagnostic-service-stopped

stop_run || fail "the run did not end on SIGTERM"
echo "run_episode_seek_diagnostic: passed"
