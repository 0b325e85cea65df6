#!/usr/bin/env python3
"""Stand-in for the USB event service on 127.0.0.1:2003.

Sends the key events of --events once the controller is connected, each
after its delay in seconds: "plug:/mnt@1.5,unplug@4". A plug event is
command 0x01 with the mount path and its NUL as payload; an unplug event is
command 0x02 without payload (bytes 0, 1 and 3 are not looked at by the
controller and are sent as 0). The controller never sends anything on this
link; whatever arrives is logged as a fault. Ends on SIGTERM or after
--seconds. Python standard library only.
"""
import argparse
import sys

import brisvaltest

PLUGGED, UNPLUGGED = 0x01, 0x02


def event_frame(kind, path):
    if kind == "plug":
        payload = path.encode("latin-1") + b"\0"
        return bytes([0, 0, PLUGGED, 0, len(payload) & 0xFF, len(payload) >> 8]) + payload
    return bytes([0, 0, UNPLUGGED, 0, 0, 0])


def parse_events(text):
    events = []
    for item in filter(None, (text or "").split(",")):
        what, _, delay = item.partition("@")
        kind, _, path = what.partition(":")
        events.append((float(delay or 0), kind, path or "/mnt"))
    return events


class UsbService(brisvaltest.OneClientServer):
    """Sends the key events when they are due; logs whatever arrives."""

    def __init__(self, args):
        super().__init__(args.port, args.log, args.seconds)
        self.connected_at, self.events = 0.0, parse_events(args.events)

    def on_connect(self, now):
        self.connected_at = now

    def on_data(self, data, now):
        self.log.write("unexpected %s\n" % data.hex())

    def on_tick(self, now):
        while self.client and self.events and now >= self.connected_at + self.events[0][0]:
            _, kind, path = self.events.pop(0)
            if self.send(event_frame(kind, path)):
                self.log.write("sent %s %s\n" % (kind, path if kind == "plug" else ""))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2003)
    p.add_argument("--log", required=True)
    p.add_argument("--events", default="")
    p.add_argument("--seconds", type=float, default=120.0)
    return UsbService(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
