# Shell helpers of the system tests that drive a ./run.sh run's keypad from
# the test; source it after tests/kernel/kernel_system_lib.sh, ks_init and
# ks_sandbox (bash, set -euo pipefail).
#
#   rk_start_run [OPTION...]
#                       ./run.sh with those options (--configured skips the
#                       first-use wizard) on the sandbox, its PNGs in $png,
#                       its output in $work/run.log; returns once its first
#                       screen settled (a boot update and its restart come
#                       first); the run is ended on exit
#   stop_run            ends the run as q does
#   press KEY[:list|:page]...
#                       keys, each once the screen answered the one before
#   playing N STREAM    the N-th station stream asked for is STREAM, heard
#                       on the play screen
#   title_hex TEXT      the title band (dot rows 0-7) with TEXT at its left,
#                       as a pop-up or a list draws it; shows_title HEX: the
#                       frame's title band is that one
#   shows_text TEXT     TEXT is on the screen (a list's row, selected or not)
#   selected_row TEXT   TEXT is drawn inverted (a list's selected row)

rk_start_run() {
    png=$work/png
    # The run stays up while the keys come from the test.
    "$source/run.sh" "$@" --no-build --build-dir "$build" \
        --sandbox "$root" --keys "wait:900" --png "$png" > "$work/run.log" 2>&1 &
    run=$!
    pids+=($run)
    trap 'stop_run || true; ks_cleanup' EXIT
    _first_screen() { [ -s "$png/00-start.png" ]; }
    wait_for 600 _first_screen || fail "the run's first screen did not settle"
    ! grep -q 'first screen.*did not settle' "$work/run.log" || fail "the run's first screen did not settle"
}

# SIGTERM to the runner ends the run as q does, also when a check fails.
stop_run() {
    kill -TERM "$run" 2>/dev/null || true
    _run_ended() { ! kill -0 "$run" 2>/dev/null; }
    wait_for 60 _run_ended
}

