#!/usr/bin/env bash
# framespy shows one line per frame, however the frame is split on the wire:
# one spy listens, another sends two frames, each written in three pieces.
set -euo pipefail
spy="${BRISVAL_BUILD:?}/tools/framespy/framespy"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$spy" --count 2 --timeout 20 listen 2001 > "$work/out" &
listener=$!
for _ in $(seq 100); do
    grep -q '^listening' "$work/out" && break
    sleep 0.05
done
grep -q '^listening' "$work/out" || { echo "spy did not start"; kill "$listener"; exit 1; }

payload=$(head -c 258 /dev/zero | od -An -v -tx1 | tr -d ' \n' | sed 's/00/41/g')
"$spy" --pieces 3 --timeout 0.5 \
    --send 2,0x05,1,0,text:hello \
    --send 2,6,0,0,hex:"$payload" connect 2001 > "$work/sender"

status=0
wait "$listener" || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || { echo "listener ended with $status"; exit 1; }
[ "$(grep -c '^frame' "$work/out")" -eq 2 ] || { echo "expected 2 frame lines"; exit 1; }
grep -q '^frame conn=1 module=2(AUDIO) cmd=0x05 a=1 b=0 len=5 hex=68656c6c6f text="hello"$' "$work/out"
grep -q '^frame conn=1 module=2(AUDIO) cmd=0x06 a=0 b=0 len=258 hex=4141.*\.\.\. text="AAAA.*\.\.\."$' "$work/out"
echo "framespy: ok"
