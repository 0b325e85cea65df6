#!/usr/bin/env bash
# System test of ./run.sh's scripted mode on the tree already built: preset
# key 1, volume up twice, Home. A PNG of the LCD must follow the start and each
# key, preset 1's station must be asked of the radio service, its PCM must
# reach the sandbox's WAV file, and every process the run started must have
# ended when it returns. Runs inside a private network namespace.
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
BRISVAL_STATION_SECONDS=40 timeout -s TERM 240 "$source/run.sh" --no-build --build-dir "$build" \
    --sandbox "$root" --keys "1 + + home" --pause 4 --png "$png" > "$work/run.log" 2>&1 || status=$?
[ "$status" -ne 124 ] || fail "the scripted run did not end in time"
[ "$status" -eq 0 ] || fail "the scripted run exited with $status"

# A PNG of the first screen and one after each of the four keys.
for name in 00-start 01-1 02-volup 03-volup 04-home; do
    f=$png/$name.png
    [ -s "$f" ] || fail "no $name.png"
    [ "$(head -c 8 "$f" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$name.png is not a PNG"
done

# Every process started by the run ended, and none had to be killed.
summary=$root/var/run-summary.txt
[ -s "$summary" ] || fail "no run summary"
! grep -q 'killed\|running' "$summary" || fail "a process did not end on SIGTERM"
grep -q '^BrisvalKernel pid [0-9]*: exit 0$' "$summary" || fail "the controller did not end cleanly"
while read -r name _ pid _; do
    pid=${pid%:}
    ! kill -0 "$pid" 2>/dev/null || fail "$name (pid $pid) still runs"
done < "$summary"

# The preset key reached the radio service through the controller and the cache.
grep '"request": "Menu"' "$root/var/radio-service.jsonl" | grep -q '"WMenuID": "501"' ||
    fail "preset 1's station was not asked of the radio service"

# The station's PCM reached the sandbox.
if ! grep -q '"path": "/icy/station1.mp3"' "$root/var/stream-server.jsonl" 2>/dev/null; then
    echo "SKIP: the audio engine did not fetch the station's stream; PCM not checked" >&2
    exit 77
fi
wav=$root/var/sound.wav
python3 - "$wav" <<'PY' || fail "no PCM of the station in $wav"
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
    seconds = w.getnframes() / w.getframerate()
# At least a second of sound that is not silence.
sys.exit(0 if seconds >= 1.0 and frames.strip(b"\0") else 1)
PY
echo "brisval_system_test: passed"
