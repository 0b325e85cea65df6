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
import select
import signal
import socket
import struct
import sys
import time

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
    args = p.parse_args()

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    deadline = time.monotonic() + args.seconds
    script = [frame(DMR_SET_URI, payload=field(args.uri, 1024) + field(args.title, 128) +
                    field(args.artist, 128)),
              frame(DMR_PLAY)]

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(4)
    log = open(args.log, "a", buffering=1)
    client = None
    pending = b""
    step = 0
    next_at = None
    while not stop and time.monotonic() < deadline:
        watch = [server] + ([client] if client else [])
        try:
            ready, _, _ = select.select(watch, [], [], 0.05)
        except InterruptedError:
            continue
        if server in ready:
            conn, _ = server.accept()
            if client:
                conn.close()  # one controller at a time
            else:
                client, pending = conn, b""
                log.write("connected\n")
        if client and client in ready:
            data = client.recv(65536)
            if not data:
                log.write("closed\n")
                client.close()
                client = None
                continue
            pending += data
            while len(pending) >= 6:
                size = 6 + (pending[4] | (pending[5] << 8))
                if len(pending) < size:
                    break
                log.write(describe(pending[:size]) + "\n")
                pending = pending[size:]
        if client and step < len(script):
            if next_at is None and os.path.exists(args.trigger):
                next_at = time.monotonic()
            if next_at is not None and time.monotonic() >= next_at:
                try:
                    client.sendall(script[step])
                    log.write("sent %02x\n" % script[step][2])
                except OSError:
                    pass
                step += 1
                next_at = time.monotonic() + args.gap / 1000.0
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
