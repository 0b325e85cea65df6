#!/usr/bin/env python3
"""Stand-in for the power service on 127.0.0.1:2002.

Every message is exactly 6 bytes: A, B, command, module 5, length 0 (not
used). Logs each request of the controller ("mode a1 b2", "duration a88 b2")
and answers as the service does: a request to power the Wi-Fi module
(MODE A 1, B 2) is answered with MODE A 1, B 2 ("the module is powered")
after --wifi-delay seconds. --battery N sends one battery sample of N percent
after connecting; --restart sends a restart report. Ends on SIGTERM or after
--seconds. Python standard library only.
"""
import argparse
import select
import signal
import socket
import sys
import time

MODULE_POWER = 5
BATTERY, CHARGER, MODE, ERROR, LOW_BATTERY, DURATION_SAVE, DURATION_INIT = 1, 2, 3, 4, 5, 6, 7
NAMES = {BATTERY: "battery", CHARGER: "charger", MODE: "mode", ERROR: "error",
         LOW_BATTERY: "low", DURATION_SAVE: "duration-save", DURATION_INIT: "duration"}


def record(command, a=0, b=0):
    return bytes([a & 0xFF, b & 0xFF, command, MODULE_POWER, 0, 0])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2002)
    p.add_argument("--log", required=True)
    p.add_argument("--battery", type=int)
    p.add_argument("--restart", action="store_true")
    p.add_argument("--wifi-delay", type=float, default=0.2)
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
    client, pending, answers = None, b"", []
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
                client, pending = conn, b""
                log.write("connected\n")
                if args.restart:
                    answers.append((now, record(BATTERY, 0, 1)))
                if args.battery is not None:
                    answers.append((now, record(BATTERY, args.battery, 2)))
        if client and client in ready:
            data = client.recv(4096)
            if not data:
                log.write("closed\n")
                client.close()
                client = None
                continue
            pending += data
            while len(pending) >= 6:
                a, b, cmd = pending[0], pending[1], pending[2]
                pending = pending[6:]
                log.write("%s a%x b%x\n" % (NAMES.get(cmd, "cmd%02x" % cmd), a, b))
                if cmd == MODE and (a, b) == (1, 2):
                    answers.append((now + args.wifi_delay, record(MODE, 1, 2)))
        if client:
            due = [r for r in answers if r[0] <= now]
            answers = [r for r in answers if r[0] > now]
            for _, rec in due:
                try:
                    client.sendall(rec)
                except OSError:
                    pass
    log.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
