#!/usr/bin/env bash
# System test: the controller starts against the display program (the real
# BrisvalShow when it is built, else a stand-in) and stand-ins for every
# other link, draws its first screen, routes a key written to the keypad
# FIFO to the current screen, reports it on the audio link, and ends with its
# stop line on SIGTERM. Runs inside a private network namespace.
set -euo pipefail

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}
peers=$source/tests/peers
work=$(mktemp -d)
root=$work/sandbox
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log; do echo "== $f" >&2; tail -n 30 "$f" >&2; done
    exit 1
}
# wait_for SECONDS COMMAND...: polls the command every 0.1 s.
wait_for() {
    local limit=$1; shift
    local end=$(( $(date +%s%N) + limit * 1000000000 ))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$end" ] || return 1
        sleep 0.1
    done
}

"$source/tools/sandbox/make-sandbox.sh" "$root" "$build" >/dev/null
[ -x "$root/root/bin/BrisvalKernel" ] || fail "BrisvalKernel is not built"
export BRISVAL_ROOT=$root

lcd=$root/dev/BrisvalDriverLCD
if [ -x "$root/root/bin/BrisvalShow" ]; then
    display=real
    : > "$lcd"
    (cd "$root/root/bin" && exec ./BrisvalShow) > "$work/show.log" 2>&1 & pids+=($!)
else
    display=standin
    python3 "$peers/linkpeer.py" --port 2000 --log "$work/display.log" & pids+=($!)
fi
python3 "$peers/linkpeer.py" --port 2001 --log "$work/audio.log" & pids+=($!)
python3 "$peers/linkpeer.py" --port 2010 --fixed 6 --log "$work/update.log" & pids+=($!)
python3 "$peers/power_service.py" --log "$work/power.log" & pids+=($!)
python3 "$peers/usb_service.py" --log "$work/usb.log" & pids+=($!)
python3 "$peers/linkpeer.py" --port 2004 --log "$work/cache.log" & pids+=($!)
python3 "$peers/linkpeer.py" --port 2005 --log "$work/upnp.log" & pids+=($!)

# Peers listening first, so that the controller's once-a-second retries do
# not make the test slow.
listening() {  # 7 listening sockets (state 0A) on ports 2000-2010 (07D0-07DA)
    [ "$(awk '$4 == "0A" && $2 ~ /:07D[0-9A]$/' /proc/net/tcp | wc -l)" -ge 7 ]
}
wait_for 30 listening || fail "the peers did not start listening"
(cd "$root/root/bin" && exec ./BrisvalKernel) > "$work/kernel.log" 2>&1 & kernel=$!
pids+=($kernel)

connected() { grep -q '^connected' "$work/$1.log" 2>/dev/null; }
for link in audio update power usb cache upnp; do
    wait_for 20 connected "$link" || fail "the controller did not connect the $link link"
done
grep -q '^Brisval Kernel v4.0.0 ' "$work/kernel.log" || fail "no banner"
grep -q '^duration ' "$work/power.log" || true

# The first screen: the wizard and the Wi-Fi set-up finish at once, then the
# browser's top menu is drawn.
fifo=$root/dev/BrisvalDriverKeypad
wait_for 10 test -p "$fifo" || fail "no keypad FIFO"
frame_of() { od -An -tx1 -v "$lcd" 2>/dev/null | tr -d ' \n'; }
if [ $display = real ]; then
    lit() { [ "$(stat -c %s "$lcd" 2>/dev/null || echo 0)" -eq 1028 ]; }
    wait_for 10 lit || fail "BrisvalShow wrote no frame"
    # Let the first screen settle: two equal frames half a second apart.
    stable() { local a; a=$(frame_of); sleep 0.5; [ "$a" = "$(frame_of)" ]; }
    wait_for 10 stable || fail "the first screen never settled"
    before=$(frame_of)
    python3 "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/first-screen.txt" || true
else
    drawn() { grep -q '^13 a1 b1 ' "$work/display.log"; }
    wait_for 10 drawn || fail "the browser's list was not drawn"
fi

# Joystick down (code 12), kind 1: one little-endian word.
printf '\x0c\x00\x01\x00' > "$fifo"
notice() { grep -q '^0d a1 b11 m2 len0' "$work/audio.log"; }
wait_for 10 notice || fail "the key notice did not reach the audio link"
if [ $display = real ]; then
    changed() { [ "$(frame_of)" != "$before" ]; }
    wait_for 10 changed || fail "the key did not change the screen"
    python3 "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$work/after-key.txt" || true
else
    moved() { grep -q '^13 a1 b2 ' "$work/display.log"; }
    wait_for 10 moved || fail "the key did not move the browser's selection"
fi

kill -TERM "$kernel"
ended() { ! kill -0 "$kernel" 2>/dev/null; }
wait_for 10 ended || fail "SIGTERM did not end the controller"
wait "$kernel" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "the controller exited with $status"
grep -q $'^\*\*\*\* Arr\xeat Brisval Kernel \*\*\*\*$' "$work/kernel.log" || fail "no stop line"
echo "kernel_start_keys: passed (display: $display)"
