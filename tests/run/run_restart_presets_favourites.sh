#!/usr/bin/env bash
# System test of ./run.sh on a fresh set-up sandbox, its keypad driven from
# here, on the tree already built. The stand-in update server offers an
# update at boot: once it is written the controller asks for a restart,
# and the run starts the programs again as the device boots again; the
# restarted device is offered nothing and lands on the source menu at its
# first entry. Then the keypad plays "Tokyo Talk" from the genre menus and
# stores it on preset 2 with a long press, plays preset 1 and then preset
# 2 (Tokyo Talk again), adds it to the favourites with Fav, and deletes
# it from the favourites list, whose result shows; the stand-in service
# keeps the sandbox's lists. Then an update check from the network shows
# that there is nothing to update. The generated stations are 40 s long:
# the live stream drops and is connected again every 40 s, also while the
# favourites screens are open, which must stay.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/kernel/kernel_system_lib.sh"
source "${BRISVAL_SOURCE:?}/tests/run/run_keypad_lib.sh"

ks_init
ks_sandbox BrisvalKernel BrisvalShow BrisvalAudio BrisvalCache BrisvalUpdate
service=$root/var/radio-service.jsonl
BRISVAL_STATION_SECONDS=40 rk_start_run --configured

# The note that a station was added to the favourites: three lines on the
# play screen, whose own two lines leave rows 29 to 35 blank.
note_rows() { dots_in "$1" 3 0xe0 || dots_in "$1" 4 0x0f; }
added_note() { local hex; hex=$(frame_hex) && status_bar "$hex" && note_rows "$hex"; }
# served COUNT REQUEST [KEY=VALUE...]: the service has answered COUNT
# requests of that name with those query fields.
served() {
    "$python" - "$service" "$@" <<'PY'
import json, sys
path, count, request = sys.argv[1], int(sys.argv[2]), sys.argv[3]
want = dict(a.split("=", 1) for a in sys.argv[4:])
try:
    records = [json.loads(line) for line in open(path)]
except OSError:
    records = []
sys.exit(0 if len([r for r in records if r["request"] == request and
                   all(r["query"].get(k) == v for k, v in want.items())]) >= count else 1)
PY
}
tokyo=/icy/station6.mp3 jazz=/icy/station1.mp3

# Enter opens the first entry ("By genre"); the second genre ("News") and
# its second station ("Tokyo Talk") plays.
sources=$(title_of)
press enter:list
served 1 Menu WMenuID=10 || fail "Enter on the first screen did not open By genre"
press down enter:list down enter
playing 1 "$tokyo"
# A long 2 stores it on preset 2; its pop-up, which would take the next
# key, closes by itself: once it has come (or, on a machine too busy to
# see it, half a minute on) the play screen is back.
ks_key 2 2
wait_for 120 served 1 SetPreset WButton=2 WMenuID=506 || fail "the long 2 did not store Tokyo Talk on preset 2"
_popup() { ! status_bar; }
wait_for 30 _popup || true
wait_for 120 status_bar || fail "the pop-up of the long 2 did not close"
# 1 plays preset 1, then 2 plays Tokyo Talk again.
ks_key 1 1
playing 2 "$jazz"
ks_key 2 1
playing 3 "$tokyo"
# Fav adds it to the favourites and says so for a while; then the source
# menu (or Home from the play screen) at the entry last opened (By genre):
# four entries on are the favourites.
ks_key "$(ks_code fav)" 1
wait_for 120 added_note || fail "the play screen did not say that Tokyo Talk was added"
wait_for 120 served 1 AddFavourite WMenuID=506 || fail "Fav did not add Tokyo Talk to the favourites"
_sources() { [ "$(title_of)" = "$sources" ] && list_shown; }
_note_gone() { _sources || { local hex; hex=$(frame_hex) && status_bar "$hex" && ! note_rows "$hex"; }; }
wait_for 120 _note_gone || fail "the note that Tokyo Talk was added did not close"
if ! _sources; then
    ks_key "$(ks_code home)" 1
    wait_for 120 _sources || fail "Home did not lead to the source menu"
