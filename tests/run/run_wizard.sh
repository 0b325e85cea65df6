#!/usr/bin/env bash
# System test of the first-use wizard through ./run.sh's scripted mode, on
# the tree already built: a fresh sandbox starts in the wizard; the keypad
# chooses the language, joins the simulated home network (its saved key),
# takes a time zone and a localisation from the radio service; the device is
# then set up and plays preset 1. (A device on its first use is offered no
# update by the run's stand-in server.)
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/run/run_test_lib.sh"
rt_init
png=$work/png

# Start, the language list and its first language; page 2, the network list
# and the home network, its saved key, the help page, DHCP (the join takes a
# few seconds); page 3 and the first zone; page 4 and the first localisation;
# the confirmation; then preset 1.
keys="enter enter wait:3 enter enter wait:3 enter enter enter wait:20 snap"
keys+=" enter wait:4 enter wait:4 enter wait:6 enter wait:8 enter wait:6 enter wait:6 snap"
keys+=" 1 wait:6 snap"
rt_scripted 600 "$keys" --png "$png"

sav=$root/root/data/sav
grep -q '^IsConfigurated=1' "$sav/BrisvalWizard.ini" || fail "the wizard did not mark the device set up"
[ -s "$sav/BrisvalTimeZone.ini" ] || fail "no time zone was chosen"
log=$root/var/radio-service.jsonl
grep -q '"request": "SetLocalization"' "$log" || fail "no localisation was chosen from the radio service"
grep -q 'ifconfig wlan0 mtu 1500' "$root/var/commands.log" || fail "the home network was not joined"
grep '"request": "Menu"' "$log" | grep -q '"WMenuID": "501"' || fail "preset 1 was not asked for"
grep -q '"path": "/icy/station1.mp3"' "$root/var/stream-server.jsonl" ||
    fail "preset 1's stream was not fetched"
python3 - "$root/var/sound.wav" <<'PY' || fail "no PCM of the station"
import sys, wave
with wave.open(sys.argv[1]) as w:
    frames = w.readframes(w.getnframes())
sys.exit(0 if frames.strip(b"\0") else 1)
PY
[ ! -s "$root/dev/mtd3" ] || ! cmp -s -n 120000 "$root/dev/mtd3" "$root/srv/update/brisvalk.bin" ||
    fail "an update was written during the first use"
echo "run_wizard: passed"
