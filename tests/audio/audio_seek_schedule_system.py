#!/usr/bin/env python3
"""System test of BrisvalAudio under random schedules of pause, resume and
seek, over every format the engine plays from a file and every source.

Each seed draws a format, a source (a server that takes ranges, one that
ignores them, one that answers chunked, a slow one, one that drops the
connection once, one whose partial answers start late, or a local file on
the USB key) and up to four actions at random moments: a pause and its
resume, a seek, two seeks a few milliseconds apart, a seek while paused, a
pause right after a seek. Each schedule is a row of audio_http_file_system's
table, run and judged the same way: by its events and by its sound, placed
in a reference decode of the file (chirp_sound.py).

A fixed set of seeds runs by default; BRISVAL_SCHEDULES=N runs the seeds 1
to N instead (the long mode: 300 or more). A failure prints its seed and
how to replay it. Skipped (77) without ffmpeg.

Usage: audio_seek_schedule_system.py [--seed N]... [--count N]
"""
import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_http_file_system import (FORMATS, OWN_ROWS, SLOW, add_row_options, check, run_row,  # noqa: E402
                                    run_table)

# The sources a schedule draws from: the stream server's options, as the
# table's rows give them, or a local file.
SOURCES = {
    "ranges": {"rate": 4},
    "no-ranges": {"rate": 2.5, "ranges": 0},
    "chunked": {"rate": 4, "chunked": 1},
    "slow": SLOW,
    "drop": {"rate": 2.5, "drop": "samples"},
    "late": {"rate": 4, "late": 0.5},
    "key": {"local": "key"},
}
ACTIONS = ("pause", "seek", "seeks", "pause-seek", "seek-pause")
# The fixed set of seeds, a few minutes on two cores.
SEEDS = range(1, 25)
# No action comes later than this before the sound's end, so that the
# file does not end while an action waits for its moment.
MARGIN = 2.5
# No seek goes to within this of where the sound is (it goes a second
# further).
NEAR = 0.25


def schedule(seed):
    """The row of a seed: (name, format key, server query, script)."""
    rng = random.Random(seed)
    # The formats that only the table's own rows take stay out (a
    # fragmented MP4 is played and paused there, not sought).
    key = rng.choice(sorted(k for k in FORMATS if k not in OWN_ROWS))
    # An MP4 whose index comes last cannot play from a server without
    # ranges, nor from one whose first answer is chunked without a size
    # (the table's rows say why).
    source = rng.choice(sorted(s for s in SOURCES
                               if not (s in ("no-ranges", "chunked") and key == "m4a-last")))
    seconds = FORMATS[key].seconds
    steps = []
    at = 0.0  # where in the file the sound is, about
    for _ in range(rng.randint(1, 4)):
        action = rng.choice(ACTIONS)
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
            steps.append(("seeks", (rng.randint(1, seconds - 4), target), after, gap))
        else:
            steps.append((action, target, after))
        at = target
    return ("seed-%d/%s/%s" % (seed, key, source), key, dict(SOURCES[source]), steps)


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
