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
import sys

import brisvaltest

MODULE_POWER = 5
BATTERY, CHARGER, MODE, ERROR, LOW_BATTERY, DURATION_SAVE, DURATION_INIT = 1, 2, 3, 4, 5, 6, 7
NAMES = {BATTERY: "battery", CHARGER: "charger", MODE: "mode", ERROR: "error",
         LOW_BATTERY: "low", DURATION_SAVE: "duration-save", DURATION_INIT: "duration"}


def record(command, a=0, b=0):
    return bytes([a & 0xFF, b & 0xFF, command, MODULE_POWER, 0, 0])


class PowerService(brisvaltest.OneClientServer):
    """Logs the controller's requests and sends the answers when they are due."""

    def __init__(self, args):
        super().__init__(args.port, args.log, args.seconds)
        self.args = args
        self.pending, self.answers = b"", []

    def on_connect(self, now):
        self.pending = b""
        if self.args.restart:
            self.answers.append((now, record(BATTERY, 0, 1)))
        if self.args.battery is not None:
            self.answers.append((now, record(BATTERY, self.args.battery, 2)))

    def on_data(self, data, now):
        self.pending += data
        while len(self.pending) >= 6:
            a, b, cmd = self.pending[0], self.pending[1], self.pending[2]
            self.pending = self.pending[6:]
            self.log.write("%s a%x b%x\n" % (NAMES.get(cmd, "cmd%02x" % cmd), a, b))
            if cmd == MODE and (a, b) == (1, 2):
                self.answers.append((now + self.args.wifi_delay, record(MODE, 1, 2)))

    def on_tick(self, now):
        due = [r for r in self.answers if r[0] <= now]
        self.answers = [r for r in self.answers if r[0] > now]
        for _, rec in due:
            self.send(rec)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2002)
    p.add_argument("--log", required=True)
    p.add_argument("--battery", type=int)
    p.add_argument("--restart", action="store_true")
    p.add_argument("--wifi-delay", type=float, default=0.2)
    p.add_argument("--seconds", type=float, default=120.0)
    return PowerService(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
