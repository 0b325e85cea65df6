#!/usr/bin/env bash
# System test of how ./run.sh holds its sandbox, on the tree already built: a
# second run on a sandbox in use is refused at once with a message naming
# --sandbox, and kill -9 of the first run's runner ends every process it
# started. Runs inside a private network namespace.
set -euo pipefail

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}
work=$(mktemp -d)
runner=
cleanup() {
    [ -z "$runner" ] || kill -9 "$runner" 2>/dev/null || true
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
root=$work/sandbox
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log "$root/var/run-summary.txt"; do
        [ -f "$f" ] && { echo "== $f" >&2; tail -n 30 "$f" >&2; }
    done
    exit 1
}
# waits up to $1 seconds for the command after it to succeed
wait_for() {
    local limit=$1; shift
    local deadline=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# The first run waits at its first screen for much longer than this test.
# That screen's PNG comes once it settled, after the update offered at boot
# and the restart it asks for, while which the programs are briefly gone.
BRISVAL_STATION_SECONDS=10 "$source/run.sh" --configured --no-build --build-dir "$build" --sandbox "$root" \
    --keys "wait:600" --png "$work/png" > "$work/first.log" 2>&1 &
runner=$!
settled() { [ -s "$work/png/00-start.png" ] && grep -q "BrisvalKernel" <("$source/tests/run/sandbox-processes.py" "$root"); }
# Its media are generated first, which a busy machine takes minutes over.
wait_for 600 settled || fail "the first run's first screen did not settle within 600 s"

status=0
timeout 300 "$source/run.sh" --configured --no-build --build-dir "$build" --sandbox "$root" --keys "1" \
    > "$work/second.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "the second run on the same sandbox exited with $status, not 1"
grep -q -- "--sandbox DIR" "$work/second.log" || fail "the refusal does not name --sandbox"
grep -q "BrisvalKernel" <("$source/tests/run/sandbox-processes.py" "$root") ||
    fail "the first run's controller did not survive the refused second run"

kill -9 "$runner"
wait "$runner" 2>/dev/null || true
runner=
gone() { ! "$source/tests/run/sandbox-processes.py" "$root" > "$work/left.log"; }
wait_for 120 gone || fail "processes of the killed run still run: $(cat "$work/left.log")"
echo "run_lock_orphans: passed"
