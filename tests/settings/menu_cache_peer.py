#!/usr/bin/env python3
"""A stand-in menu cache for the settings system test: answers every menu
request (MENU_REQ) under its id with an empty root menu, so that every
browser (the main one and the alarms' own) can draw its top menu, and logs
each frame as linkpeer.py does. Python standard library only."""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
import brisvaltest  # noqa: E402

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
            self.log.write("%02x a%x b%x len%d\n" % (frame[2], frame[0], frame[1], size - 6))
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
