#!/usr/bin/env python3
"""Shows the progress of a Ninja build read from standard input: the step
count on one line that is rewritten on a terminal, or a line every tenth of
the way otherwise; the names of failed steps as they come. Standard library
only."""
import re
import sys

STEP = re.compile(r"^\[(\d+)/(\d+)\] ")


def main():
    tty = sys.stdout.isatty()
    shown_tenth, last = -1, None
    for line in sys.stdin:
        match = STEP.match(line)
        if match:
            done, total = int(match.group(1)), int(match.group(2))
            last = (done, total)
            if tty:
                sys.stdout.write("\rrun.sh: building, step %d of %d\x1b[K" % (done, total))
                sys.stdout.flush()
            elif total and done * 10 // total > shown_tenth:
                shown_tenth = done * 10 // total
                print("run.sh: building, step %d of %d" % (done, total), flush=True)
        elif line.startswith("FAILED: "):
            sys.stdout.write(("\n" if tty else "") + "run.sh: failed: " + line[8:])
            sys.stdout.flush()
    if tty and last:
        sys.stdout.write("\n")
    if last is None:
        print("run.sh: the build is up to date")


if __name__ == "__main__":
    main()
