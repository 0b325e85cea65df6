#!/usr/bin/env python3
"""Stand-in for the power service on 127.0.0.1:2002.

Every message is exactly 6 bytes: A, B, command, module 5, length 0 (not
used). Logs each request of the controller ("mode a1 b2", "duration a58 b2")
and answers as the service does: a request to power the Wi-Fi module
(MODE A 1, B 2) is answered with MODE A 1, B 2 ("the module is powered")
after --wifi-delay seconds. --battery N sends one battery sample of N percent
after connecting; --restart sends a restart report. --events sends reports
after the connection, each after its delay in seconds, e.g.
"battery:90@0.5,charger:start@2,low:on@3,error:charge@4,duration:300@5":

  battery:N        a sample of N percent       battery:restart[-full]  restart report
  charger:start|full|stop|end                  low:on|off
  error:battery|charge|unplug|over             duration:N (A = N & 255, B = N >> 8)

Each report sent is logged ("sent battery a5a b2"). Ends on SIGTERM or after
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


CHARGER_VALUES = {"start": (0, 1), "full": (1, 2), "stop": (0, 2), "end": (0, 4)}
ERROR_BITS = {"over": 0, "battery": 1, "charge": 2, "unplug": 8}


def event_record(text):
    """One --events item ("battery:90") as its 6-byte report."""
    kind, _, value = text.partition(":")
    if kind == "battery":
        if value.startswith("restart"):
            return record(BATTERY, 1 if value.endswith("full") else 0, 1)
        return record(BATTERY, int(value), 2)
    if kind == "charger":
        return record(CHARGER, *CHARGER_VALUES[value])
    if kind == "low":
        return record(LOW_BATTERY, 0, 1 if value == "on" else 0)
    if kind == "error":
        return record(ERROR, 0, ERROR_BITS[value])
    if kind == "duration":
        n = int(value)
        return record(DURATION_SAVE, n & 0xFF, n >> 8)
    raise SystemExit("power_service: unknown event '%s'" % text)


def parse_events(text):
    events = []
    for item in filter(None, (text or "").split(",")):
        what, _, delay = item.partition("@")
        events.append((float(delay or 0), event_record(what)))
    return events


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
        for delay, rec in parse_events(self.args.events):
            self.answers.append((now + delay, rec))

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
        for _, rec in sorted(due, key=lambda r: r[0]):
            if self.send(rec) and rec[2] != MODE:
                self.log.write("sent %s a%x b%x\n" % (NAMES[rec[2]], rec[0], rec[1]))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2002)
    p.add_argument("--log", required=True)
    p.add_argument("--battery", type=int)
    p.add_argument("--restart", action="store_true")
    p.add_argument("--events", default="")
    p.add_argument("--wifi-delay", type=float, default=0.2)
    p.add_argument("--seconds", type=float, default=120.0)
    return PowerService(p.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
