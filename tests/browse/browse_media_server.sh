#!/usr/bin/env bash
# System test: a track of a media server, from the keypad to sound. minidlna
# (Debian) serves a folder of 105 generated, tagged MP3 tracks on one end of
# a veth pair; the real BrisvalUPnP is bound to the other end and the real
# controller, BrisvalAudio and BrisvalShow run with stand-ins for the other
# links. The keypad opens the media-server entry of the top menu, chooses
# minidlna, walks down its folder view to the tracks (a listing in pages of
# 100), goes Up from the first track (the listing wraps to its last page,
# last track) and opens that track: PCM reaches the sandbox's sound device
# and the LCD shows the track's title. Each step is awaited in minidlna's
# own log of the requests it was sent. Runs inside a private network
# namespace; skips when minidlna or ffmpeg is not installed.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"

for tool in minidlnad ffmpeg ip; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

ks_init
ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow BrisvalUPnP

# The network: a veth pair in this namespace, both ends accepting the other
# end's multicast (they share the namespace).
device_addr=10.213.9.1
server_addr=10.213.9.2
ip link set lo up
ip link add veth0 type veth peer name veth1
ip addr add $device_addr/24 dev veth0
ip addr add $server_addr/24 dev veth1
ip link set veth0 up
ip link set veth1 up
for dev in all veth0 veth1; do
    echo 0 > /proc/sys/net/ipv4/conf/$dev/rp_filter
    echo 1 > /proc/sys/net/ipv4/conf/$dev/accept_local
done
ip route add 239.0.0.0/8 dev veth0

# The music: Tracks/ holds "Track 000" .. "Track 104", title tags only,
# 30 seconds of 440 Hz each (one MP3 body, a tag per file). The sound device
# is paced, so the track plays for its length and its title stays.
music=$work/music
mkdir -p "$music/Tracks" "$work/minidlna/db" "$work/minidlna/log"
ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=30" \
    -c:a libmp3lame -b:a 32k -ar 44100 -write_xing 0 -id3v2_version 0 -y "$work/base.mp3"
"$python" - "$work/base.mp3" "$music/Tracks" <<'PY'
import os, struct, sys
audio = open(sys.argv[1], "rb").read()
for i in range(105):
    text = b"\0" + ("Track %03d" % i).encode("latin-1")
    body = b"TIT2" + struct.pack(">I", len(text)) + b"\0\0" + text
    n = len(body)
    size = bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
    with open(os.path.join(sys.argv[2], "%03d.mp3" % i), "wb") as f:
        f.write(b"ID3\x03\x00\x00" + size + body + audio)
PY
cat > "$work/minidlna/minidlna.conf" <<EOF
port=8200
network_interface=veth1
media_dir=A,$music
friendly_name=Brisval Test Server
db_dir=$work/minidlna/db
log_dir=$work/minidlna/log
log_level=general,artwork,database,inotify,scanner,metadata,ssdp,tivo=warn,http=debug
inotify=no
notify_interval=30
enable_tivo=no
strict_dlna=no
album_art_names=none
EOF
minidlnad -f "$work/minidlna/minidlna.conf" -P "$work/minidlna/minidlna.pid" -S \
    > "$work/minidlna.out" 2>&1 &
pids+=($!)
mlog=$work/minidlna/log/minidlna.log
scanned() { grep -q 'finished' "$mlog" 2>/dev/null; }
wait_for 120 scanned || fail "minidlna did not scan the music"

export BRISVAL_UPNP_INTERFACE=$device_addr
export LSAN_OPTIONS=suppressions=$source/tests/upnp/lsan-libupnp.supp
export BRISVAL_DSP_PACE=1
ks_run show BrisvalShow
ks_run audio BrisvalAudio
ks_run upnp BrisvalUPnP
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_cache_root_menu
ks_wait_listening 7
ks_start_kernel
ks_wait_connected update usb cache

