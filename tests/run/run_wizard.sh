#!/usr/bin/env bash
# System test of the first-use wizard through ./run.sh, its keypad driven
# from here, on the tree already built: a fresh sandbox starts in the
# wizard; the keypad chooses the language, joins the simulated home network
# (its saved key), takes a time zone and a localisation from the radio
# service; the device is then set up and plays preset 1. (A device on its
# first use is offered no update by the run's stand-in server.)
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

ks_init
BRISVAL_FIRST_USE=1 ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache BrisvalUpdate
BRISVAL_STATION_SECONDS=40 rk_start_run

# Each key waits for the screen it leads to. Start, the language list and
# its first language; page 2, the network list and the home network, its
# saved key, the help page, the DHCP question and Yes: the join, however
# long it takes, then page 3.
press enter:list enter:page enter:list enter:page enter:page enter:list enter:page
grep -q 'ifconfig wlan0 mtu 1500' "$root/var/commands.log" || fail "page 3 came before the home network was joined"
# The zone list and its zone; page 4, the region already set, the region
# list and its first region, the confirmation and the source menu.
press enter:list enter:page enter:page enter:list enter:page enter:list
ks_key "$(ks_code 1)" 1
playing 1 /icy/station1.mp3
# The sound file is whole once the run has ended.
stop_run || fail "the run did not end"

sav=$root/root/data/sav
grep -q '^IsConfigurated=1' "$sav/BrisvalWizard.ini" || fail "the wizard did not mark the device set up"
[ -s "$sav/BrisvalTimeZone.ini" ] || fail "no time zone was chosen"
log=$root/var/radio-service.jsonl
grep -q '"request": "SetLocalization"' "$log" || fail "no localisation was chosen from the radio service"
grep '"request": "Menu"' "$log" | grep -q '"WMenuID": "501"' || fail "preset 1 was not asked for"
python3 - "$root/var/sound.wav" <<'PY' || fail "no PCM of the station"
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
sys.exit(0 if frames.strip(b"\0") else 1)
PY
[ ! -s "$root/dev/mtd3" ] || ! cmp -s -n 120000 "$root/dev/mtd3" "$root/srv/update/brisvalk.bin" ||
    fail "an update was written during the first use"
echo "run_wizard: passed"
