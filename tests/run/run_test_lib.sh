# Shell helpers of the system tests of ./run.sh on the tree already built;
# source it from a test script (bash, set -euo pipefail).
#
#   rt_init                  work folder ($work), sandbox path ($root), cleanup
#                            on exit (BRISVAL_KEEP=1 keeps the folder)
#   fail MESSAGE             the message and the tails of the run's logs; exit 1
#   rt_scripted LIMIT KEYS [run.sh options...]
#                            a scripted run (short generated stations) ended
#                            within LIMIT seconds and exited 0

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}

rt_init() {
    work=$(mktemp -d)
    root=$work/sandbox
    trap _rt_cleanup EXIT
}

_rt_cleanup() {
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}

fail() {
    echo "FAIL: $*" >&2
    for f in "$work/run.log" "$root"/var/*.log "$root/var/run-summary.txt"; do
        [ -f "$f" ] && { echo "== $f" >&2; tail -n 30 "$f" >&2; }
    done
    exit 1
}

rt_scripted() {
    local limit=$1 keys=$2 status=0
    shift 2
    BRISVAL_STATION_SECONDS=40 timeout -s TERM "$limit" "$source/run.sh" --no-build --build-dir "$build" \
        --sandbox "$root" --keys "$keys" "$@" >"$work/run.log" 2>&1 || status=$?
    [ "$status" -ne 124 ] || fail "the scripted run did not end in time"
    [ "$status" -eq 0 ] || fail "the scripted run exited with $status"
}