# Each key waits for the screen's answer to it, however long a busy machine
# takes, never for a fixed time (the menus' own 60-s return is far off).
# Parts of the frame (page-major: 128 bytes a band of 8 rows): the title
# band (a list's title, or the status bar of the play screen, whose clock
# blinks) and the rest.
title_of() { head -c 132 "$lcd" | tail -c 128 | od -An -tx1 -v | tr -d ' \n'; }
body_of() { tail -c 896 "$lcd" | od -An -tx1 -v | tr -d ' \n'; }
rows() { "$python" "$source/tools/lcdview/lcdview.py" "$lcd" --ascii | sed -n "$(( $1 + 1 )),$(( $2 + 1 ))p"; }
# The frame's image as hex, read at once so that one look judges one frame,
# and cheaply (no interpreter starts): the favourite's note stays only a
# few seconds, which a busy machine must not miss.
frame_hex() {
    local hex
    hex=$(frame_of)
    [ ${#hex} -eq 2056 ] && echo "${hex:8}"
}
# dots_in HEX PAGE MASK: a column of that band of 8 rows has a dark dot in
# one of MASK's rows (bit n is the band's row n).
dots_in() {
    local i
    for (( i = $2 * 256; i < $2 * 256 + 256; i += 2 )); do
        (( 0x${1:i:2} & $3 )) && return 0
    done
    return 1
}
# _font_text band TEXT | find FRAME TEXT | inverted FRAME TEXT: TEXT in the
# display's font, the skin's font records (kind 2) of its characters side by
# side, each column one number (bit n its dot row n). band: the first band
# of a frame (dot rows 0 to 7) as hex when TEXT is drawn at its left and
# nothing else is there; find: exit 0 when the frame shows TEXT anywhere,
# dark on light or inverted; inverted: only light on dark.
_font_text() {
    "$python" - "$source/tools/sandbox/skin.data" "$@" <<'PY'
import sys
skin, mode, text = open(sys.argv[1], "rb").read(), sys.argv[2], sys.argv[-1].encode("latin-1")
glyphs, at = {}, 0
while at + 6 <= len(skin):
    length = skin[at] | skin[at + 1] << 8
    if length < 6 or at + length > len(skin):
        break
    if skin[at + 4] == 2:
        glyphs[skin[at + 5]] = skin[at:at + length]
    at += length
columns, height = [], 0
for c in text:
    r = glyphs.get(c, bytes(6))
    width, height = r[2], max(height, r[3])
    for x in range(width):
        columns.append(sum(r[6 + band * width + x] << (8 * band) for band in range((r[3] + 7) // 8)))
if mode == "band":
    band = bytes(c & 0xFF for c in columns)[:128]
    print((band + bytes(128 - len(band))).hex())
    sys.exit(0)
frame = open(sys.argv[3], "rb").read()[-1024:]
mask = (1 << height) - 1
inverted = [c ^ mask for c in columns]
wanted = (inverted,) if mode == "inverted" else (columns, inverted)
screen = [sum(frame[page * 128 + x] << (8 * page) for page in range(8)) for x in range(128)]
for y in range(64 - height + 1):
    row = [(c >> y) & mask for c in screen]
    for x in range(128 - len(columns) + 1):
        if row[x:x + len(columns)] in wanted:
            sys.exit(0)
sys.exit(1)
PY
}
# title_hex TEXT: the frame's first band as hex when TEXT is the title of
# a pop-up or a list. Worked out once, so that each look at the screen
# stays one cheap read of the frame.
title_hex() { _font_text band "$1"; }
shows_title() { local hex; hex=$(frame_hex) && [ "${hex:0:256}" = "$1" ]; }
# shows_text TEXT: TEXT is drawn somewhere on the screen, dark on light or
# inverted (a selected row).
shows_text() { _font_text find "$lcd" "$1"; }
selected_row() { _font_text inverted "$lcd" "$1"; }
# The play screen's status bar: its battery in the top right corner, where
# a list's title or a pop-up's has nothing.
status_bar() { local hex=${1:-}; [ -n "$hex" ] || hex=$(frame_hex) && [[ ${hex:224:32} == *[1-9a-f]* ]]; }
# A list: its selection bar lights a row of dots across the screen (but for
# the entry's icon at the right) between the title's rule (row 10) and the
# bottom bar's (row 52): a pop-up, a wait screen or a text page has none.
list_shown() { rows 11 51 | grep '^#\{100\}' > /dev/null; }
# A pop-up or a wait screen: the box around its icon, whose sides are the
# columns 40 and 87 from row 16 to row 47 (bands 2 to 5).
boxed() {
    local hex band
    hex=$(frame_hex) || return 1
    for band in 2 3 4 5; do
        [ "${hex:(band * 128 + 40) * 2:2}${hex:(band * 128 + 87) * 2:2}" = ffff ] || return 1
    done
}
# press KEY[:list|:page]...: one short press each, then the screen's
# answer to it: for KEY:list another list than before (its own title, or
# the selection bar where there was none), for KEY:page a page, neither a
# list nor a pop-up or wait screen (which would take the next key),
# otherwise any change below the title (a move in a list: the keys are
# taken in order, so the next may come before it is drawn).
press() {
    local word name title body had_bar
    for word in "$@"; do
        name=${word%:*}
        title=$(title_of) body=$(body_of) had_bar=$(list_shown && echo 1 || true)
        ks_key "$(ks_code "$name")" 1
        case $word in
            *:list)
                _new_list() { { [ "$(title_of)" != "$title" ] || [ -z "$had_bar" ]; } && list_shown; }
                wait_for 120 _new_list || fail "key $name did not lead to another list" ;;
            *:page)
                _page() { [ "$(body_of)" != "$body" ] && ! boxed && ! list_shown; }
                wait_for 120 _page || fail "key $name did not lead to a page" ;;
            *)
                _moved() { [ "$(body_of)" != "$body" ]; }
                wait_for 120 _moved || fail "key $name changed nothing on the screen" ;;
        esac
    done
}
# The stations' streams asked for, one line each; consecutive requests of
# one stream (a reconnection when a short generated stream ends) count once.
played() {
    "$python" - "$root/var/stream-server.jsonl" <<'PY'
import json, sys
try:
    paths = [json.loads(line)["path"] for line in open(sys.argv[1])]
except OSError:
    paths = []
for i, p in enumerate(paths):
    if p.startswith("/icy/") and (i == 0 or paths[i - 1] != p):
        print(p)
PY
}
# playing N STREAM: until the N-th stream asked for is STREAM, 5 s of its
# sound have reached the sound device (past the stream's first title, in
# its first 2 s, which Fav names the station by) and the play screen shows.
playing() {
    local n=$1 stream=$2 heard
    _asked() { [ "$(played | sed -n "${n}p")" = "$stream" ]; }
    wait_for 120 _asked || fail "stream $n was not $stream: $(played | tr '\n' ' ')"
    heard=$(stat -c %s "$root/var/sound.wav" 2>/dev/null || echo 0)
    _heard() { [ "$(stat -c %s "$root/var/sound.wav" 2>/dev/null || echo 0)" -gt $(( heard + 5 * 176400 )) ]; }
    wait_for 120 _heard || fail "$stream did not reach the sound device"
    wait_for 120 status_bar || fail "the play screen did not show for $stream"
}