fi
press down down down down
# In the list the new favourite is the fourth: its details, its actions (a
# free item's list opens on delete), delete; the result shows in a pop-up
# (for two seconds), then the source menu comes back.
press enter:list down down down enter:page enter:list
deleted=$(title_hex "Favourite deleted")
_deleted_shown() { shows_title "$deleted"; }
ks_key "$(ks_code enter)" 1
wait_for 60 _deleted_shown || fail "the deletion's result was not seen"
wait_for 120 served 1 DelFavourite || fail "the favourite was not deleted"
wait_for 120 list_shown || fail "the source menu did not come back after the deletion"
# The next entry (Settings), the configuration menu's eighth (Software
# update), "From the network": the restarted device is offered nothing,
# and says so in a pop-up.
press down right:list down down down down down down down enter:list down
none=$(title_hex "No update available")
_none_shown() { shows_title "$none"; }
ks_key "$(ks_code enter)" 1
wait_for 60 _none_shown || fail "the update check's \"nothing to update\" was not seen"
stop_run || fail "the run did not end on SIGTERM"
wait "$run" || fail "the run exited with $?"

# The update was written, the restart asked for and made; after it the
# update server had nothing more to offer.
cmp -s -n 120000 "$root/dev/mtd3" "$root/srv/update/brisvalk.bin" || fail "the update was not written"
grep -q 'asked for a restart' "$work/run.log" || fail "the run did not see the restart asked for"
grep -q '^BrisvalKernel pid [0-9]*: exit 0, for a restart$' "$root/var/run-summary.txt" ||
    fail "the controller did not end for the restart"
grep -q '^BrisvalKernel pid [0-9]*: exit 0$' "$root/var/run-summary.txt" ||
    fail "the restarted controller did not run to the end"
python3 - "$root/var/update-server.jsonl" <<'PY' || fail "the update server was not asked again after the restart"
import json, sys
statuses = [json.loads(line)["status"] for line in open(sys.argv[1])]
sys.exit(0 if statuses[:1] == [200] and statuses[-1] == 304 else 1)
PY

# What the service and the stream server were asked, in order.
python3 - "$root/var/radio-service.jsonl" "$root/var/stream-server.jsonl" "$root/srv/device-lists.json" <<'PY' ||
import json, sys
service = [json.loads(line) for line in open(sys.argv[1])]
streams = [json.loads(line)["path"] for line in open(sys.argv[2])]
lists = json.load(open(sys.argv[3]))
def asked(request, **query):
    return [r for r in service if r["request"] == request and
            all(r["query"].get(k) == v for k, v in query.items())]
problems = []
if not asked("Menu", WMenuID="10"):
    problems.append("Enter on the first screen did not open the first entry (By genre)")
if not asked("SetPreset", WButton="2", WMenuID="506"):
    problems.append("the long 2 did not store Tokyo Talk on preset 2")
tokyo, jazz = "/icy/station6.mp3", "/icy/station1.mp3"
# Consecutive requests of one stream (a reconnection when a short generated
# stream ends) count once.
played = [p for i, p in enumerate(streams) if p in (tokyo, jazz) and (i == 0 or streams[i - 1] != p)]
if played[:3] != [tokyo, jazz, tokyo]:
    problems.append("not Tokyo Talk, preset 1, then preset 2 playing Tokyo Talk: %s" % played)
added = asked("AddFavourite", WMenuID="506")
if not added or 'MenuID="506"' not in added[0]["answer"]:
    problems.append("Fav did not add Tokyo Talk to the favourites")
elif 'Status="0"' not in added[0]["answer"].split('MenuID="506"')[0].rsplit("<Favourite ", 1)[1]:
    problems.append("Tokyo Talk was listed as an item to buy")
deleted = asked("DelFavourite")
if len(deleted) != 1 or any(f["menu"] == 506 for f in lists["favourites"]):
    problems.append("the favourite was not deleted (%d deletions): %s" % (len(deleted), [f["menu"] for f in lists["favourites"]]))
elif added and 'FavouriteID="%s" ' % deleted[0]["query"].get("WFavouriteID") not in added[0]["answer"].split('MenuID="506"')[0].rsplit("<Favourite ", 1)[1]:
    problems.append("the deletion named another favourite than Tokyo Talk")
if asked("BuyFavourite") or asked("DelAllFavourites"):
    problems.append("the action list did not open on delete")
if len(lists["favourites"]) != 3:
    problems.append("the other favourites did not stay: %s" % [f["menu"] for f in lists["favourites"]])
if not any(p["button"] == 2 and p["menu"] == 506 for p in lists["presets"]):
    problems.append("the sandbox does not keep Tokyo Talk on preset 2")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
PY
    fail "the keys did not reach the service as expected"
echo "run_restart_presets_favourites: passed"
