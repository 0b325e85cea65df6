#!/usr/bin/env python3
"""Stand-in for the USB event service on 127.0.0.1:2003.

The key events of --events happen each after its delay in seconds,
counted from the controller's first connection: "plug:/mnt@1.5,unplug@4".
Each is sent to the controller connected then. A key stays in until it is
unplugged, as on the device, whose USB service tells every controller that
connects (one that restarts, too) of the key that is in: a new connection
while a key is in is sent its plug event at once; one after the unplug is
sent nothing. An event due while no controller is connected only changes
the key's state. A plug event is command 0x01 with the mount path and its
NUL as payload; an unplug event is command 0x02 without payload (bytes 0, 1
and 3 are not looked at by the controller and are sent as 0). The log has
a line per connection ("connected") and per event sent ("sent plug PATH",
"sent unplug"). The controller never sends anything on this link;
whatever arrives is logged as a fault. Ends on SIGTERM or after --seconds.
Python standard library only.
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
    """Keeps the key's state from the events as they fall due and tells
    the controller connected; logs whatever arrives."""

    def __init__(self, args):
        super().__init__(args.port, args.log, args.seconds)
        self.first_connected_at, self.events = None, parse_events(args.events)
        self.mounted = None  # the path of the key that is in

    def due(self, now):
        """The events that have fallen due since the last look, each
        applied to the key's state."""
        while self.events and now >= self.first_connected_at + self.events[0][0]:
            _, kind, path = self.events.pop(0)
            self.mounted = path if kind == "plug" else None
            yield kind, path

    def tell(self, kind, path):
        if self.send(event_frame(kind, path)):
            self.log.write("sent %s\n" % (kind + " " + path if kind == "plug" else kind))

    def on_connect(self, now):
        if self.first_connected_at is None:
            self.first_connected_at = now
            return
        for _ in self.due(now):  # while no controller was connected
            pass
        if self.mounted is not None:
            self.tell("plug", self.mounted)

    def on_data(self, data, now):
        self.log.write("unexpected %s\n" % data.hex())

    def on_tick(self, now):
        for kind, path in self.due(now):
            self.tell(kind, path)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2003)
    p.add_argument("--log", required=True)
    p.add_argument("--events", default="")
    p.add_argument("--seconds", type=float, default=120.0)
    return UsbService(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
