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
import select
import signal
import socket
import sys
import time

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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2003)
    p.add_argument("--log", required=True)
    p.add_argument("--events", default="")
    p.add_argument("--seconds", type=float, default=120.0)
    args = p.parse_args()

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    deadline = time.monotonic() + args.seconds
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(2)
    log = open(args.log, "a", buffering=1)
    client, connected_at, events = None, 0.0, parse_events(args.events)
    while not stop and time.monotonic() < deadline:
        watch = [server] + ([client] if client else [])
        try:
            ready, _, _ = select.select(watch, [], [], 0.05)
        except InterruptedError:
            continue
        now = time.monotonic()
        if server in ready:
            conn, _ = server.accept()
            if client:
                conn.close()
            else:
                client, connected_at = conn, now
                log.write("connected\n")
        if client and client in ready:
            data = client.recv(4096)
            if not data:
                log.write("closed\n")
                client.close()
                client = None
                continue
            log.write("unexpected %s\n" % data.hex())
        while client and events and now >= connected_at + events[0][0]:
            _, kind, path = events.pop(0)
            try:
                client.sendall(event_frame(kind, path))
                log.write("sent %s %s\n" % (kind, path if kind == "plug" else ""))
            except OSError:
                pass
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
