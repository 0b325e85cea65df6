#!/usr/bin/env python3
"""System test of BrisvalShow: the real program in a fresh sandbox (inside the
private network namespace that tools/netns-run gives every system test).

For each screen layout a command sequence goes over the display link and the
frame the program wrote to the LCD is compared, as text, with a golden frame
in tests/show/golden/ (--update rewrites them; look at them with
tools/lcdview/lcdview.py before committing). Also: a frame split over many
writes, a third client closed at once, the LCD requests, and the stop line.

The wall clock is fixed through the platform clock's sandbox offset
(var/clock), never by changing the machine's clock.
"""
import calendar
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "peers"))
from brisvaltest import BUILD, SOURCE, catches, close_and_wait, make_sandbox, wait_until  # noqa: E402
GOLDEN = os.path.join(HERE, "golden")
UPDATE = "--update" in sys.argv
sys.path.insert(0, os.path.join(SOURCE, "tools", "lcdview"))
import lcdview  # noqa: E402

FAILURES = []

# ------------------------------------------------------------------ frames


def frame(cmd, a=0, b=0, payload=b""):
    return struct.pack("<BBBBH", a, b, cmd, 1, len(payload)) + payload


def text(s, width):
    raw = s.encode("latin-1")[: width - 1]
    return raw + b"\0" * (width - len(raw))


def title(s):
    return frame(0x09, 0, 0, text(s, 64))


def list_item(a, b, s, icon1=0, icon2=0):
    return frame(0x13, a, b, text(s, 256) + bytes([icon1, icon2]))


def menu_row(a, b, s):
    return frame(0x0F, a, b, text(s, 256))


def bar(b, s, icon=0):
    return frame(0x18, 0, b, text(s, 16) + bytes([icon]))


