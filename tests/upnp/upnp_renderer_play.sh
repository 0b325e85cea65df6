#!/usr/bin/env bash
# System test, end to end: a UPnP control point (curl) sets a URI on the
# device's MediaRenderer and plays it; the real BrisvalUPnP relays the
# actions to the real controller, which plays the URI on the real
# BrisvalAudio; the PCM must reach the sandbox's sound device and the
# transport state asked of the renderer must read PLAYING. The update,
# power, USB and cache links are stand-ins. A veth pair in the private
# network namespace gives the UPnP stack a real interface; the media is
# served from the other end (never loopback, which the renderer refuses).
#
# Skipped (exit 77) only when gssdp-discover or curl is missing.
set -euo pipefail

build=${BRISVAL_BUILD:?} source=${BRISVAL_SOURCE:?}
for tool in gssdp-discover curl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
peers=$source/tests/peers
work=$(mktemp -d)
root=$work/sandbox
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${BRISVAL_KEEP:-}" ]; then echo "kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log; do [ -f "$f" ] && { echo "== $f" >&2; tail -n 30 "$f" >&2; }; done
    exit 1
}
wait_for() {  # wait_for SECONDS COMMAND...: polls the command every 0.1 s
    local limit=$1; shift
    local end=$(( $(date +%s%N) + limit * 1000000000 ))
    until "$@"; do
        [ "$(date +%s%N)" -lt "$end" ] || return 1
        sleep 0.1
    done
}

device=10.213.8.1 peer=10.213.8.2
ip link add veth0 type veth peer name veth1
ip addr add $device/24 dev veth0
ip addr add $peer/24 dev veth1
ip link set veth0 up
ip link set veth1 up
for dev in all veth0 veth1; do
    echo 0 > /proc/sys/net/ipv4/conf/$dev/rp_filter
    echo 1 > /proc/sys/net/ipv4/conf/$dev/accept_local
done
ip route add 239.0.0.0/8 dev veth0

"$source/tools/sandbox/make-sandbox.sh" "$root" "$build" >/dev/null
for prog in BrisvalKernel BrisvalAudio BrisvalShow BrisvalUPnP; do
    [ -x "$root/root/bin/$prog" ] || fail "$prog is not built"
done
export BRISVAL_ROOT=$root BRISVAL_DSP_PACE=1
export LSAN_OPTIONS=suppressions=$source/tests/upnp/lsan-libupnp.supp

# Ten seconds of a 440 Hz tone, played at its real pace so that it still
# plays when the transport state is asked, 44.1 kHz stereo, served over HTTP.
media=$work/media
mkdir -p "$media"
python3 - "$media/tone.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    frames = bytearray()
    for i in range(44100 * 10):
        v = int(12000 * math.sin(2 * math.pi * 440 * i / 44100))
        frames += struct.pack("<hh", v, v)
    w.writeframes(bytes(frames))
PY
url=http://$peer:8080/tone.wav
python3 -m http.server 8080 --bind $peer --directory "$media" > "$work/http.log" 2>&1 & pids+=($!)

: > "$root/dev/BrisvalDriverLCD"
(cd "$root/root/bin" && exec ./BrisvalShow) > "$work/show.log" 2>&1 & pids+=($!)
(cd "$root/root/bin" && exec ./BrisvalAudio) > "$work/audio.log" 2>&1 & pids+=($!)
(cd "$root/root/bin" && BRISVAL_UPNP_INTERFACE=$device exec ./BrisvalUPnP) > "$work/upnp.log" 2>&1 &
upnp=$!
pids+=($upnp)
python3 "$peers/linkpeer.py" --port 2010 --fixed 6 --log "$work/update.log" & pids+=($!)
python3 "$peers/power_service.py" --log "$work/power.log" & pids+=($!)
python3 "$peers/usb_service.py" --log "$work/usb.log" & pids+=($!)
python3 "$peers/linkpeer.py" --port 2004 --log "$work/cache.log" & pids+=($!)

listening() {  # ports 2000-2010 (07D0-07DA)
    [ "$(awk '$4 == "0A" && $2 ~ /:07D[0-9A]$/' /proc/net/tcp | wc -l)" -ge 7 ]
}
wait_for 30 listening || fail "the programs and peers did not start listening"
(cd "$root/root/bin" && exec ./BrisvalKernel) > "$work/kernel.log" 2>&1 & kernel=$!
pids+=($kernel)

# The renderer appears once the controller reports the network up.
location=
for _ in 1 2; do
    location=$(gssdp-discover -i veth1 -n 4 -t urn:schemas-upnp-org:device:MediaRenderer:1 2>/dev/null |
               awk '/Location:/ {print $2; exit}')
    [ -n "$location" ] && break
done
[ -n "$location" ] ||
    fail "the renderer's stack never started (the controller did not report the network up?)"
base=${location%/devicedesc.xml}

soap() {  # soap PATH SERVICE ACTION ARGS-XML: the response body
    curl -s --max-time 10 -H 'Content-Type: text/xml; charset="utf-8"' \
         -H "SOAPACTION: \"urn:schemas-upnp-org:service:$2#$3\"" \
         --data-binary "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:$3 xmlns:u=\"urn:schemas-upnp-org:service:$2\">$4</u:$3></s:Body></s:Envelope>" \
         "$base$1"
}
meta='&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot; xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot;&gt;&lt;item id=&quot;1&quot; parentID=&quot;0&quot; restricted=&quot;1&quot;&gt;&lt;dc:title&gt;Tone&lt;/dc:title&gt;&lt;dc:creator&gt;Test Band&lt;/dc:creator&gt;&lt;/item&gt;&lt;/DIDL-Lite&gt;'
soap /control/AVTS/ AVTransport:1 SetAVTransportURI \
    "<InstanceID>0</InstanceID><CurrentURI>$url</CurrentURI><CurrentURIMetaData>$meta</CurrentURIMetaData>" \
    > "$work/set.xml"
grep -q 'SetAVTransportURIResponse' "$work/set.xml" || fail "SetAVTransportURI was not answered"
soap /control/AVTS/ AVTransport:1 Play "<InstanceID>0</InstanceID><Speed>1</Speed>" > "$work/play.xml"
grep -q 'PlayResponse' "$work/play.xml" || fail "Play was not answered"

fetched() { grep -q 'GET /tone.wav' "$work/http.log"; }
wait_for 15 fetched || fail "BrisvalAudio did not fetch the URL"
dsp=$root/dev/sound/dsp
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 176400 ] &&
        [ -n "$(head -c 176400 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 20 sounding || fail "no PCM reached $dsp"

playing() {
    soap /control/AVTS/ AVTransport:1 GetTransportInfo "<InstanceID>0</InstanceID>" |
        grep -q '<CurrentTransportState>PLAYING</CurrentTransportState>'
}
wait_for 10 playing || fail "the renderer's transport state is not PLAYING"

kill -TERM "$upnp"
stopped() { grep -q 'Brisval UPnP\*' "$work/upnp.log"; }
wait_for 5 stopped || fail "SIGTERM did not end BrisvalUPnP"
echo "upnp_renderer_play: passed"
