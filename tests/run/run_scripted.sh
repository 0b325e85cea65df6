#!/usr/bin/env bash
# System test of ./run.sh's scripted mode on the tree already built: preset
# key 1, a picture, the volume down three times, a picture, Select (which
# mutes a live station), a picture. A PNG of the LCD must follow the start
# and each step, preset 1's station must be asked of the radio service, its
# PCM must reach the sandbox's WAV file at the levels the device would play
# (falling with the volume, silent once muted), and every process the run
# started must have ended when it returns.
set -euo pipefail

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}
work=$(mktemp -d)
cleanup() {
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
root=$work/sandbox
png=$work/png
fail() {
    echo "FAIL: $*" >&2
    for f in "$work/run.log" "$root"/var/*.log "$root/var/run-summary.txt"; do
        [ -f "$f" ] && { echo "== $f" >&2; tail -n 30 "$f" >&2; }
    done
    exit 1
}

for prog in BrisvalKernel BrisvalShow; do
    find "$build" -name "$prog" -type f -perm -u+x | grep -q . || fail "$prog is not built"
done

# Short station streams keep the generation quick; the run is bounded.
status=0
BRISVAL_STATION_SECONDS=40 timeout -s TERM 240 "$source/run.sh" --configured --no-build --build-dir "$build" \
    --sandbox "$root" --keys "1 wait:1 snap - - - snap enter snap" --png "$png" > "$work/run.log" 2>&1 ||
    status=$?
[ "$status" -ne 124 ] || fail "the scripted run did not end in time"
[ "$status" -eq 0 ] || fail "the scripted run exited with $status"

# A PNG of the first screen and one after each step.
for name in 00-start 01-1 02-snap 03-voldown 04-voldown 05-voldown 06-snap 07-enter 08-snap; do
    f=$png/$name.png
    [ -s "$f" ] || fail "no $name.png"
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$name.png is not a PNG"
done

# Every process started by the run ended, and none had to be killed.
summary=$root/var/run-summary.txt
[ -s "$summary" ] || fail "no run summary"
! grep -q 'killed\|running' "$summary" || fail "a process did not end on SIGTERM"
grep -q '^BrisvalKernel pid [0-9]*: exit 0$' "$summary" || fail "the controller did not end cleanly"
"$source/tests/run/sandbox-processes.py" "$root" && fail "a process of the run still runs"

# The preset key reached the radio service through the controller and the cache.
grep '"request": "Menu"' "$root/var/radio-service.jsonl" | grep -q '"WMenuID": "501"' ||
    fail "preset 1's station was not asked of the radio service"

# The station's PCM reached the sandbox, at the device's levels.
grep -q '"path": "/icy/station1.mp3"' "$root/var/stream-server.jsonl" 2>/dev/null ||
    fail "the audio engine did not fetch the station's stream"
python3 "$source/tests/run/check_levels.py" "$root/var/sound.wav" "$root/var/sound-levels.log" ||
    fail "the levels in $root/var/sound.wav are not those the device would play"
echo "brisval_system_test: passed"
