#!/usr/bin/env python3
"""A stand-in menu cache for the controller's system tests: answers every
menu request (MENU_REQ) under its id with an empty root menu, so that every
browser (the main one and the alarms' own) can draw its top menu whenever
it asks, and logs each frame as linkpeer.py does. Python standard library
only."""
import argparse
import struct
import sys

import brisvaltest
from linkpeer import frame_line

MENU_REQ = 0x01
XML_RES = 0x0A
ROOT = (b'<Brisval><Menu MenuID="0" Title="Root" IconID="1" BackMenuID="0" IsCachable="1">'
        b"<Node/></Menu></Brisval>\0")


class MenuCache(brisvaltest.OneClientServer):
    def __init__(self, port, log, seconds):
        super().__init__(port, log, seconds, backlog=4, recv_size=65536)
        self.pending = b""

    def on_connect(self, now):
        self.pending = b""

    def on_data(self, data, now):
        self.pending += data
        while len(self.pending) >= 6:
            size = 6 + (self.pending[4] | (self.pending[5] << 8))
            if len(self.pending) < size:
                break
            frame, self.pending = self.pending[:size], self.pending[size:]
            self.log.write(frame_line(frame, 0) + "\n")
            if frame[2] == MENU_REQ:
                self.send(struct.pack("<BBBBH", 0, frame[1], XML_RES, 4, len(ROOT)) + ROOT)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2004)
    p.add_argument("--log", required=True)
    p.add_argument("--seconds", type=float, default=300.0)
    a = p.parse_args()
    return MenuCache(a.port, a.log, a.seconds).run()


if __name__ == "__main__":
    sys.exit(main())
