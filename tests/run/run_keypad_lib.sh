# Shell helpers of the system tests that drive a ./run.sh run's keypad from
# the test; source it after tests/kernel/kernel_system_lib.sh, ks_init and
# ks_sandbox (bash, set -euo pipefail).
#
#   rk_start_run        ./run.sh --configured on the sandbox, its PNGs in
#                       $png, its output in $work/run.log; returns once its
#                       first screen settled (a boot update and its restart
#                       come first); the run is ended on exit
#   stop_run            ends the run as q does

rk_start_run() {
    png=$work/png
    # The run stays up while the keys come from the test.
    "$source/run.sh" --configured --no-build --build-dir "$build" \
        --sandbox "$root" --keys "wait:900" --png "$png" > "$work/run.log" 2>&1 &
    run=$!
    pids+=($run)
    trap 'stop_run || true; ks_cleanup' EXIT
    _first_screen() { [ -s "$png/00-start.png" ]; }
    wait_for 600 _first_screen || fail "the run's first screen did not settle"
    ! grep -q 'first screen.*did not settle' "$work/run.log" || fail "the run's first screen did not settle"
}

# The run's runner ignores SIGTERM while its namespace lives: the run ends
# as with q, by SIGTERM to its first process (the appliance), also when a
# check fails.
stop_run() {
    local appliance
    appliance=$("$python" "$source/tests/run/sandbox-processes.py" "$root" | awk '$2 ~ /python/ && /appliance\.py/ {print $1; exit}')
    [ -z "$appliance" ] || kill -TERM "$appliance" 2>/dev/null || true
    _run_ended() { ! kill -0 "$run" 2>/dev/null; }
    wait_for 60 _run_ended
}
