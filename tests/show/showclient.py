#!/usr/bin/env python3
"""A stand-in controller for the display link: sends the frames a script
names to BrisvalShow on 127.0.0.1:2000. Standard library only.

    showclient.py [--port N] SCRIPT    one command per line:
      connect | wait SECONDS | frame CMD A B [payload pieces...] | close
    payload pieces: text:WIDTH:TEXT, u8:N, hex:..., file:PATH, xml:TEXT (NUL-ended)
"""
import socket
import struct
import sys
import time


def build(cmd, a, b, pieces):
    payload = bytearray()
    for p in pieces:
        kind, _, rest = p.partition(":")
        if kind == "text":
            width, _, text = rest.partition(":")
            raw = text.encode("latin-1")[: int(width) - 1]
            payload += raw + b"\0" * (int(width) - len(raw))
        elif kind == "u8":
            payload.append(int(rest, 0) & 0xFF)
        elif kind == "hex":
            payload += bytes.fromhex(rest)
        elif kind == "file":
            with open(rest, "rb") as f:
                payload += f.read()
        elif kind == "xml":
            payload += rest.encode("latin-1") + b"\0"
        else:
            raise SystemExit("showclient: bad piece %r" % p)
    return struct.pack("<BBBBH", a, b, cmd, 1, len(payload)) + bytes(payload)


def connect(port, deadline=10.0):
    end = time.time() + deadline
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            if time.time() > end:
                raise
            time.sleep(0.05)


def main():
    args = sys.argv[1:]
    port = 2000
    if args[:1] == ["--port"]:
        port = int(args[1])
        args = args[2:]
    sock = None
    with open(args[0], encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            words = line.split(" ", 4)
            if words[0] == "connect":
                sock = connect(port)
            elif words[0] == "close":
                sock.close()
                sock = None
            elif words[0] == "wait":
                time.sleep(float(words[1]))
            elif words[0] == "frame":
                cmd, a, b = (int(w, 0) for w in words[1:4])
                pieces = words[4].split(" | ") if len(words) > 4 else []
                sock.sendall(build(cmd, a, b, pieces))
            else:
                raise SystemExit("showclient: bad line %r" % line)
    if sock:
        sock.close()


if __name__ == "__main__":
    main()
