#!/usr/bin/env bash
# System test of the HTTP radio client and the stream demultiplexer against
# real servers on the loopback of a private network namespace: the
# stand-in stream server (ICY titles, a Range request, MMS over HTTP,
# refusals, a redirect chain, the radio service's authentication and token)
# and, when Debian's icecast2 is installed, a real ICY radio fed by ffmpeg
# whose title changes while it plays.
#
#   stream_clients.sh RADIO_FETCH BRISVAL_DNS
set -euo pipefail
fetch=${1:?radio_fetch}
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
ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=3 -b:a 64k media/a.mp3
ffmpeg -loglevel error -f lavfi -i sine=frequency=440:duration=3 -c:a wmav2 -b:a 64k media/a.wma
mac=00:11:22:33:44:55
printf '[Keys]\nPasswordKey=5dee58ed37ccd0f5ac3d7d2e5f1cea73\nProofKey=f4e3b4a9acc6eb7616bb71b1bf02b3ff\n' > keys.ini

"$python" "$peers/radio_stream_server.py" --root media --log server.log --keys keys.ini --mac "$mac" \
  --port-file port >/dev/null &
pids+=($!)
for _ in $(seq 600); do [ -s port ] && break; sleep 0.1; done  # at most 60 s
[ -s port ] || fail "stream server did not start"
port=$(cat port)

# run NAME PATH [args...]: fetches into folder NAME (at most 60 s: a loaded machine).
run() {
  local name=$1 path=$2
  shift 2
  mkdir -p "$name"
  "$fetch" 127.0.0.1 "$port" "$path" 60 "$name" "$@"
}
requests() { grep -c "\"path\": \"$1" server.log || true; }

# ICY: the audio arrives without its metadata blocks, the titles in order.
run icy "/icy/a.mp3?metaint=1000&titles=One|Two&every=5000"
grep -qx 'start 1 1000 0' icy/events.txt || fail "icy start: $(cat icy/events.txt)"
cmp -s icy/audio.bin media/a.mp3 || fail "icy audio differs from the file"
[ "$(tr '\n' ',' < icy/titles.txt)" = "One,Two,One,Two,One," ] || fail "icy titles: $(cat icy/titles.txt)"

# A Range request: 206 and the rest of the file.
run range /file/a.mp3 --start 1000
grep -q '^start 0 -1 ' range/events.txt || fail "range start: $(cat range/events.txt)"
cmp -s range/audio.bin <(tail -c +1001 media/a.mp3) || fail "range audio differs"
grep -q '"range": 1000' server.log || fail "no Range: bytes=1000- sent"

# MMS over HTTP: the ASF header and the data packets, then the end chunk.
run mmsh /mmsh/a.wma
grep -qx 'start 2 -1 0' mmsh/events.txt || fail "mmsh start: $(cat mmsh/events.txt)"
grep -q '^asf ' mmsh/events.txt && grep -qx 'end' mmsh/events.txt || fail "mmsh events: $(cat mmsh/events.txt)"
head -c 16 mmsh/audio.bin | cmp -s - <(head -c 16 media/a.wma) || fail "mmsh audio does not start with the ASF header"

# Refusals: an error status and a text answer close without a stream start.
run notfound /status/404
grep -qx 'close 404' notfound/events.txt && ! grep -q '^start' notfound/events.txt || fail "404: $(cat notfound/events.txt)"
run html "/status/200?type=text/html;%20charset=utf-8"
grep -qx 'close 200' html/events.txt && ! grep -q '^start' html/events.txt || fail "html: $(cat html/events.txt)"

# A redirect chain: the first request and ten redirects, then the close.
run chain /redirect/0
[ "$(requests /redirect/)" = 11 ] || fail "redirect chain: $(requests /redirect/) requests"
grep -qx 'close 302' chain/events.txt || fail "redirect chain: $(cat chain/events.txt)"

# The radio service: credentials with the no-update salt, a proof and a new
# token that is stored privately; the next request uses it with salt 1.
export RADIO_FETCH_MAC=$mac
run auth1 "/auth/a.mp3?newtoken=tok42" --auth keys.ini
grep -qx 'token accepted' auth1/events.txt || fail "auth 1: $(cat auth1/events.txt)"
cmp -s auth1/audio.bin media/a.mp3 || fail "auth 1 audio"
grep -qx 'SonaretToken=tok42' auth1/BrisvalAudio.ini || fail "token not stored"
[ "$(stat -c %a auth1/BrisvalAudio.ini)" = 600 ] || fail "token file mode $(stat -c %a auth1/BrisvalAudio.ini)"
grep -q '"HTTP_SONARET_SALT": "4294967295"' server.log || fail "first salt"
mkdir auth2 && cp -p auth1/BrisvalAudio.ini auth2/
run auth2 "/auth/a.mp3" --auth keys.ini
grep -q '^start 0' auth2/events.txt || fail "auth 2 (stored token) refused: $(cat auth2/events.txt)"
"$python" - server.log <<'EOF' || fail "salt sequence"
import json, sys
salts = [json.loads(l)["query"].get("HTTP_SONARET_SALT") for l in open(sys.argv[1]) if '"/auth/' in l]
# The second run started again with no update since its start.
assert salts == ["4294967295", "4294967295"], salts
EOF
mkdir wrongmac
RADIO_FETCH_MAC=00:00:00:00:00:01 "$fetch" 127.0.0.1 "$port" /auth/a.mp3 60 wrongmac --auth keys.ini
grep -qx 'close 403' wrongmac/events.txt || fail "wrong credentials: $(cat wrongmac/events.txt)"

# A real ICY radio: icecast2 fed by ffmpeg, the title changing every 2 s.
if command -v icecast2 >/dev/null 2>&1; then
  "$python" "$peers/icecast_radio.py" --dir ice --port 8800 --every 2 --seconds 300 &
  pids+=($!)
  for _ in $(seq 300); do [ -f ice/ready ] && break; sleep 0.2; done  # at most 60 s
  [ -f ice/ready ] || fail "icecast2 did not start: $(tail -5 ice/peers.log 2>/dev/null)"
  mkdir live
  "$fetch" 127.0.0.1 8800 /live.mp3 120 live --titles 2  # until two titles came
  grep -q '^start 1 [1-9]' live/events.txt || fail "icecast start: $(cat live/events.txt)"
  [ "$(sort -u live/titles.txt | wc -l)" -ge 2 ] || fail "icecast titles: $(cat live/titles.txt)"
  while read -r title; do
    grep -q " $title\$" ice/titles.log || fail "title '$title' was never set"
  done < live/titles.txt
  ffprobe -v error -show_entries stream=codec_name -of csv=p=0 live/audio.bin | grep -qx mp3 \
    || fail "icecast audio is not MP3"
  grep -q 'StreamTitle' live/audio.bin && fail "metadata left in the audio"
else
  echo "icecast2 not installed: real-radio part skipped"
fi
echo "stream clients: all checks passed (titles heard: $(tr "\n" "," < live/titles.txt 2>/dev/null))"