# BrisvalUPnP has found minidlna once it fetched its description.
described() { grep -q 'GET /rootDesc.xml' "$mlog"; }
wait_for 120 described || fail "BrisvalUPnP never fetched minidlna's description"
ks_lcd_settled

# browses ID: how many listings of object ID minidlna was asked for (the
# SOAP request as its log holds it); browsed N ID: at least N.
browses() {
    grep -A1 "<ObjectID>$1</ObjectID>" "$mlog" 2>/dev/null |
        grep -c '<BrowseFlag>BrowseDirectChildren' || true
}
browsed() { [ "$(browses "$2")" -ge "$1" ]; }
# step KEY WHAT ID: presses KEY, then waits for a new listing of ID and for
# its page on the screen: the screen outlasts the loading pop-up, which a
# key would otherwise meet.
step() {
    local before
    before=$(browses "$3")
    ks_key "$1" 1
    wait_for 120 browsed $((before + 1)) "$3" || fail "no listing of $2 reached minidlna"
    ks_popup_gone "the listing of $2"
}
# changed: the LCD's frame differs from $before.
changed() { [ "$(frame_of)" != "$before" ]; }
KEY_UP=11 KEY_RIGHT=13 KEY_LEFT=14

# The top menu's first entry is the media servers: Right opens the server
# list. Right on the server lists its root; when the list was asked before
# the server's announcement had been taken, the screen shows "no server"
# and Right does nothing: Left and Right ask again. A listing that comes
# late still counts for the attempt that asked for it.
ks_key $KEY_RIGHT 1
ks_lcd_settled
chosen=0
before=$(browses 0)
for _ in 1 2 3 4 5; do
    ks_key $KEY_RIGHT 1
    if wait_for 60 browsed $((before + 1)) 0; then chosen=1; break; fi
    ks_key $KEY_LEFT 1
    ks_lcd_settled
    ks_key $KEY_RIGHT 1
    ks_lcd_settled
done
[ $chosen = 1 ] || fail "choosing minidlna never listed its root"
ks_popup_gone "the listing of minidlna's root"

# The root's first container (after the Search entry) is the folder view
# (64), which holds Tracks (64$0): listed in pages of 100.
step $KEY_RIGHT "the folder view" 64
step $KEY_RIGHT "Tracks" '64\$0'
grep -q '<RequestedCount>100</RequestedCount>' "$mlog" || fail "Tracks was not listed in pages"

# Up from the first track wraps to the last page, its last track selected
# (the page may come from the UPnP program's prefetch), and Right opens it.
before=$(frame_of)
ks_key $KEY_UP 1
wait_for 120 changed || fail "Up on the first track changed nothing"
ks_popup_gone "the last page of Tracks"
ks_key $KEY_RIGHT 1

fetched() { grep -q 'GET /MediaItems/' "$mlog"; }
wait_for 120 fetched || fail "the audio engine did not fetch the track from minidlna"
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 17640 ] &&
        [ -n "$(head -c 17640 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 120 sounding || fail "no PCM reached $dsp"

# The play screen shows the track's title ("Track 104"): its title rows
# against the golden rendering (BRISVAL_UPDATE_GOLDEN=1 writes it).
golden=$source/tests/browse/golden/media-track-title.txt
title_band() { sed -n '11,26p' "$1"; }
if [ -n "${BRISVAL_UPDATE_GOLDEN:-}" ]; then
    ks_popup_gone "opening the track"
    ks_lcd_ascii "$work/play-screen.txt"
    mkdir -p "$(dirname "$golden")"
    title_band "$work/play-screen.txt" > "$golden"
fi
shows_title() {
    ks_lcd_ascii "$work/play-screen.txt" && [ "$(title_band "$work/play-screen.txt")" = "$(cat "$golden")" ]
}
wait_for 120 shows_title || fail "the LCD does not show the track's title ($golden)"

ks_stop_kernel
echo "browse_media_server: passed"
