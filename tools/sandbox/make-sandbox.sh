#!/usr/bin/env bash
# Lays out a sandbox folder in which the programs of a host build run as on
# the device: every absolute path they use maps under it (BRISVAL_ROOT).
#
#   make-sandbox.sh ROOT BUILD_DIR
#
#   ROOT/root/bin        the programs found in BUILD_DIR (links), BrisvalDNS, skin.data
#   ROOT/root/data/conf  factory files, copied from tools/sandbox/conf/
#   ROOT/root/data/sav   settings the programs write; BrisvalWizard.ini marks
#                        the device as set up unless BRISVAL_FIRST_USE=1 (then
#                        the first-use wizard runs until it is completed)
#   ROOT/etc             wifi.macaddress (a made-up, locally administered MAC),
#                        localtime (a link to the catalogue's UTC zone), hosts
#                        (the radio service's host name at its local stand-in,
#                        for BrisvalDNS)
#   ROOT/dev             device stand-ins (sound/, MTD partitions as plain files)
#   ROOT/proc/sys/brisval/ucb1400   codec registers as hexadecimal text files
#   ROOT/mnt             the USB key's mount point
#   ROOT/fakebin         stand-ins for shell commands: the simulated radio
#                        (the build's tools/wifiradio) under the name of each
#                        wireless tool it stands in for
#   ROOT/radio           the simulated radio: neighbourhood.json (the access
#                        points in range), state.json and the link file wlan0
#                        that the stand-ins keep (tools/sandbox/radio/)
#   ROOT/var             commands.log, clock offset, device logs
#
# Run the programs with BRISVAL_ROOT=ROOT and their working directory at
# ROOT/root/bin. ROOT may exist already (mktemp -d); nothing outside it is
# touched.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: make-sandbox.sh ROOT BUILD_DIR" >&2
    exit 2
fi
root=$1
build=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

case "$root" in
    "" | / | //*) echo "make-sandbox.sh: refusing to lay out a sandbox at '$root'" >&2; exit 2 ;;
esac
mkdir -p "$root"
root=$(cd "$root" && pwd)
if [ "$root" = / ]; then
    echo "make-sandbox.sh: refusing to lay out a sandbox at /" >&2
    exit 2
fi

mkdir -p "$root"/root/bin "$root"/root/data/conf "$root"/root/data/sav \
         "$root"/etc "$root"/dev/sound "$root"/proc/sys/brisval/ucb1400 \
         "$root"/mnt "$root"/fakebin "$root"/var "$root"/radio

# Programs: whatever this build has made so far.
for prog in BrisvalKernel BrisvalAudio BrisvalShow BrisvalCache BrisvalUPnP BrisvalUpdate BrisvalDNS; do
    found=$(find "$build" -path "$build/_deps" -prune -o -type f -name "$prog" -perm -u+x -print 2>/dev/null | head -n 1)
    if [ -n "$found" ]; then
        ln -sfn "$found" "$root/root/bin/$prog"
    fi
done
skin=$(find "$build" -type f -name skin.data 2>/dev/null | head -n 1)
if [ -z "$skin" ] && [ -f "$here/skin.data" ]; then
    skin=$here/skin.data
fi
if [ -n "$skin" ]; then
    cp "$skin" "$root/root/bin/skin.data"
fi

# Factory files kept in the repository.
if [ -d "$here/conf" ]; then
    cp -R "$here/conf/." "$root/root/data/conf/"
fi
# The simulated radio, under the names of the tools it stands in for.
radio_tool=$(find "$build" -path "$build/_deps" -prune -o -type f -name wifiradio -perm -u+x -print 2>/dev/null | head -n 1)
if [ -n "$radio_tool" ]; then
    "$radio_tool" --install "$root/fakebin"
else
    echo "make-sandbox.sh: $build has no wifiradio; the sandbox has no Wi-Fi" >&2
fi

# The radio neighbourhood: the home network is in range, and its key is
# saved, so the controller joins it at start as on a set-up device. A
# neighbourhood or settings kept from an earlier run stay as they are.
[ -e "$root/radio/neighbourhood.json" ] || cp "$here/radio/neighbourhood.json" "$root/radio/"
if [ ! -e "$root/root/data/sav/BrisvalWifi.ini" ]; then
    (umask 077 && cp "$here/radio/BrisvalWifi.ini" "$root/root/data/sav/BrisvalWifi.ini")
fi
# The Wi-Fi module's link, not associated: without this file the
# controller finds no wireless driver.
[ -e "$root/radio/wlan0" ] || printf 'ap none\nessid -\nquality 0 0 0\ndongle 0\n' > "$root/radio/wlan0"

# The sounds shipped with the device, generated (never downloaded).
if [ ! -f "$root/root/data/conf/default_alarm.mp3" ] && command -v ffmpeg >/dev/null; then
    "$here/../sounds/make-sounds.sh" "$root/root/data/conf"
fi

# The device's time zone: a link to a zone file of the catalogue. The
# sandbox starts on UTC; the time-zone screen relinks it.
if [ ! -L "$root/etc/localtime" ] && [ -f "$root/root/data/conf/timezone/UTC" ]; then
    ln -sfn "$root/root/data/conf/timezone/UTC" "$root/etc/localtime"
fi

# The sandbox's name look-up: the radio service's host (the factory
# settings' DNSName) is its stand-in on this network's loopback.
service_host=$(sed -n 's/^DNSName=\([^[:space:];]*\).*/\1/p' "$root/root/data/conf/BrisvalCache.ini" 2>/dev/null | head -n 1)
printf '127.0.0.1 localhost %s\n' "$service_host" > "$root/etc/hosts"

# 17 characters, no line end, as the device's file holds it.
printf '%s' "02:42:56:00:00:01" > "$root/etc/wifi.macaddress"

for reg in reg00 reg2a reg2c reg5a reg5c reg66 reg6a reg6c gpio0; do
    [ -e "$root/proc/sys/brisval/ucb1400/$reg" ] || printf '0\n' > "$root/proc/sys/brisval/ucb1400/$reg"
done
# The LCD driver's node: the display program ends at once without it.
[ -e "$root/dev/BrisvalDriverLCD" ] || : > "$root/dev/BrisvalDriverLCD"
# Flash partitions: erased (0xFF) files; the kernel and ramdisk partitions
# get a real size so that an update can be written into them.
for n in 1 2 3 4 5 6; do
    if [ ! -e "$root/dev/mtd$n" ]; then
        case $n in
            3|4) head -c $((4 * 1024 * 1024)) /dev/zero | tr '\000' '\377' > "$root/dev/mtd$n" ;;
            *) : > "$root/dev/mtd$n" ;;
        esac
    fi
done
# The first-use wizard: a sandbox counts as set up unless BRISVAL_FIRST_USE=1
# asks for the wizard (a state the wizard itself wrote is kept).
wizard_state=$root/root/data/sav/BrisvalWizard.ini
if [ "${BRISVAL_FIRST_USE:-0}" != 1 ] && [ ! -e "$wizard_state" ]; then
    printf '[Wizard]\nIsConfigurated=1\n' >"$wizard_state"
fi

exit 0
