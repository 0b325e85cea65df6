#!/usr/bin/env python3
"""System test of the run's stand-in USB service: a key that is in is told
to every controller that connects, a restarted one too, and a key that was
unplugged is told to none; the log has a line per connection and per event
sent. Each connection here is a controller that starts and then ends."""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "peers"))
from brisvaltest import LinkClient, SOURCE, check, wait_until  # noqa: E402

PORT = 2003
PLUGGED, UNPLUGGED = 0x01, 0x02


def lines(log):
    with open(log) as f:
        return f.read().splitlines()


def run(events, connections):
    """Starts the service with those events; each connection reads the
    frames of its list (commands) and closes. Returns the log's lines once
    the service has seen the last one close."""
    work = tempfile.mkdtemp()
    log = os.path.join(work, "usb.log")
    service = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests", "peers", "usb_service.py"),
                                "--port", str(PORT), "--log", log, "--events", events])
    try:
        for number, expected in enumerate(connections, 1):
            client = LinkClient(PORT)
            for command in expected:
                frame = client.next_frame(60)
                check(frame is not None, "connection %d: no frame 0x%02x" % (number, command))
                check(frame[2] == command, "connection %d: 0x%02x, not 0x%02x" % (number, frame[2], command))
                if command == PLUGGED:
                    check(frame[5] == b"/mnt/usb\0", "connection %d: plugged at %r" % (number, frame[5]))
            client.close_and_wait("the USB service")
            wait_until(lambda: lines(log).count("closed") == number,
                       "the USB service to log connection %d's close" % number)
        return lines(log)
    finally:
        service.terminate()
        service.wait()
        shutil.rmtree(work, ignore_errors=True)


# The key stays in: the controller that connects again is told at once.
got = run("plug:/mnt/usb@0", [[PLUGGED], [PLUGGED], [PLUGGED]])
check(got == ["connected", "sent plug /mnt/usb", "closed"] * 3, "a key that is in: %s" % got)

# Unplugged, it stays out: the next controller is told nothing (its
# connection closes before anything else comes, and nothing was sent).
got = run("plug:/mnt/usb@0,unplug@0", [[PLUGGED, UNPLUGGED], []])
check(got == ["connected", "sent plug /mnt/usb", "sent unplug", "closed", "connected", "closed"],
      "a key that was unplugged: %s" % got)
print("usb_service_key: passed")
