#!/usr/bin/env bash
# System test of ./run.sh on a set-up sandbox with the USB key in, its keypad
# driven from here: Left on the play screen goes back to where the playing
# item was chosen, read on the LCD each time: a station to its genre's list,
# a podcast episode to its podcast's list, a file of the key to its folder,
# each with the item's row selected. A file deleted from the key after it was
# listed fails: the play screen says so (the engine's status text, in the
# display's font), and Left lists the folder that held it (its first row
# selected), not the file's path as an empty folder. A media server's track
# played after the key's files goes back to the server's list, not to the
# key's. Skips when minidlna (the run's media server) or ffmpeg is not
# installed.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

for tool in minidlnad ffmpeg; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache BrisvalUPnP
# The flash already holds the update server's images: the device boots
# without an update and the restart after it, which the test need not wait
# for.
mkdir -p "$root/srv/update"
head -c 120000 /dev/urandom > "$root/srv/update/brisvalk.bin"
head -c 80000 /dev/urandom > "$root/srv/update/brisvalrd.bin"
dd if="$root/srv/update/brisvalk.bin" of="$root/dev/mtd3" conv=notrunc status=none
# A track of ten minutes on the key (in its Chimes folder) and on the media
# server (in its album) besides the run's own, so that the item still plays
# when Left comes however slow the machine (at its end the next one would).
long() {
    mkdir -p "$(dirname "$1")"
    ffmpeg -nostdin -loglevel error -f lavfi -i "sine=frequency=500:duration=600" -ac 2 -b:a 32k \
        -metadata title="$2" -metadata album="Sandbox Album" -metadata track=4 "$1"
}
long "$root/mnt/usb/Chimes/Long Chime.mp3" "Long Chime"
long "$root/srv/media/Sandbox Album/04 Long Road.mp3" "Long Road"
BRISVAL_STATION_SECONDS=40 rk_start_run --configured --usb-key 1
key=$root/mnt/usb
_plugged() { grep -q '^sent plug /mnt/usb' "$root/var/usb-service.log" 2>/dev/null; }
wait_for 120 _plugged || fail "the USB service did not report the key"
ks_popup_gone "the key's notice"

# on_list TITLE [ROW]: a list titled TITLE shows (ROW selected).
on_list() { shows_title "$(title_hex "$1")" && list_shown && { [ -z "${2:-}" ] || selected_row "$2"; }; }
# pick ROW: Down until the list's selected row is ROW.
pick() {
    local i
    for (( i = 0; i < 16; i++ )); do
        selected_row "$1" && return 0
        press down
    done
    fail "no row '$1' in the list"
}
# into ROW CHECK...: ROW chosen with Enter, until CHECK holds.
into() {
    local row=$1
    shift
    pick "$row"
    ks_key "$(ks_code enter)" 1
    wait_for 120 "$@" || fail "opening '$row' did not lead to: $*"
}
# play ROW: ROW chosen with Enter, until the play screen shows and a
# second of the item's sound reached the sound device (the engine's start
# brings the play screen back, so Left must come after it).
sound() { stat -c %s "$root/var/sound.wav" 2>/dev/null || echo 0; }
play() {
    local heard
    heard=$(sound)
    into "$1" status_bar
    _started() { [ "$(sound)" -gt $(( heard + 176400 )) ]; }
    wait_for 120 _started || fail "'$1' did not reach the sound device"
}
# back CHECK...: Left, until CHECK holds.
back() {
    ks_key "$(ks_code left)" 1
    wait_for 120 "$@" || fail "Left did not lead to: $*"
}

# A station: the genre's list, the station selected.
into "By genre" on_list "By genre"
into Jazz on_list Jazz
play "Jazz Radio"
back on_list Jazz "Jazz Radio"

# A podcast episode: the podcast's list, the episode selected.
back on_list "By genre"
back on_list Sources
into Podcasts on_list Podcasts
into "Science Hour" on_list "Science Hour"
play "Episode 1: Tides"
back on_list "Science Hour" "Episode 1: Tides"

# A file in a folder of the key: that folder, the file selected. The folder
# gets a second file, deleted once it is listed.
back on_list Podcasts
back on_list Sources
cp "$key/Chimes/High Chime.wav" "$key/Chimes/Gone Chime.wav"
into "USB key" on_list "USB key"
into Chimes shows_text "Gone Chime"
play "Long Chime"
back on_list "USB key" "Long Chime"

# The deleted file: the play screen says that it cannot be played; Left
# lists its folder, whose first row is selected.
pick "Gone Chime"
rm "$key/Chimes/Gone Chime.wav"
into "Gone Chime" shows_text "Cannot play file"
status_bar || fail "the failed file's play screen did not stay"
# The folder's two files are listed in the order the key gives them: the
# counter says that the first is selected.
folder_first() { on_list "USB key" && shows_text "Long Chime" && shows_text "1/2"; }
back folder_first

# A track of the media server after the key's files: the server's list.
back on_list "USB key" Chimes
back on_list Sources
# The servers' list, asked for again while minidlna is not known yet.
servers() { shows_title "$(title_hex "Media servers")"; }
into "Media servers" servers
for _ in 1 2 3 4 5; do
    if wait_for 60 shows_text "Sandbox Media"; then break; fi
    back on_list Sources
    into "Media servers" servers
done
into "Sandbox Media" on_list "Sandbox Media"
into "Browse Folders" on_list "Browse Folders"
into "Sandbox Album" on_list "Sandbox Album"
play "Long Road"
back on_list "Sandbox Album" "Long Road"

stop_run || fail "the run did not end on SIGTERM"
echo "run_left_to_source: passed"
