#!/usr/bin/env python3
"""A scripted stand-in for one program of the system on its link.

Listens on 127.0.0.1:PORT, accepts one client at a time, writes one line per
whole frame received to the log (flushed at once):

    <command hex> a<A hex> b<B hex> m<module> len<payload length> <payload hex, at most 64 bytes>

and sends the frames of a script to the client once it is connected. A
script line is "<delay in ms> <frame hex>" (the frame written whole after
the delay, counted from the previous line); blank lines and lines starting
with # are ignored.

--fixed 6 reads records of exactly 6 bytes and ignores the length field, as
the update and power links do. Ends on SIGTERM or when --seconds have passed.
Python standard library only.
"""
import argparse
import sys
import time

import brisvaltest


def parse_script(path):
    steps = []
    if not path:
        return steps
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            delay, hexbytes = line.split(None, 1)
            steps.append((int(delay) / 1000.0, bytes.fromhex(hexbytes.replace(" ", ""))))
    return steps


def frame_line(frame, fixed):
    a, b, cmd, module = frame[0], frame[1], frame[2], frame[3]
    length = frame[4] | (frame[5] << 8)
    payload = frame[6:] if not fixed else b""
    return "%02x a%x b%x m%d len%d %s" % (cmd, a, b, module, length if not fixed else 0,
                                          payload[:64].hex())


class LinkPeer(brisvaltest.OneClientServer):
    """Logs the client's frames and plays the script to it."""

    def __init__(self, args):
        super().__init__(args.port, args.log, args.seconds, backlog=4, recv_size=65536)
        self.fixed = args.fixed
        self.script = parse_script(args.script)
        self.pending, self.step, self.next_at = b"", 0, None

    def on_connect(self, now):
        self.pending, self.step = b"", 0
        self.next_at = time.monotonic() + (self.script[0][0] if self.script else 0)

    def on_data(self, data, now):
        self.pending += data
        while True:
            if self.fixed:
                if len(self.pending) < self.fixed:
                    break
                size = self.fixed
            else:
                if len(self.pending) < 6:
                    break
                size = 6 + (self.pending[4] | (self.pending[5] << 8))
                if len(self.pending) < size:
                    break
            self.log.write(frame_line(self.pending[:size], self.fixed) + "\n")
            self.pending = self.pending[size:]

    def on_tick(self, now):
        if self.step < len(self.script) and time.monotonic() >= self.next_at:
            self.send(self.script[self.step][1])
            self.step += 1
            if self.step < len(self.script):
                self.next_at = time.monotonic() + self.script[self.step][0]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--script")
    p.add_argument("--fixed", type=int, default=0)
    p.add_argument("--seconds", type=float, default=120.0)
    return LinkPeer(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
