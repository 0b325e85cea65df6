#!/usr/bin/env python3
"""System test of BrisvalAudio under random schedules of pause, resume and
seek, over every format the engine plays from a file, every source and
whatever the server does, and of the plays that follow one another.

Each seed draws a format, a source and up to four actions at random
moments: a pause and its resume, a seek, two seeks a few milliseconds apart,
a seek while paused, a pause right after a seek. The source is a local file
on the USB key or a stand-in server whose behaviour is drawn: the status
(200 and 206, a 302 first, a 416 or a 503 to a range once), how the length
is told (a length, chunked, ended by the close, a lying length), ranges
honoured, ignored or refused once, an answer cut at a random byte once or
every time, a slow server, one whose partial answers start late. It also
draws a play before (a stream, a play that fails, one whose server stalls,
trickles or answers a bare 100 Continue) and how the play ends and what
follows it: its end, a seek past its end or a stop during a seek, then a
play of another format's file. Each schedule is a row of
audio_http_file_system's table, run and judged the same way: by its events
and by its sound, placed in a reference decode of the file (chirp_sound.py).
The judge's rules hold for every draw: the sound lands where it was asked
or, from a server that may refuse or lie, a failure is said and STOPPED
follows within a bound; never silence without an event (every wait has a
bound); a play that follows another starts at 0 with its own sound; and
wherever nothing plays (paused, failed, waiting on a server, stopped) the
engine rests, by its own CPU time.

A fixed set of seeds runs by default; BRISVAL_SCHEDULES=N (or --count N)
runs the seeds 1 to N instead (the long mode: 300 or more). A failure
prints its seed and how to replay it. Skipped (77) without ffmpeg.

Usage: audio_seek_schedule_system.py [--seed N]... [--count N]
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_http_file_system import (BEFORE, FORMATS, OWN_ROWS, SLOW, add_row_options, check,  # noqa: E402
                                    run_row, run_table)

# The sources a schedule draws from: the stream server's options, as the
# table's rows give them ("cut": a fraction drawn from the range given), or
# a local file; and whether the server may refuse or lie, so that a failure
# said, then STOPPED, is an outcome as good as the sound landing where asked.
SOURCES = {
    "ranges": ({"rate": 4}, False),  # a 200, then a 206 to each range
    "no-ranges": ({"rate": 2.5, "ranges": 0}, False),
    "chunked": ({"rate": 4, "chunked": 1}, False),
    "slow": (SLOW, False),
    "drop": ({"rate": 2.5, "drop": "samples"}, False),
    "late": ({"rate": 4, "late": 0.5}, False),
    "key": ({"local": "key"}, False),
    "redirect": ({"rate": 4, "redirect": 1}, False),  # a 302 to the same URL first
    # HTTP/1.0, no length, no ranges, the body ended by the close.
    "close": ({"rate": 2.5, "close": 1}, False),
    # The first answer cut at a random byte: the engine asks again.
    "cut-once": ({"rate": 2.5, "cut": (0.05, 0.95), "cuts": 1}, False),
    # Every answer cut: the engine asks again and again, and may give up.
    "cut-every": ({"rate": 4, "cut": (0.3, 0.9)}, True),
    "refuse-503": ({"rate": 4, "refuse": 503}, True),
    "refuse-416": ({"rate": 4, "refuse": 416}, True),
    # Every answer a 200 that claims 4 GB.
    "lying-length": ({"rate": 4, "ranges": 0, "len": 4000000000}, True),
    # Partial answers whose Content-Length disagrees with their range,
    # whose range starts later than asked, or ends at the total.
    "bad206-len": ({"rate": 4, "bad206": "len"}, True),
    "bad206-later": ({"rate": 4, "bad206": "later"}, True),
    "bad206-end": ({"rate": 4, "bad206": "end"}, True),
}
# An MP4 whose index comes last cannot play from a server without ranges,
# nor from one whose first answer tells no size (the table's rows say why):
# a documented limit, not drawn.
NOT_FOR_LAST = ("no-ranges", "chunked", "close", "lying-length")
# A server that lies about the length: a seek's landing would rest on the
# lie (a VBR table's share of the length told), so its schedules only pause.
PAUSES_ONLY = ("lying-length",)
ACTIONS = ("pause", "seek", "seeks", "pause-seek", "seek-pause")
# The plays a schedule may put before its own (None: none, the most often).
BEFORES = (None, None, None) + tuple(sorted(BEFORE))
# How the play ends and whether another follows it: None (it plays to its
# end or fails, and nothing follows), "end" (then the next play), "past-end"
# (a seek past the end, then the next play), "stop-seek" (a stop during a
# seek, then the next play).
ENDS = (None, "end", "past-end", "stop-seek")
# The fixed set of seeds, a few minutes on two cores (24, as many as two
# rounds of rows at once there): together they draw every format, source,
# play before, ending, next play and action. What each draws (format,
# source, the play before, how it ends):
#    1 m4a-last/redirect/404,         16 mp3-vbr/refuse-503
#    2 aac/bad206-len/404,            18 m4a-last/bad206-later/,end
#    4 mp3/late                       19 aac/slow/continue,end
#    5 mp3-cover/no-ranges/,end       20 m4a-last/cut-once
#    6 m4a-first/refuse-503/,end      22 m4a-last/cut-every/404,end
#    8 mp3/no-ranges/,stop-seek       33 m4a-last/refuse-416/trickle,stop-seek
#    9 wma/no-ranges/stall,end        41 wav/lying-length/,end
#   10 aac/redirect/icy,stop-seek     46 m4a-first/ranges
#   12 wma/key/,stop-seek             63 wma/refuse-416/icy,end
#   13 mp3-cover/late/404,past-end    64 wma/chunked/,stop-seek
#   14 m4a-first/slow/stall,end      109 mp3-cover/drop/stall,end
#   15 mp3/bad206-end                132 wav/close/trickle,past-end
SEEDS = [1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 16, 18, 19, 20, 22, 33, 41, 46, 63, 64, 109, 132]
# No action comes later than this before the sound's end, so that the
# file does not end while an action waits for its moment.
MARGIN = 2.5
# Of two seeks close together, the first goes at least this far from the
# last.
APART = 2
# No seek goes to within this of where the sound is (it goes a second
# further).
NEAR = 0.25


def schedule(seed):
    """The row of a seed: (name, format key, row options, script)."""
    rng = random.Random(seed)
    # The formats that only the table's own rows take stay out (a
    # fragmented MP4's seek fails, said, from a server without ranges or
    # size, which the sources here draw: its rows there judge that).
    key = rng.choice(sorted(k for k in FORMATS if k not in OWN_ROWS))
    source = rng.choice(sorted(s for s in SOURCES if not (s in NOT_FOR_LAST and key == "m4a-last")))
    options, may_fail = SOURCES[source]
    query = {option: round(rng.uniform(*value), 3) if isinstance(value, tuple) else value
             for option, value in options.items()}
    actions = ("pause",) if source in PAUSES_ONLY else ACTIONS
    seconds = FORMATS[key].seconds
    steps = []
    at = 0.0  # where in the file the sound is, about
    for _ in range(rng.randint(1, 4)):
        action = rng.choice(actions)
        after = round(rng.uniform(0.1, 3), 2)
        target = rng.randint(1, seconds - 4)
        if at + after > seconds - MARGIN:
            break
        at += after
        if abs(target - at) < NEAR:
            # A seek to where the sound already is cannot be told from none.
            target = target + 1 if target + 1 <= seconds - 4 else target - 1
        if action == "pause":
            steps.append(("pause", after, round(rng.uniform(0, 2.5), 2)))
            continue
        if action == "seeks":
            gap = round(rng.uniform(0.002, 0.05), 3)
            first = rng.randint(1, seconds - 4)
            if abs(first - target) < APART:
                # The first seek's moment of sound could not be told from
                # the last one's start.
                first = target + APART if target + APART <= seconds - 4 else target - APART
            steps.append(("seeks", (first, target), after, gap))
        else:
            steps.append((action, target, after))
        at = target
    before = rng.choice(BEFORES)
    end = rng.choice(ENDS)
    after = round(rng.uniform(0.1, 2), 2)
    if end in ("past-end", "stop-seek") and at + after > seconds - MARGIN:
        end = "end"  # no time is left for it: the play ends at the file's end
    if end == "past-end":
        steps.append(("past-end", after))
    elif end == "stop-seek":
        steps.append(("stop-seek", rng.randint(1, seconds - 4), after, round(rng.uniform(0, 0.02), 3)))
    if before:
        query["before"] = before
    if may_fail:
        query["may_fail"] = 1
    if end:
        query["after"] = (rng.choice(sorted(k for k in FORMATS if k != key and k not in OWN_ROWS)),
                          rng.choice((None, "key")))
    name = "seed-%d/%s/%s" % (seed, key, source)
    if before or end:
        name += "/%s,%s" % (before or "", end or "")
    return (name, key, query, steps)


def seed_of(name):
    return int(name.split("/")[0][len("seed-"):])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, action="append", help="a seed to run (again): may repeat")
    parser.add_argument("--count", type=int, help="runs the seeds 1 to COUNT")
    add_row_options(parser)
    args = parser.parse_args()
    if args.row:
        row = schedule(seed_of(args.row))
        check(row[0] == args.row, "no schedule %r" % args.row)
        print("schedule %s: %r" % (row[0], row[3]))
        run_row(row, args.work, args.server, args.port)
        return
    count = args.count or int(os.environ.get("BRISVAL_SCHEDULES", "0"))
    seeds = args.seed or (range(1, count + 1) if count else SEEDS)
    failed = run_table([schedule(seed) for seed in seeds], __file__, args.jobs)
    print("%d of %d schedules held" % (len(seeds) - len(failed), len(seeds)))
    for name in failed:
        print("FAILED %s: replay with %s --seed %d" % (name, os.path.abspath(__file__), seed_of(name)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
