#!/usr/bin/env bash
# System test of ./run.sh with the USB key in (--usb-key) on a fresh set-up
# sandbox, its keypad driven from here, on the tree already built. The key
# goes in a second after the controller first connects to the USB service;
# the update at boot then restarts the device, and the restarted controller
# is told at once of the key that is still in, as a device that boots with
# a key in finds it: the source menu has the key's entry, which opens the
# key. The stand-in USB service logs a line per connection and per event
# it sent.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache BrisvalUpdate
usb_log=$root/var/usb-service.log
BRISVAL_STATION_SECONDS=40 rk_start_run --configured --usb-key 1
grep -q 'asked for a restart' "$work/run.log" || fail "the update at boot did not restart the device"

# The restarted device lands on the source menu, on the key's entry, or on
# the key's list, whose Left leads there. Enter on the entry opens the key,
# with its files.
key_title=$(title_hex "USB key") sources_title=$(title_hex "Sources")
_key_list() { shows_title "$key_title" && list_shown; }
_key_entry() { shows_title "$sources_title" && list_shown && shows_text "USB key"; }
_key_found() { _key_entry || _key_list; }
wait_for 120 _key_found || fail "the restarted device shows neither the USB key's entry nor its list"
if ! _key_entry; then
    press left:list
    _key_entry || fail "the source menu has no entry for the USB key"
fi
ks_key "$(ks_code enter)" 1
wait_for 120 _key_list || fail "the USB key's entry did not open the key"
_key_files() { shows_text "Evening Hum"; }
wait_for 120 _key_files || fail "the USB key's list does not show its files"
stop_run || fail "the run did not end on SIGTERM"
wait "$run" || fail "the run exited with $?"

# Each controller that connected, the first and the restarted one, was sent
# the key's plug event once.
"$python" - "$usb_log" <<'PY' || fail "the USB service did not tell each controller of the key: $(tr '\n' ' ' < "$usb_log")"
import sys
lines = [l for l in open(sys.argv[1]).read().splitlines() if l != "closed"]
sys.exit(0 if lines == ["connected", "sent plug /mnt/usb"] * 2 else 1)
PY
echo "run_usb_key_restart: passed"
