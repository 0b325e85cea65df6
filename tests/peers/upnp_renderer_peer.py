#!/usr/bin/env python3
"""A scripted stand-in for BrisvalUPnP's renderer on the UPnP link.

Listens on 127.0.0.1:PORT (2005), accepts one controller, and writes one line
per whole frame received to the log (flushed at once):

    <command hex> a<A hex> b<B hex> len<payload length> [<text>]

where <text> is the renderer-state URI of a DMR_STATUS (0x4b) frame. Once
the controller is connected and the file named by --trigger exists, it plays
a control point: SetAVTransportURI (0x4a with the URI, title and artist in
their 1024-, 128- and 128-byte fields), then Play (0x30) --gap ms later.
Ends on SIGTERM or after --seconds. Python standard library only.
"""
import argparse
import os
import struct
import sys
import time

import brisvaltest

MODULE_UPNP = 6
DMR_PLAY = 0x30
DMR_SET_URI = 0x4A
DMR_STATUS = 0x4B


def frame(command, a=0, b=0, payload=b""):
    return struct.pack("<BBBBH", a, b, command, MODULE_UPNP, len(payload)) + payload


def field(text, width):
    data = text.encode("latin-1")[: width - 1]
    return data + b"\0" * (width - len(data))


def describe(f):
    a, b, command = f[0], f[1], f[2]
    length = f[4] | (f[5] << 8)
    line = "%02x a%x b%x len%d" % (command, a, b, length)
    if command == DMR_STATUS:
        line += " " + f[6:6 + 1024].split(b"\0", 1)[0].decode("latin-1")
    return line


class RendererPeer(brisvaltest.OneClientServer):
    """Logs the controller's frames; plays the control point once triggered."""

    def __init__(self, args):
        super().__init__(args.port, args.log, args.seconds, backlog=4, recv_size=65536)
        self.args = args
        self.script = [frame(DMR_SET_URI, payload=field(args.uri, 1024) + field(args.title, 128) +
                             field(args.artist, 128)),
                       frame(DMR_PLAY)]
        self.pending, self.step, self.next_at = b"", 0, None

    def on_connect(self, now):
        self.pending = b""

    def on_data(self, data, now):
        self.pending += data
        while len(self.pending) >= 6:
            size = 6 + (self.pending[4] | (self.pending[5] << 8))
            if len(self.pending) < size:
                break
            self.log.write(describe(self.pending[:size]) + "\n")
            self.pending = self.pending[size:]

    def on_tick(self, now):
        if self.step >= len(self.script):
            return
        if self.next_at is None and os.path.exists(self.args.trigger):
            self.next_at = time.monotonic()
        if self.next_at is not None and time.monotonic() >= self.next_at:
            if self.send(self.script[self.step]):
                self.log.write("sent %02x\n" % self.script[self.step][2])
            self.step += 1
            self.next_at = time.monotonic() + self.args.gap / 1000.0


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2005)
    p.add_argument("--log", required=True)
    p.add_argument("--trigger", required=True)
    p.add_argument("--uri", required=True)
    p.add_argument("--title", default="")
    p.add_argument("--artist", default="")
    p.add_argument("--gap", type=int, default=200, help="ms between SET_URI and PLAY")
    p.add_argument("--seconds", type=float, default=120.0)
    return RendererPeer(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
