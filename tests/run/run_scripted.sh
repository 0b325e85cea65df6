#!/usr/bin/env bash
# System test of ./run.sh's scripted mode on the tree already built: preset
# key 1, a picture, the volume down three times, a picture, Select (which
# mutes a live station), a picture. A PNG of the LCD must follow the start
# and each step, preset 1's station must be asked of the radio service, its
# PCM must reach the sandbox's WAV file at the levels the device would play
# (falling with the volume, silent once muted), and every process the run
# started must have ended when it returns.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/run/run_test_lib.sh"
rt_init
png=$work/png

for prog in BrisvalKernel BrisvalShow; do
    find "$build" -name "$prog" -type f -perm -u+x | grep -q . || fail "$prog is not built"
done

# Short station streams keep the generation quick; the run is bounded.
rt_scripted 480 "1 wait:1 snap - - - snap enter snap" --configured --png "$png"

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
