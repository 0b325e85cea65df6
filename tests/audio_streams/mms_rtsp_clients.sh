#!/usr/bin/env bash
# System test of the MMS-over-TCP and RealMedia RTSP clients against the
# stand-in servers of tests/peers on the loopback of a private network
# namespace: the handshake and request sequences in the servers' logs, the
# bytes handed to the player (ASF header and padded packets; RealMedia
# header and packets) compared with the files the servers play, the audio
# decoded by ffmpeg from those bytes compared with the files' own, and
# every hostile mode ending cleanly without a sanitizer report.
#
#   mms_rtsp_clients.sh STREAM_FETCH BRISVAL_DNS
set -euo pipefail
fetch=${1:?stream_fetch}
dns=${2:?BrisvalDNS}
source_dir=${BRISVAL_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
peers=$source_dir/tests/peers
# The interpreter itself, found once: a version manager's shim in front of
# python3 takes seconds per call on a busy machine.
python=$(python3 -c 'import sys; print(sys.executable)')

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
ln -s "$dns" BrisvalDNS
mkdir media
ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=3 -c:a wmav2 -b:a 64k media/a.wma
ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=3 -metadata title="Stand-in Radio" \
  -c:a real_144 media/a.rm

# fetch KIND NAME PATH [COUNT] [VAR=VALUE]: a stand-in server of its own
# (log NAME/server.log) and the client against it (at most 120 s a
# connection), into folder NAME. Runs in the background; `finish` waits
# for all.
jobs=()
fetch() {
  local kind=$1 name=$2 path=$3 count=${4:-1} setting=${5:-STREAM_FETCH_NONE=1}
  local script=mms_server.py
  [ "$kind" = rtsp ] && script=real_rtsp_server.py
  mkdir -p "$name"
  # At most four at a time: the clients' waits are bounded by 5 s each,
  # which a crowded two-core machine must not approach.
  if [ "${#jobs[@]}" -ge 4 ]; then
    wait "${jobs[0]}" || true
    jobs=("${jobs[@]:1}")
  fi
  (
    "$python" "$peers/$script" --root media --log "$name/server.log" --port-file "$name/port" \
      >/dev/null 2>"$name/server.err" &
    server=$!
    trap 'kill $server 2>/dev/null; wait $server 2>/dev/null' EXIT
    for _ in $(seq 600); do [ -s "$name/port" ] && break; sleep 0.1; done  # at most 60 s
    env "$setting" "$fetch" "$kind" 127.0.0.1 "$(cat "$name/port")" "$path" 120 "$name" "$count" \
      >"$name/stdout" 2>"$name/stderr" || true
  ) &
  jobs+=($!)
  pids+=($!)
}
finish() {
  for j in "${jobs[@]}"; do wait "$j" || true; done
  jobs=()
  for d in */; do
    [ -f "$d/stderr" ] || continue
    if grep -q "AddressSanitizer\|runtime error\|LeakSanitizer" "$d/stderr"; then
      cat "$d/stderr" >&2
      fail "$d: sanitizer report"
    fi
  done
}
pcm() { ffmpeg -loglevel error -i "$1" -f s16le -ac 1 -ar 8000 - | md5sum | cut -d' ' -f1; }

# The ASF bytes the player must get: the header up to the data object's
# header, then every data packet at full size.
"$python" - media/a.wma > mms_expected.bin <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
header = struct.unpack("<Q", data[16:24])[0]
size = struct.unpack("<Q", data[header + 16:header + 24])[0]
sys.stdout.buffer.write(data[:header + size])
PY

fetch mms plain /plain/a.wma 2
fetch mms ping /ping/a.wma
fetch mms split /split/a.wma
for mode in short oversize hugecmd bighead; do fetch mms "mms_$mode" "/$mode/a.wma"; done
for hostile in STREAM_FETCH_PACKET_SIZE=70000 STREAM_FETCH_PACKET_SIZE=0 STREAM_FETCH_NO_STREAMS=1; do
  fetch mms "mms_${hostile%%=*}_${hostile##*=}" /plain/a.wma 1 "$hostile"
done
fetch rtsp rplain /plain/a.rm 2
for mode in options short oversize garbage refuse refusesetup badsdp; do fetch rtsp "r$mode" "/$mode/a.rm"; done
finish

# MMS: the command sequence with its sequence numbers, padded packets, end;
# the same client plays it a second time from a clean start.
cmp -s plain/stream.2.bin mms_expected.bin || fail "mms second connection: bytes differ"
grep -qx 'connect 1' plain/events.txt || fail "mms connect: $(cat plain/events.txt)"
grep -qx 'close' plain/events.txt || fail "mms stream did not end"
cmp -s plain/stream.bin mms_expected.bin || fail "mms bytes differ from the file's header and packets"
grep -q 'MAIPCMMS: Fin du stream' plain/stdout || fail "mms end of stream not reported"
"$python" - plain/server.log <<'PY' || fail "mms command sequence"
import json, sys
entries = [json.loads(l) for l in open(sys.argv[1])]
commands = [e for e in entries if "command" in e]
seen = [(e["command"], e["sequence"], e["direction"]) for e in commands]
assert seen == 2 * [(0x01, 0, 3), (0x02, 1, 3), (0x05, 2, 3), (0x15, 3, 3), (0x33, 4, 3), (0x07, 5, 3)], seen
open_cmd = commands[2]
assert bytes.fromhex(open_cmd["payload"])[8:].decode("utf-16-le").startswith("plain/a.wma\0"), open_cmd
assert commands[4]["arg1"] == 1 and commands[4]["arg2"] == 0x0001FFFF, commands[4]
PY
[ "$(pcm plain/stream.bin)" = "$(pcm media/a.wma)" ] || fail "mms decoded audio differs"

# Pings during the handshake, between header packets and mid-stream: each
# answered, the sequence numbers running on.
cmp -s ping/stream.bin mms_expected.bin || fail "mms with pings: bytes differ"
"$python" - ping/server.log <<'PY' || fail "mms ping answers"
import json, sys
session = [(e["command"], e["sequence"]) for e in map(json.loads, open(sys.argv[1])) if "command" in e]
assert session == [(0x01, 0), (0x02, 1), (0x05, 2), (0x1B, 3), (0x15, 4), (0x1B, 5), (0x33, 6), (0x07, 7),
                   (0x1B, 8)], session
PY

# Every write cut into 37-byte pieces, so packets straddle reads.
cmp -s split/stream.bin mms_expected.bin || fail "mms split: bytes differ"

# Hostile servers: the stream ends (or the connect fails) cleanly.
for mode in short oversize hugecmd; do
  grep -qx 'connect 1' "mms_$mode/events.txt" && grep -qx 'close' "mms_$mode/events.txt" ||
    fail "mms $mode: $(cat "mms_$mode/events.txt")"
  [ "$(grep -c '^receive' "mms_$mode/events.txt")" -le 4 ] || fail "mms $mode: packets after the bad one"
done
grep -qx 'connect 0' mms_bighead/events.txt && grep -qx 'connected 0' mms_bighead/events.txt &&
  ! grep -q close mms_bighead/events.txt ||
  fail "mms bighead: $(cat mms_bighead/events.txt)"

# A packet size beyond what one hand-over can carry, or no stream to
# select: the connect fails before the stream selection.
for name in mms_STREAM_FETCH_PACKET_SIZE_70000 mms_STREAM_FETCH_PACKET_SIZE_0 mms_STREAM_FETCH_NO_STREAMS_1; do
  grep -qx 'connect 0' "$name/events.txt" && grep -qx 'connected 0' "$name/events.txt" || fail "$name: $(cat "$name/events.txt")"
  ! grep -q '"command": 51' "$name/server.log" || fail "$name: stream selection sent for an unusable header"
done

# RTSP: the request sequence of the dialect, the subscription, the header
# and the packets, the title; a second stream on the same client starts
# from a clean description and key-frame state.
cmp -s rplain/stream.2.bin rplain/stream.bin || fail "rtsp second connection: bytes differ"
[ "$(grep -c '^title Stand-in Radio$' rplain/events.txt)" = 2 ] || fail "rtsp titles: $(grep title rplain/events.txt)"
grep -qx 'connect 1' rplain/events.txt || fail "rtsp connect: $(cat rplain/events.txt)"
grep -qx 'title Stand-in Radio' rplain/events.txt || fail "rtsp title: $(cat rplain/events.txt)"
grep -qx 'close' rplain/events.txt || fail "rtsp stream did not end"
"$python" - rplain/server.log rplain/stream.bin media/a.rm <<'PY' || fail "rtsp requests or bytes"
import json, struct, sys
entries = [json.loads(l) for l in open(sys.argv[1])]
requests = [e for e in entries if "method" in e]
assert [e["method"] for e in requests] == 2 * ["OPTIONS", "DESCRIBE", "SETUP", "SET_PARAMETER", "PLAY"], requests
assert [e["headers"][0] for e in requests] == 2 * ["Cseq: %d" % n for n in range(1, 6)], requests
assert requests[0]["url"].startswith("rtsp://127.0.0.1:")
assert requests[1]["url"].endswith("/plain/a.rm")
assert "User-Agent: 10485800" in requests[1]["headers"]
assert requests[2]["url"].endswith("/plain/a.rm/streamid=0")
assert "If-Match: etag-4711" in requests[2]["headers"]
assert "Subscribe: stream=0;rule=1" in requests[3]["headers"], requests[3]
assert "Session: 31337-1" in requests[4]["headers"] and "Range: npt=0-" in requests[4]["headers"]
got = open(sys.argv[2], "rb").read()
original = open(sys.argv[3], "rb").read()
assert got[:4] == b".RMF"
offset = struct.unpack(">I", got[18 + 42:18 + 46])[0]
assert got[offset:offset + 4] == b"DATA", offset

def packets(data, at):
    out = []
    while at + 12 <= len(data):
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if length < 12 or at + length > len(data):
            break
        # The key-frame flag is the client's own: a packet that repeats the
        # last key frame's time stamp is not one.
        out.append(data[at:at + 11] + data[at + 12:at + length])
        at += length
    return out

ours = packets(got, offset + 18)
theirs = packets(original, original.index(b"DATA", 18) + 18)
assert len(ours) > 100 and ours == theirs, (len(ours), len(theirs))
mdpr = got.index(b"MDPR")
assert b".ra\xfd" in got[mdpr:offset] and b"junk" not in got[mdpr:offset]
PY
[ "$(pcm rplain/stream.bin)" = "$(pcm media/a.rm)" ] || fail "rtsp decoded audio differs"

# The server's own OPTIONS and SET_PARAMETER mid-stream, each split across
# two writes: answered with their CSeq, and the stream goes on intact.
cmp -s roptions/stream.bin rplain/stream.bin || fail "rtsp with server requests: bytes differ"
"$python" - roptions/server.log <<'PY' || fail "rtsp answers to the server's requests"
import json, sys
answers = [json.loads(l) for l in open(sys.argv[1]) if '"answer"' in l]
assert [(a["answer"], a["headers"][0]) for a in answers] == [("RTSP/1.0 200 OK", "Cseq: 90"),
                                                              ("RTSP/1.0 200 OK", "Cseq: 91")], answers
assert all("Session: 31337-1" in a["headers"] for a in answers), answers
PY

# Packets too short for their header are skipped; the others all arrive.
cmp -s rshort/stream.bin rplain/stream.bin || fail "rtsp short packets: bytes differ"

# An oversized length and garbage end the stream cleanly.
for mode in oversize garbage; do
  grep -qx 'connect 1' "r$mode/events.txt" && grep -qx 'close' "r$mode/events.txt" ||
    fail "rtsp $mode: $(cat "r$mode/events.txt")"
done

# Refusals fail the connect without a close event.
for mode in refuse refusesetup badsdp; do
  grep -qx 'connect 0' "r$mode/events.txt" && grep -qx 'connected 0' "r$mode/events.txt" &&
    ! grep -q close "r$mode/events.txt" ||
    fail "rtsp $mode: $(cat "r$mode/events.txt")"
done
echo "mms and rtsp clients: ok"
