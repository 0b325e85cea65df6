#!/usr/bin/env bash
# System test of ./run.sh's scripted mode on a fresh set-up sandbox, on the
# tree already built. The stand-in update server offers an update at boot:
# once it is written the controller asks for a restart, and the run starts
# the programs again as the device boots again; the restarted device is
# offered nothing and lands on the source menu at its first entry. Then the
# keypad plays "Tokyo Talk" from the genre menus and stores it on preset 2
# with a long press, plays preset 1 and then preset 2 (Tokyo Talk again),
# adds it to the favourites with Fav, and deletes it from the favourites
# list; the stand-in service keeps the sandbox's lists. The generated
# stations are 40 s long: the live stream drops and is connected again
# every 40 s, also while the favourites screens are open, which must stay.
set -euo pipefail
source "${BRISVAL_SOURCE:?}/tests/run/run_test_lib.sh"
rt_init

# Enter opens the first entry ("By genre"); the second genre ("News") and
# its second station ("Tokyo Talk"). A long 2 stores it; 1, then 2. Fav;
# Home leads to the source menu at the entry last opened (By genre): four
# entries on are the favourites. In the list the new favourite is the
# fourth: its details, its actions (a free item's list opens on delete),
# delete. Each pause leaves room for a busy machine to load the next screen
# from the service; the menus' own 60-s return is far off.
keys="enter wait:8 down enter wait:8 down enter wait:12 long:2 wait:8 1 wait:12 2 wait:12"
keys+=" fav wait:10 home wait:8 down down down down enter wait:12 down down down enter wait:6"
keys+=" enter wait:6 enter wait:15"
rt_scripted 720 "$keys" --configured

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
