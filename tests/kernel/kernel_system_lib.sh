# Shell helpers of the controller's system tests; source it from a test
# script (bash, set -euo pipefail). Each test runs in a fresh sandbox under
# mktemp -d inside its own network namespace (brisval_system_test).
#
#   ks_init                      work folder, sandbox ($root), cleanup on exit
#   ks_sandbox PROG...           lays out the sandbox; fails when a PROG is not built
#   ks_run NAME PROG             runs a program of the sandbox, log $work/NAME.log
#   ks_peer NAME SCRIPT ARGS...  runs a stand-in of tests/peers, log $work/NAME.log
#   ks_radio_road FIXTURES       radio service, display, engine, cache, stand-ins, controller
#   ks_served REQUEST            the radio service answered such a request
#   ks_cache_root_menu           a cache stand-in that answers the root-menu request
#   ks_wait_listening N          until N ports 2000-2010 listen
#   ks_start_kernel              starts BrisvalKernel ($kernel)
#   ks_wait_connected LINK...    until each stand-in logged its connection
#   ks_lcd_settled               until BrisvalShow's frame is written and stable
#                                (the first time, after the Wi-Fi set-up: ks_wifi_joined)
#   ks_network_up                until the controller joined the sandbox's home
#                                network (its last command of the join ran)
#   ks_wifi_joined               ks_network_up, then until the join's closing
#                                pop-up has gone
#   ks_code NAME                 a key's driver code (up, down, right, left,
#                                select or enter, home, fav, 1-8)
#   ks_press NAME...             each key, then until the screen changed and
#                                settled
#   ks_popup_gone WHAT           until the screen stayed the same for 3 s, longer
#                                than a pop-up's 2 s (WHAT: the step, for the failure)
#   ks_lcd_ascii FILE            the LCD frame as text
#   ks_set_clock EPOCH           sets the sandbox's wall clock, as the cache would
#   ks_stop_kernel               SIGTERM, then a clean exit and its stop line
#   $python                      the Python interpreter (for stand-ins and tools)
#   wait_for SECONDS CMD...      polls CMD every 0.1 s for at most SECONDS (an
#                                upper bound: a fast run goes on at once); on
#                                the time-out it says what it waited for, how
#                                long, and returns 1
#   fail MESSAGE                 the message and the tails of the work logs; exit 1

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}
peers=$source/tests/peers
# The interpreter itself, found once: a version manager's shim in front of
# python3 starts a dozen processes per call, seconds on a busy machine.
python=$(python3 -c 'import sys; print(sys.executable)')

ks_init() {
    work=$(mktemp -d)
    root=$work/sandbox
    pids=()
    trap ks_cleanup EXIT
}

