#!/usr/bin/env bash
# Runs the whole appliance on a PC: installs what is missing, builds, lays out
# a sandbox folder and starts the six programs with stand-ins for the peers
# outside the system, in a private network namespace. The LCD is drawn in the
# terminal and the keyboard is the keypad.
#
#   ./run.sh                         interactive (q quits)
#   ./run.sh --keys "1 + h" --png DIR    scripted: presses the keys, a PNG after each
#
# Options:
#   --sandbox DIR     the sandbox folder (default ./sandbox; kept after the run)
#   --build-dir DIR   the build folder (default build/run)
#   --no-build        use the build folder as it is (neither install nor build)
#   --keys "..."      scripted mode; key names as tools/run/appliance.py --help lists
#   --png DIR         scripted mode: a PNG of the LCD after each key (and at the start)
#   --pause SECONDS   scripted mode: the pause after each key (default 1.5)
#   --usb-key SECONDS plug the USB key (SANDBOX/mnt/usb) in that long after the start
#   --configured      skip the first-use wizard (a fresh sandbox starts in it)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

sandbox=$here/sandbox
build=$here/build/run
do_build=1
first_use=1
passed=()
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
    case $1 in
        --sandbox) sandbox=${2:?--sandbox needs a folder}; shift 2 ;;
        --build-dir) build=${2:?--build-dir needs a folder}; shift 2 ;;
        --no-build) do_build=0; shift ;;
        --configured) first_use=0; shift ;;
        --keys | --png | --pause | --usb-key) passed+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
        -h | --help) usage; exit 0 ;;
        *) echo "run.sh: unknown option '$1' (--help lists them)" >&2; exit 2 ;;
    esac
done

case "$sandbox" in
    "" | /) echo "run.sh: refusing the sandbox '$sandbox'" >&2; exit 2 ;;
esac
# One run per sandbox: a second one would drive the first one's LCD and
# overwrite its sound. The lock is held until the run ends, however it ends.
mkdir -p "$sandbox/var"
exec {lock}>"$sandbox/var/run.lock"
if ! flock -n "$lock"; then
    echo "run.sh: another run is using the sandbox $sandbox; quit it first, or give this" \
         "run a sandbox of its own with --sandbox DIR" >&2
    exit 1
fi

if [ "$do_build" = 1 ]; then
    "$here/scripts/setup-deps.sh" --run
    mkdir -p "$build"
    echo "run.sh: building in $build (log: $build/run-build.log)"
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DBRISVAL_PLATFORM=host -DBRISVAL_TESTS=OFF >"$build/run-build.log" 2>&1
    # Every program that builds is run; one that does not is reported as
    # missing. The build tool's step count shows how far it is.
    if ! cmake --build "$build" -j "$(nproc)" -- -k 0 2>&1 | tee -a "$build/run-build.log" |
            "$here/tools/run/build-progress.py"; then
        echo "run.sh: part of the build failed (see $build/run-build.log); running what was built"
    fi
elif [ ! -f "$build/CMakeCache.txt" ]; then
    echo "run.sh: there is no build in $build; run without --no-build to make one" >&2
    exit 1
fi

BRISVAL_FIRST_USE=$first_use "$here/tools/sandbox/make-sandbox.sh" "$sandbox" "$build"
if [ "$first_use" = 0 ]; then
    printf '[Wizard]\nIsConfigurated=1\n' >"$sandbox/root/data/sav/BrisvalWizard.ini"
fi
sandbox=$(cd "$sandbox" && pwd)
"$here/tools/run/make-media.sh" "$sandbox"

# The run itself stays in the foreground, so the terminal is its keyboard. It
# is the first process of a PID namespace of its own: whatever ends it (q,
# Ctrl-C, kill -9) ends every process it started; SIGTERM and SIGHUP to this
# script reach it (tools/netns-run passes them on) and end it as q does.
BRISVAL_PID_NAMESPACE=1 exec "$here/tools/netns-run" python3 "$here/tools/run/appliance.py" \
     --sandbox "$sandbox" --source "$here" ${passed[@]+"${passed[@]}"}
