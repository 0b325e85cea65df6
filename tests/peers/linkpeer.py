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
import select
import signal
import socket
import sys
import time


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


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--script")
    p.add_argument("--fixed", type=int, default=0)
    p.add_argument("--seconds", type=float, default=120.0)
    args = p.parse_args()

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    deadline = time.monotonic() + args.seconds
    script = parse_script(args.script)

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
                conn.close()  # one client at a time, as the programs do
            else:
                client, pending, step = conn, b"", 0
                next_at = time.monotonic() + (script[0][0] if script else 0)
                log.write("connected\n")
        if client and client in ready:
            data = client.recv(65536)
            if not data:
                log.write("closed\n")
                client.close()
                client = None
                continue
            pending += data
            while True:
                if args.fixed:
                    if len(pending) < args.fixed:
                        break
                    size = args.fixed
                else:
                    if len(pending) < 6:
                        break
                    size = 6 + (pending[4] | (pending[5] << 8))
                    if len(pending) < size:
                        break
                log.write(frame_line(pending[:size], args.fixed) + "\n")
                pending = pending[size:]
        if client and step < len(script) and time.monotonic() >= next_at:
            try:
                client.sendall(script[step][1])
            except OSError:
                pass
            step += 1
            if step < len(script):
                next_at = time.monotonic() + script[step][0]
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
