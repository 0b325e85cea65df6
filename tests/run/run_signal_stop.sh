#!/usr/bin/env bash
# System test of ./run.sh ended from outside, on the tree already built: a
# scripted run in the middle of a long wait:N ends within 10 s of SIGTERM
# (a CI job's time-out, a service manager), as q ends it: every process it
# started has ended, each of them by its own stop, and the sandbox is free.
# Then the same with SIGHUP (a closed terminal) on the same sandbox, whose
# start shows that the first run left it unlocked.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

ks_init
# A first use: the wizard's first page is the first screen, with no network
# to join and no update to wait for.
BRISVAL_FIRST_USE=1 ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache

_run_ended() { ! kill -0 "$run" 2>/dev/null; }
for signal in TERM HUP; do
    # The first screen's PNG is the new run's.
    rm -rf "$work/png"
    rk_start_run
    grep -q BrisvalKernel <("$python" "$source/tests/run/sandbox-processes.py" "$root") ||
        fail "the controller of the run is not running"
    kill -s "$signal" "$run"
    wait_for 10 _run_ended || fail "SIG$signal did not end the run within 10 s"
    # The namespace's first process ends only once every process in it has.
    "$python" "$source/tests/run/sandbox-processes.py" "$root" > "$work/left.txt" &&
        fail "processes of the run still run after SIG$signal: $(cat "$work/left.txt")"
    grep -q "appliance: stopped every process it started" "$work/run.log" ||
        fail "the run did not stop its processes after SIG$signal"
    grep -q "killed after" "$root/var/run-summary.txt" &&
        fail "after SIG$signal a process of the run had to be killed"
    grep -q "BrisvalKernel pid .*: exit 0" "$root/var/run-summary.txt" ||
        fail "after SIG$signal the controller did not end by its own stop"
done
flock -n "$root/var/run.lock" true || fail "the sandbox is still locked after the runs"
echo "run_signal_stop: passed"