ks_cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log "$work"/*.txt; do
        [ -f "$f" ] && { echo "== $f" >&2; tail -n 40 "$f" >&2; }
    done
    exit 1
}

wait_for() {
    local limit=$1; shift
    local start now
    start=$(date +%s%N)
    until "$@"; do
        now=$(date +%s%N)
        if [ "$now" -ge $(( start + limit * 1000000000 )) ]; then
            echo "waited $(( (now - start) / 1000000000 )) s (at most $limit s) for: $*" >&2
            return 1
        fi
        sleep 0.1
    done
}

ks_sandbox() {
    "$source/tools/sandbox/make-sandbox.sh" "$root" "$build" >/dev/null
    local prog
    for prog in "$@"; do
        [ -x "$root/root/bin/$prog" ] || fail "$prog is not built"
    done
    export BRISVAL_ROOT=$root
    lcd=$root/dev/BrisvalDriverLCD
    dsp=$root/dev/sound/dsp
    fifo=$root/dev/BrisvalDriverKeypad
}

ks_run() {
    local name=$1 prog=$2
    [ "$prog" = BrisvalShow ] && : > "$lcd"
    (cd "$root/root/bin" && exec "./$prog") > "$work/$name.log" 2>&1 &
    pids+=($!)
}

ks_peer() {
    local name=$1 script=$2; shift 2
    "$python" "$peers/$script" "$@" --log "$work/$name.log" &
    pids+=($!)
}

# The browser's top menu waits for the service's root menu: the cache
# stand-in answers every menu request under its id with an empty one.
ks_cache_root_menu() {
    ks_peer cache menu_cache_peer.py --port 2004
}

# The road of a radio-service station: the stand-in radio service with
# the fixtures folder $1, the real display, engine and cache, stand-ins for
# the update, power, USB and UPnP links, and the controller, up to the
# cache's first answer from the service (it sets the clock; the browser's
# top menu follows).
ks_radio_road() {
    ks_peer service radio_service.py --port 8080 --fixtures "$1" \
        --keys-ini "$root/root/data/conf/BrisvalCache.ini" > "$work/service.out"
    ks_run show BrisvalShow
    ks_run audio BrisvalAudio
    ks_run cache BrisvalCache
    ks_peer update linkpeer.py --port 2010 --fixed 6
    ks_peer power power_service.py
    ks_peer usb usb_service.py
    ks_peer upnp linkpeer.py --port 2005
    ks_wait_listening 7
    _ks_service_up() { grep -q '^READY' "$work/service.out"; }
    wait_for 120 _ks_service_up || fail "the radio service did not start"
    ks_start_kernel
    ks_wait_connected update usb upnp
    ks_network_up
    wait_for 120 ks_served DateTime || fail "the cache never reached the radio service"
}

# True once the radio service stand-in answered a request of that name.
ks_served() { grep -q "\"request\": \"$1\"" "$work/service.log" 2>/dev/null; }

ks_wait_listening() {
    local want=$1
    _ks_listening() { [ "$(awk '$4 == "0A" && $2 ~ /:07D[0-9A]$/' /proc/net/tcp | wc -l)" -ge "$want" ]; }
    wait_for 120 _ks_listening || fail "the programs and peers did not start listening"
}

ks_start_kernel() {
    (cd "$root/root/bin" && exec ./BrisvalKernel) > "$work/kernel.log" 2>&1 &
    kernel=$!
    pids+=($kernel)
}

ks_wait_connected() {
    local link
    _ks_connected() { grep -q '^connected' "$work/$1.log" 2>/dev/null; }
    for link in "$@"; do
        wait_for 120 _ks_connected "$link" || fail "the controller did not connect the $link link"
    done
}

frame_of() { od -An -tx1 -v "$lcd" 2>/dev/null | tr -d ' \n'; }

ks_lcd_settled() {
    _ks_lit() { [ "$(stat -c %s "$lcd" 2>/dev/null || echo 0)" -eq 1028 ]; }
    _ks_stable() { local a; a=$(frame_of); sleep 0.5; [ "$a" = "$(frame_of)" ]; }
    wait_for 120 _ks_lit || fail "BrisvalShow wrote no frame"
    [ -n "${ks_joined:-}" ] || ks_wifi_joined
    wait_for 120 _ks_stable || fail "the screen never settled"
}

# The start-up joins the home network of the sandbox's simulated radio: the
# connection ends with its last command, then a pop-up that closes within
# 2 s, and the first screen comes; keys are dropped until then.
ks_network_up() {
    _ks_joined() { grep -qx 'ifconfig wlan0 mtu 1500' "$root/var/commands.log" 2>/dev/null; }
    wait_for 180 _ks_joined || fail "the controller did not join the sandbox's home network"
}

ks_wifi_joined() {
    ks_network_up
    ks_popup_gone "the Wi-Fi set-up"
    ks_joined=1
}

ks_popup_gone() {
    _ks_popup_gone() { local a; a=$(frame_of); sleep 3; [ "$a" = "$(frame_of)" ]; }
    wait_for 120 _ks_popup_gone || fail "the screen never settled after $1"
}

# The keypad driver's code of a key name.
ks_code() {
    case $1 in
        up) echo 11 ;; down) echo 12 ;; right) echo 13 ;; left) echo 14 ;;
        select|enter) echo 15 ;; home) echo 9 ;; fav) echo 10 ;; [1-8]) echo "$1" ;;
        *) fail "no key $1" ;;
    esac
}

# A key is handled once the screen answers it: the next key waits for that
# instead of a pause, however long a busy machine takes.
ks_press() {
    local name before
    for name in "$@"; do
        before=$(frame_of)
        ks_key "$(ks_code "$name")" 1
        _ks_changed() { [ "$(frame_of)" != "$before" ]; }
        wait_for 120 _ks_changed || fail "key $name changed nothing on the screen"
        ks_lcd_settled
    done
}

ks_lcd_ascii() { "$python" "$source/tools/lcdview/lcdview.py" "$lcd" --ascii > "$1"; }

ks_set_clock() {
    # The sandbox clock is the machine's plus an offset in microseconds,
    # replaced whole, as every program of the sandbox reads it.
    local target=$1 now
    now=$(date +%s%N)
    echo $(( target * 1000000 - now / 1000 )) > "$root/var/clock.new"
    mv "$root/var/clock.new" "$root/var/clock"
}

ks_key() {  # ks_key CODE KIND: one keypad event, as the driver gives it
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(( $1 & 255 )) $(( $1 >> 8 )) $(( $2 & 255 )) $(( $2 >> 8 )))" > "$fifo"
}

ks_stop_kernel() {
    kill -TERM "$kernel"
    _ks_ended() { ! kill -0 "$kernel" 2>/dev/null; }
    wait_for 120 _ks_ended || fail "SIGTERM did not end the controller"
    local status
    wait "$kernel" && status=0 || status=$?
    [ "$status" -eq 0 ] || fail "the controller exited with $status"
    grep -q $'^\*\*\*\* Arr\xeat Brisval Kernel \*\*\*\*$' "$work/kernel.log" || fail "no stop line"
}
