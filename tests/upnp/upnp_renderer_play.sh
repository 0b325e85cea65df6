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

source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
for tool in gssdp-discover curl; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done
ks_init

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

ks_sandbox BrisvalKernel BrisvalAudio BrisvalShow BrisvalUPnP
export BRISVAL_DSP_PACE=1 BRISVAL_UPNP_INTERFACE=$device
export LSAN_OPTIONS=suppressions=$source/tests/upnp/lsan-libupnp.supp

# Ten seconds of a 440 Hz tone, played at its real pace so that it still
# plays when the transport state is asked, 44.1 kHz stereo, served over HTTP.
media=$work/media
mkdir -p "$media"
"$python" - "$media/tone.wav" <<'PY'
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
"$python" -m http.server 8080 --bind $peer --directory "$media" > "$work/http.log" 2>&1 & pids+=($!)

ks_run show BrisvalShow
ks_run audio BrisvalAudio
ks_run upnp BrisvalUPnP
upnp=${pids[-1]}
ks_peer update linkpeer.py --port 2010 --fixed 6
ks_peer power power_service.py
ks_peer usb usb_service.py
ks_peer cache linkpeer.py --port 2004
ks_wait_listening 7
ks_start_kernel

# The renderer appears once the controller reports the network up: the
# join's last command, then the notice on the UPnP link; the search is
# asked again until the renderer answers.
ks_network_up
location=
_discovered() {
    location=$(gssdp-discover -i veth1 -n 3 -t urn:schemas-upnp-org:device:MediaRenderer:1 2>/dev/null |
               awk '/Location:/ {print $2; exit}')
    [ -n "$location" ]
}
wait_for 180 _discovered || fail "the renderer never answered a search after the network came up"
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
wait_for 120 fetched || fail "BrisvalAudio did not fetch the URL"
sounding() {
    [ -f "$dsp" ] && [ "$(stat -c %s "$dsp")" -ge 176400 ] &&
        [ -n "$(head -c 176400 "$dsp" | tr -d '\0' | head -c 1)" ]
}
wait_for 120 sounding || fail "no PCM reached $dsp"

playing() {
    soap /control/AVTS/ AVTransport:1 GetTransportInfo "<InstanceID>0</InstanceID>" |
        grep -q '<CurrentTransportState>PLAYING</CurrentTransportState>'
}
wait_for 120 playing || fail "the renderer's transport state is not PLAYING"

kill -TERM "$upnp"
stopped() { grep -q 'Brisval UPnP\*' "$work/upnp.log"; }
wait_for 120 stopped || fail "SIGTERM did not end BrisvalUPnP"
echo "upnp_renderer_play: passed"
