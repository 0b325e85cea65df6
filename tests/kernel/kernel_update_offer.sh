#!/usr/bin/env bash
# System test: a firmware update offered at boot, end to end. The controller
# runs with the real BrisvalUpdate and BrisvalShow, the stand-in update
# server (which has an update) and the stand-in power service (a battery
# sample); stand-ins answer the other links. Once the network is up the agent
# offers the update; the controller accepts it and shows the checking
# screen; the images are downloaded, verified and written to the sandbox's
# flash files byte for byte; the progress reaches 100 % on the LCD and the
# reboot is requested (logged in the sandbox, never run). Runs inside a
# private network namespace.
set -euo pipefail
. "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalUpdate

server_port=8085
images=$work/images
mkdir -p "$images"
# Two images of fixed content (so the screens are the same every run).
"$python" - "$images" <<'PY'
import random, sys
rng = random.Random(7)
for name, size in (("brisvalk.bin", 100003), ("brisvalrd.bin", 70001)):
    with open(sys.argv[1] + "/" + name, "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(size)))
PY
cat >> "$root/root/data/sav/BrisvalSetup.ini" <<INI
[Update]
DNSName=127.0.0.1
TCPPort=$server_port
INI
factory=$root/root/data/conf/BrisvalUpdate.ini
sed -i -e 's/^DefaultHost=.*/DefaultHost=127.0.0.1/' -e 's/^SettleSeconds=.*/SettleSeconds=0/' "$factory"

# Each file request is held a moment, so that each screen stays long enough
# to be seen on the LCD.
ks_peer server update_server.py --port $server_port --images "$images" --keys-ini "$factory" \
    --mode 200 --hold 0.8
ks_run show BrisvalShow
ks_run update BrisvalUpdate
ks_peer audio linkpeer.py --port 2001
ks_peer power power_service.py --battery 95
ks_peer usb usb_service.py
ks_cache_root_menu
ks_peer upnp linkpeer.py --port 2005

# Every distinct LCD frame, as text, in the order shown.
mkdir -p "$work/frames"
"$python" - "$lcd" "$work/frames" "$source/tools/lcdview" <<'PY' &
import os, sys, time
sys.path.insert(0, sys.argv[3])
import lcdview
last, n = None, 0
while True:
    try:
        text = lcdview.ascii_text(lcdview.read_frame(sys.argv[1]))
    except (SystemExit, OSError, IndexError, ValueError):
        text = None
    if text is not None and text != last:
        last, n = text, n + 1
        with open("%s/%04d.txt" % (sys.argv[2], n), "w") as f:
            f.write(text)
    time.sleep(0.02)
PY
pids+=($!)

ks_wait_listening 7
ks_start_kernel
ks_wait_connected power usb cache upnp

offered() { grep -q 'QUERY --update-due--> DOWNLOAD' "$work/update.log"; }
wait_for 180 offered || fail "the agent made no offer that the controller accepted"

# The images written and the reboot asked for.
rebooted() { grep -qx 'reboot' "$root/var/commands.log" 2>/dev/null; }
wait_for 120 rebooted || fail "no reboot was requested"
grep -q 'FLASH --flashed--> DONE' "$work/update.log" || fail "the agent did not report the flash"
"$python" - "$images" "$root/dev" <<'PY' || fail "the flash files do not hold the images"
import struct, sys
images, dev = sys.argv[1], sys.argv[2]
for name, n in (("brisvalk.bin", 3), ("brisvalrd.bin", 4)):
    image = open(images + "/" + name, "rb").read()
    flash = open("%s/mtd%d" % (dev, n), "rb").read()
    assert flash[:len(image)] == image, "mtd%d: the image differs" % n
    assert flash[len(image):-4] == b"\xff" * (len(flash) - 4 - len(image)), "mtd%d: not erased" % n
    acc = 0
    for i in range(0, len(flash) - 4, 4):
        acc ^= struct.unpack_from("<I", flash, i)[0]
    assert struct.unpack("<I", flash[-4:])[0] == acc, "mtd%d: checksum" % n
PY

# The offer at boot was shown (the checking screen while the sizes are
# asked), and after the result popup the screen stays at "Updating 100%"
# over a full gauge until the restart.
shown() { local f; for f in "$work"/frames/*.txt; do cmp -s "$f" "$1" && return 0; done; return 1; }
checking=$source/tests/kernel/golden/update-offer-checking.txt
done_screen=$source/tests/kernel/golden/update-offer-done.txt
shown "$checking" || fail "the checking screen ($checking) was never on the LCD"
# The popup closes after 2 s.
at_100() { ks_lcd_ascii "$work/done.txt"; cmp -s "$work/done.txt" "$done_screen"; }
wait_for 120 at_100 || fail "the last screen differs from $done_screen (see $work/frames)"

grep -q '^duration a58 b2$' "$work/power.log" || fail "the charge duration was not sent"

ks_stop_kernel
echo "kernel_update_offer: passed"