def bmp(width, height, dark):
    stride = ((width + 7) // 8 + 3) // 4 * 4
    offset = 62
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            if not dark(x, y):  # bit 1 = palette entry 1 = white
                row[x // 8] |= 0x80 >> (x % 8)
        pixels += row
    head = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 0)
    palette = struct.pack("<II", 0, 0x00FFFFFF)
    return head + info + palette + bytes(pixels)


# ------------------------------------------------------------------ program


class Show:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="showsys.")
        make_sandbox(SOURCE, BUILD, self.root)
        lcd = os.path.join(self.root, "dev", "BrisvalDriverLCD")
        if not os.path.exists(lcd):
            open(lcd, "wb").close()
        # Long texts stay still, so that frames do not depend on timing.
        with open(os.path.join(self.root, "root", "data", "sav", "BrisvalShow.ini"), "w") as f:
            f.write("[Scrolling]\nDelay=100000000\nOffset=2\n[Screen]\nContrast=50\n"
                    "Brightness=80\n[ScreenLow]\nContrast=46\nBrightness=10\n")
        self.set_clock(calendar.timegm((2026, 3, 7, 9, 41, 5)))
        self.proc = None

    def set_clock(self, wall):
        offset_us = int((wall - time.time()) * 1e6)
        with open(os.path.join(self.root, "var", "clock"), "w") as f:
            f.write("%d\n" % offset_us)

    def start(self):
        env = dict(os.environ, BRISVAL_ROOT=self.root)
        self.proc = subprocess.Popen(["./BrisvalShow"], cwd=os.path.join(self.root, "root", "bin"),
                                     env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def connect(self, deadline=60.0):
        end = time.time() + deadline
        while True:
            try:
                s = socket.create_connection(("127.0.0.1", 2000), timeout=5)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                return s
            except OSError:
                if time.time() > end:
                    raise
                time.sleep(0.05)

    def frame_text(self):
        """The LCD as text; empty while the program has written no frame."""
        path = os.path.join(self.root, "dev", "BrisvalDriverLCD")
        if os.path.getsize(path) != 1028:
            return ""
        return lcdview.ascii_text(lcdview.read_frame(path))

    def settle(self, seconds=0.25):
        time.sleep(seconds)
        return self.frame_text()

    def log(self):
        with open(os.path.join(self.root, "var", "lcd.log")) as f:
            return f.read()

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        out, err = self.proc.communicate(timeout=60)
        return out, err


def check(name, condition, detail=""):
    if condition:
        print("ok   %s" % name)
    else:
        print("FAIL %s %s" % (name, detail))
        FAILURES.append(name)


def golden(name, read, alternatives=(), seconds=60):
    """Compares the frame with golden/<name>.txt (or one of its
    alternatives): read() is the frame, read again until it matches, for at
    most seconds (the display may not have drawn it yet on a busy machine)."""
    path = os.path.join(GOLDEN, name + ".txt")
    if UPDATE:
        time.sleep(0.3)
        os.makedirs(GOLDEN, exist_ok=True)
        with open(path, "w") as f:
            f.write(read())
        print("updated %s" % path)
        return
    candidates = [open(p).read() for p in
                  [path] + [os.path.join(GOLDEN, n + ".txt") for n in alternatives] if os.path.exists(p)]
    end = time.monotonic() + seconds
    frame_text = read()
    while frame_text not in candidates and time.monotonic() < end:
        time.sleep(0.05)
        frame_text = read()
    if frame_text in candidates:
        check("golden " + name, True)
        return
    expected = candidates[0] if candidates else ""
    diff = [i for i, (x, y) in enumerate(zip(expected.splitlines(), frame_text.splitlines())) if x != y]
    check("golden " + name, False, "rows differ: %s" % diff[:10])
    sys.stdout.write(frame_text)


# ------------------------------------------------------------------ layouts

LIST = [
    frame(0x07, 0, 1), frame(0x08), title("Radio stations"),
    frame(0x0C, 0, 2), frame(0x0D),
    list_item(0, 1, "Jazz Radio", 0x11), list_item(1, 2, "Classical music", 0x10),
    list_item(0, 4, "News and talk", 0x11), list_item(0, 8, "Rock 80s", 0x11, 0x16),
    frame(0x16, 0, 1), frame(0x17),
    bar(0x21, "", 13), bar(0x0C, "2/12"), bar(0x22, "", 14),
    frame(0x03),
]

MENU = [
    frame(0x07, 0, 1), frame(0x08), title("Now playing"),
    frame(0x0C, 0, 4), frame(0x0D), frame(0x11, 0, 8),
    menu_row(2, 1, "Jazz Radio"), menu_row(2, 2, "Miles Davis - So What"),
    frame(0x12, 1 | 4, 4, bytes([0, 3, 25, 0, 9, 22])), menu_row(4, 4, ""),
    menu_row(2, 8, "128 kbps stereo"),
    frame(0x17), frame(0x16, 0, 8), frame(0x1F, 0, 40),
    frame(0x03),
]

INPUT = [
    frame(0x07, 0, 1), frame(0x08), title("Network key"),
    frame(0x0C, 0, 8), frame(0x0D), frame(0x15, 0, 2),
    frame(0x14, 0, 1, text("SECRETKEY", 256) + bytes([4, 1])),
    frame(0x14, 0, 2, text("ABCDEFGHIJKLM", 256) + bytes([0, 0])),
    frame(0x16, 0, 4), frame(0x17),
    bar(0x29, "Cancel", 13), bar(0x1C, "OK"), bar(0x2A, "Next", 14),
    frame(0x03),
]

FORM = [
    frame(0x07, 0, 1), frame(0x08), title("Screen"),
    frame(0x0D), frame(0x0C, 0, 0x20), frame(0x1C, 0, 2),
    frame(0x1B, 1, 1, bytes([6]) + text("Contrast", 256)),
    frame(0x1B, 0, 2, bytes([12]) + text("Light", 256)),
    frame(0x16, 0, 1), frame(0x17),
    bar(0x29, "Cancel", 13), bar(0x0C, "OK"),
    frame(0x03),
]

POPUP = LIST + [frame(0x1A, 0, 1, text("USB key plugged", 64)), frame(0x03)]

PICTURE = [frame(0x21, 0, 0, bmp(128, 64, lambda x, y: x in (0, 127) or y in (0, 63)
                               or (x - 64) ** 2 + (y - 32) ** 2 < 200)), frame(0x03)]

CLOCK = [
    frame(0x01), frame(0x08), frame(0x07, 0, 4), frame(0x0A, 0, 4), frame(0x0B, 0, 2),
    frame(0x0C, 0, 1), frame(0x0D),
    frame(0x0E, 1, 1), frame(0x0E, 2, 0), frame(0x2B, 1, 1), frame(0x2B, 2, 1), frame(0x2A, 1, 0),
    frame(0x17), frame(0x16, 0, 1), bar(0x21, "", 13), bar(0x22, "", 14),
    frame(0x03),
]


def send_all(sock, frames):
    for f in frames:
        sock.sendall(f)


def main():
    # No LCD device: the program ends without entering its loop. This runs
    # first, while port 2000 has never been used in this namespace (closed
    # connections would keep the port busy for a while, and the bind comes
    # before the LCD).
    show = Show()
    os.remove(os.path.join(show.root, "dev", "BrisvalDriverLCD"))
    show.start()
    try:
        out, _ = show.proc.communicate(timeout=60)
        check("no LCD device: ends at once", out.endswith(b"**** Arr\xeat Brisval Show ****\n"))
    except subprocess.TimeoutExpired:
        show.proc.kill()
        check("no LCD device: ends at once", False)
    subprocess.run(["rm", "-rf", show.root])

    show = Show()
    show.start()
    try:
        sock = show.connect()
        golden("startup", show.frame_text)

        # One frame split into single bytes, then a whole screen in one write.
        for byte in frame(0x01):
            sock.sendall(bytes([byte]))
            time.sleep(0.002)
        for name, frames in (("list", LIST), ("menu", MENU), ("input", INPUT), ("form", FORM),
                             ("popup", POPUP), ("picture", PICTURE)):
            sock.sendall(b"".join(frames))
            golden(name, show.frame_text)
            sock.sendall(frame(0x1A, 0, 0, text("", 64)) + frame(0x03))  # close any popup

        # A volume overlay on the list for about two seconds, then the list again.
        sock.sendall(frame(0x01) + b"".join(LIST) + frame(0x04, 0, 8))
        golden("volume", show.frame_text)
        golden("list", show.frame_text)  # once the overlay has gone

        # A menu row too wide for the screen scrolls at the settings' pace;
        # only its row changes.
        with open(os.path.join(show.root, "root", "data", "sav", "BrisvalShow.ini"), "w") as f:
            f.write("[Scrolling]\nDelay=40000\nOffset=3\n[Screen]\nContrast=50\nBrightness=80\n"
                    "[ScreenLow]\nContrast=46\nBrightness=10\n")
        before = show.frame_text()
        sock.sendall(frame(0x02) + b"".join(MENU[:6]) +
                     menu_row(1, 1, "Radio Brisval - the best of jazz, soul and blues all day long")
                     + frame(0x03))
        wait_until(lambda: show.frame_text() != before, "the menu with the long row")
        first = show.settle(0.1)
        # The row's next step, however late a busy machine draws it.
        wait_until(lambda: show.frame_text() != first, "the long row to scroll")
        first, second = first.splitlines(), show.frame_text().splitlines()
        changed = sorted({y for y in range(64) if first[y] != second[y]})
        check("long menu row scrolls within its row", changed and min(changed) >= 12 and
              max(changed) <= 20, str(changed))
        if os.environ.get("SHOW_KEEP_FRAMES"):
            with open(os.environ["SHOW_KEEP_FRAMES"], "w") as f:
                f.write("\n".join(second) + "\n")
        sock.sendall(frame(0x02))

        # The large clock, with the wall clock at 09:41:05 and running: the
        # colon blinks, so either phase is right.
        send_all(sock, CLOCK)
        golden("clock", show.frame_text, alternatives=("clock-colon-off",))

        # Standby: the clock without blinking, redrawn when the minute changes.
        sock.sendall(frame(0x1E, 0, 1))
        golden("standby", show.frame_text)
        show.set_clock(calendar.timegm((2026, 3, 7, 23, 59, 1)))
        sock.sendall(frame(0x24, 0, 1) + frame(0x03))  # 12-hour form, forced redraw
        golden("standby-12h", show.frame_text)
        sock.sendall(frame(0x24, 0, 2) + frame(0x1E, 0, 2) + frame(0x03))

        # Two clients side by side; a third is closed at once.
        second = show.connect()
        third = show.connect()
        third.settimeout(60)
        try:
            closed = third.recv(1) == b""
        except (ConnectionResetError, socket.timeout):
            closed = isinstance(sys.exc_info()[1], ConnectionResetError)
        check("third client closed at once", closed)
        third.close()
        second.sendall(frame(0x07, 0, 1) + frame(0x08) + title("From the second") + frame(0x03))
        end = time.monotonic() + 60
        while show.frame_text().count("#") == 0 and time.monotonic() < end:
            time.sleep(0.05)
        check("second client served", show.frame_text().count("#") > 0)
        close_and_wait(second, "BrisvalShow")
        fourth = show.connect()
        fourth.sendall(frame(0x03))
        fourth.settimeout(0.5)
        try:
            fourth_closed = fourth.recv(1) == b""
        except socket.timeout:
            fourth_closed = False
        except ConnectionResetError:
            fourth_closed = True
        check("a slot freed by a close is taken again", not fourth_closed)
        fourth.close()

        log = show.log()
        check("LCD initialised, then contrast and brightness",
              log.startswith("ioctl 1 0\nioctl 6 50\nioctl 5 80\n"), repr(log[:60]))
        check("display off: light off", "ioctl 4 0" in log)
        sock.close()
    finally:
        out, err = show.stop()
    check("stop line byte for byte", out.endswith(b"**** Arr\xeat Brisval Show ****\n"), repr(out[-40:]))
    check("banner", out.startswith(b"Brisval Show v2.15.0"), repr(out[:40]))
    check("exit status 0", show.proc.returncode == 0, str(show.proc.returncode))
    check("no sanitizer report", b"Sanitizer" not in err, err[-400:].decode("latin-1"))
    subprocess.run(["rm", "-rf", show.root])

    # Port taken and LCD missing: SIGTERM ends the bind retries; no loop.
    blocker = socket.socket()
    blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    for _ in range(100):  # connections of the first run may still be closing
        try:
            blocker.bind(("127.0.0.1", 2000))
            break
        except OSError:
            time.sleep(0.1)
    blocker.listen(1)
    show = Show()
    show.start()
    wait_until(lambda: catches(show.proc.pid, signal.SIGTERM), "BrisvalShow's SIGTERM handler")
    time.sleep(1.2)  # into the bind retries
    out, _ = show.stop()
    blocker.close()
    check("SIGTERM while the port is taken ends it", out.endswith(b"**** Arr\xeat Brisval Show ****\n"))
    subprocess.run(["rm", "-rf", show.root])

    if FAILURES:
        print("show system test: %d failure(s): %s" % (len(FAILURES), ", ".join(FAILURES)))
        return 1
    print("show system test: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
