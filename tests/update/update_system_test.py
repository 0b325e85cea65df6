#!/usr/bin/env python3
"""System test of BrisvalUpdate: the real program in a fresh sandbox, the
stand-in update server, and this script as the controller on the update
link (port 2010). Runs inside a private network namespace (tools/netns-run).

Environment: BRISVAL_BUILD (build folder), BRISVAL_SOURCE (source folder).
"""

import hashlib
import os
import shutil
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
import brisvaltest  # noqa: E402
from brisvaltest import BUILD, SOURCE  # noqa: E402

PORT = 2010
SERVER_PORT = 8080
MODULE = 3
OFFER, CHECK_REQ, STATUS, CONFIRM, FLASH_RES, PROGRESS, NETWORK, OFFER_RES = range(1, 9)
PARTITION_SIZE = 1 << 20
LOGIN = "device:s3cret-Pa55"
KEY_A = b"5dee58ed37ccd0f5ac3d7d2e5f1cea73"
KEY_B = b"f4e3b4a9acc6eb7616bb71b1bf02b3ff"


def record(command, b, a=0):
    return struct.pack("<BBBBH", a, b, command, MODULE, 0)


def keyed_md5(data):
    return hashlib.md5(data + KEY_A + b"\0" + KEY_B + b"\0" + b"0\0").hexdigest()


def checksum(data):
    """XOR of the little-endian words before the last four bytes."""
    acc = 0
    body = data[:-4]
    for i in range(0, len(body) - len(body) % 4, 4):
        acc ^= struct.unpack_from("<I", body, i)[0]
    return acc


class Controller(brisvaltest.LinkClient):
    """The controller's side of the update link, written apart from the
    program's own codec."""

    def __init__(self, timeout=60):
        super().__init__(PORT, timeout, pause=0.05, closed="the agent closed the update link")

    def send(self, command, b):
        self.sock.sendall(record(command, b))

    def read(self, timeout):
        got = self.next_frame(timeout, fixed=True)
        if got is None:
            return None
        a, b, cmd, module, length, _ = got
        assert module == MODULE and length == 0, (module, length)
        return cmd, b, a

    def expect(self, command, b, a=None, timeout=60, skip_progress=None):
        """The next record other than PROGRESS records (collected in
        skip_progress when given); fails on anything else."""
        while True:
            got = self.read(timeout)
            assert got is not None, "no record %d/B%d within %ss" % (command, b, timeout)
            if got[0] == PROGRESS and skip_progress is not None:
                skip_progress.append(got)
                continue
            assert got[0] == command and got[1] == b and (a is None or got[2] == a), \
                "expected %d/B%d/A%s, got %r" % (command, b, a, got)
            return got

    def nothing(self, seconds):
        got = self.read(seconds)
        assert got is None, "unexpected record %r" % (got,)


class Test:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="update-system-")
        self.procs = []
        self.log = os.path.join(self.root, "var", "server.jsonl")
        self.images = os.path.join(self.root, "var", "images")

    def sandbox(self, root):
        brisvaltest.make_sandbox(SOURCE, BUILD, root)
        with open(os.path.join(root, "root/data/conf/BrisvalVersion.ini"), "w") as f:
            f.write("[Version]\nManufacturer=Brisval\nSW=1.2.3\nHW=2\n")
        with open(os.path.join(root, "root/data/sav/BrisvalSetup.ini"), "w") as f:
            f.write("[Update]\nDNSName=127.0.0.1\nTCPPort=%d\n" % SERVER_PORT)
        factory = os.path.join(root, "root/data/conf/BrisvalUpdate.ini")
        with open(factory) as f:
            text = f.read()
        text = text.replace("DefaultHost=update.brisval.test", "DefaultHost=127.0.0.1")
        for key, value in (("FirstDataSeconds", 2), ("StallSeconds", 2), ("DownloadAttempts", 2),
                           ("SettleSeconds", 0), ("ControllerAnswerSeconds", 30),
                           ("HeaderSeconds", 2), ("RateWindowSeconds", 2), ("MinRateBytes", 1024)):
            text = "\n".join(("%s=%d" % (key, value)) if line.startswith(key + "=") else line
                             for line in text.split("\n"))
        with open(factory, "w") as f:
            f.write(text)
        self.reset_partitions(root)

    def reset_partitions(self, root=None):
        root = root or self.root
        for n in (3, 4):
            with open(os.path.join(root, "dev", "mtd%d" % n), "wb") as f:
                f.write(bytes([0x5A]) * PARTITION_SIZE)

    def partition(self, n):
        with open(os.path.join(self.root, "dev", "mtd%d" % n), "rb") as f:
            return f.read()

    def agent(self, root, out_name):
        out = open(os.path.join(root, "var", out_name), "wb")
        p = brisvaltest.start_program(root, "BrisvalUpdate", out)
        self.procs.append(p)
        return p

    def start(self):
        self.sandbox(self.root)
        # A saved period whose minutes overflow an int: the agent starts with
        # its default and repairs the file.
        with open(os.path.join(self.root, "root/data/sav/BrisvalUpdate.ini"), "w") as f:
            f.write("[Update]\nUpTimer=35791395\n")
        os.makedirs(self.images)
        self.kernel = os.urandom(300000)
        self.ramdisk = os.urandom(200003)
        with open(os.path.join(self.images, "brisvalk.bin"), "wb") as f:
            f.write(self.kernel)
        with open(os.path.join(self.images, "brisvalrd.bin"), "wb") as f:
            f.write(self.ramdisk)
        server = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tests/peers/update_server.py"), "--port", str(SERVER_PORT),
             "--images", self.images, "--keys-ini", os.path.join(self.root, "root/data/conf/BrisvalUpdate.ini"),
             "--log", self.log], stdout=subprocess.PIPE, text=True)
        self.procs.append(server)
        assert server.stdout.readline().startswith("READY"), "update server did not start"
        self.process = self.agent(self.root, "agent.out")
        return Controller()

    def control(self, **kw):
        brisvaltest.control(SERVER_PORT, **kw)

    def requests(self):
        return brisvaltest.read_jsonl(self.log)

    def output(self):
        with open(os.path.join(self.root, "var", "agent.out"), "rb") as f:
            return f.read()

    def stop(self):
        brisvaltest.stop_all(self.procs)


def peak_memory(pid):
    """The process's peak resident memory in bytes (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def check_flashed(t, n, image):
    data = t.partition(n)
    assert len(data) == PARTITION_SIZE, "partition size changed"
    assert data[:len(image)] == image, "mtd%d does not hold the image" % n
    assert data[len(image):-4] == b"\xff" * (PARTITION_SIZE - 4 - len(image)), "mtd%d not erased" % n
    assert struct.unpack("<I", data[-4:])[0] == checksum(data), "mtd%d checksum" % n


def flood(count, seconds):
    """Opens count connections to the update link one after another, all kept
    open; each must connect within seconds (the agent accepts it) and then
    be closed by the agent (the controller is connected), within seconds
    in all."""
    socks = []
    try:
        for i in range(count):
            s = socket.create_connection(("127.0.0.1", PORT), timeout=seconds)
            socks.append(s)
        deadline = time.monotonic() + seconds
        waiting = set(socks)
        while waiting:
            left = deadline - time.monotonic()
            assert left > 0, "%d of %d connections not closed" % (len(waiting), count)
            ready = select.select(list(waiting), [], [], min(left, 1.0))[0]
            for s in ready:
                try:
                    got = s.recv(16)
                except ConnectionError:
                    got = b""
                assert got == b"", "a second controller was served: %r" % got
                waiting.discard(s)
    finally:
        for s in socks:
            s.close()


def run_update(t, k, confirm_b=2):
    """From the first PROGRESS of a download to the flash result."""
    progress = []
    k.expect(STATUS, 2, 0, timeout=60, skip_progress=progress)
    downloads = [p for p in progress if p[1] == 1]
    assert downloads and downloads[-1][2] == 100, progress
    assert [p[2] for p in downloads] == sorted(p[2] for p in downloads), "download progress goes back"
    k.send(CONFIRM, confirm_b)
    writes = []
    k.expect(FLASH_RES, 1, 0, timeout=60, skip_progress=writes)
    assert writes and all(p[1] == 2 for p in writes) and writes[-1][2] == 100, writes
    return downloads


def run(t):
    k = t.start()

    # Start-up failures: identity incomplete, port taken; both end at once
    # with the banner and the stop line.
    bad = tempfile.mkdtemp(prefix="update-noid-")
    try:
        t.sandbox(bad)
        os.unlink(os.path.join(bad, "etc/wifi.macaddress"))
        p = t.agent(bad, "agent.out")
        assert p.wait(10) == 0
        with open(os.path.join(bad, "var/agent.out"), "rb") as f:
            out = f.read()
        assert b"*** Brisval Update (" in out and out.endswith(b"**** Brisval Update Stopped ****\n"), out
    finally:
        shutil.rmtree(bad, ignore_errors=True)
    second = tempfile.mkdtemp(prefix="update-second-")
    try:
        t.sandbox(second)
        p = t.agent(second, "agent.out")
        assert p.wait(10) == 0
        with open(os.path.join(second, "var/agent.out"), "rb") as f:
            out = f.read()
        assert b"cannot listen" in out and out.endswith(b"**** Brisval Update Stopped ****\n"), out
    finally:
        shutil.rmtree(second, ignore_errors=True)
    print("ok: identity incomplete, port taken")

    # Connections beside the controller's are each accepted and closed at
    # once, however many are open together; the controller is served after.
    flood(200, 20)
    print("ok: 200 connections open at once, each accepted and closed")
    with open(os.path.join(t.root, "root/data/sav/BrisvalUpdate.ini")) as f:
        saved = f.read()
    assert "UpTimer=240\n" in saved, saved
    print("ok: an overflowing saved period is the default, repaired in the file")

    # Check at start: the network comes up, the server has an update, the
    # agent offers it (at boot: B1); accepted, it downloads with Basic
    # authorization, reports ready, and writes both partitions.
    t.control(mode=200, auth=LOGIN)
    k.send(NETWORK, 1)
    k.expect(OFFER, 1, 0, timeout=60)
    k.send(OFFER_RES, 2)
    run_update(t, k)
    check_flashed(t, 3, t.kernel)
    check_flashed(t, 4, t.ramdisk)
    reqs = t.requests()
    post = reqs[0]
    assert post["method"] == "POST" and post["path"] == "/Firmware/brisval/update.php", post
    assert post["body"] == "mac=02:42:56:00:00:01&softwareVersion=1.2.3&rescueBoot=0", post["body"]
    gets = [r for r in reqs if r["method"] == "GET"]
    # Two passes (sizes, then contents) over the four files.
    assert [r["path"].rsplit("/", 1)[1] for r in gets] == \
        ["brisvalk.bin", "brisvalk.md5sum", "brisvalrd.bin", "brisvalrd.md5sum"] * 2, gets
    assert all(r["status"] == 200 for r in gets), gets
    assert LOGIN.encode() not in t.output() and b"s3cret" not in t.output(), "the login was logged"
    print("ok: check at start, offer, download with authorization, flash")

    # A check the controller asks for, nothing due: STATUS B1.
    t.control(reset=1)
    k.send(CHECK_REQ, 2)
    k.expect(STATUS, 1, 0)
    print("ok: 304 gives nothing to do")

    # An error answer whose header holds "200" elsewhere (its length) is a
    # failure, not an update.
    gets_before = len([r for r in t.requests() if r["method"] == "GET"])
    t.control(mode=500)
    k.send(CHECK_REQ, 2)
    k.expect(STATUS, 4, 0)
    assert len([r for r in t.requests() if r["method"] == "GET"]) == gets_before, "downloads after an error"
    print("ok: the status comes from the status line")

    # A wrong digest on either image: STATUS B4 A1 and nothing written.
    for image in ("brisvalk", "brisvalrd"):
        t.reset_partitions()
        t.control(reset=1)
        t.control(mode=200, bad_digest=image)
        k.send(CHECK_REQ, 2)
        k.expect(STATUS, 4, 1, timeout=60, skip_progress=[])
        assert t.partition(3) == b"\x5a" * PARTITION_SIZE and t.partition(4) == b"\x5a" * PARTITION_SIZE, \
            "a partition was written despite a bad digest of " + image
    print("ok: a wrong digest flashes nothing")

    # A stalled server: the download gives up, STATUS B4 A0.
    t.control(reset=1)
    t.control(mode=200, stall="brisvalrd.bin")
    k.send(CHECK_REQ, 2)
    k.expect(STATUS, 4, 0, timeout=60, skip_progress=[])
    assert t.partition(3) == b"\x5a" * PARTITION_SIZE
    print("ok: a stalled download times out")

    # A document whose URLs carry a line feed: no such host, and the log
    # shows the URL on its own line, the line feed replaced.
    t.control(reset=1)
    t.control(mode=200, host="nowhere&#10;BrisvalUpdate: forged")
    k.send(CHECK_REQ, 2)
    k.expect(STATUS, 4, 0, timeout=90, skip_progress=[])
    brisvaltest.wait_until(lambda: b"cannot connect to nowhere" in t.output(), "the failed connection in the log")
    assert b"\nBrisvalUpdate: forged" not in t.output(), "a URL wrote a line of its own in the log"
    print("ok: a URL's control bytes stay out of the log")

    # A hostile server: sizes beyond what the partitions and a digest line
    # hold, a header that never ends (fast or slow), a download that drips.
    # Each check fails in bounded time, writes nothing and costs the agent
    # no memory to speak of.
    blank = b"\x5a" * PARTITION_SIZE
    t.reset_partitions()
    memory_before = peak_memory(t.process.pid)
    # (Bounds with room for a busy machine: the agent's own limits are a few
    # seconds.)
    for what, kw, limit in (("1 GiB announced for an image", {"big_length": "brisvalk.bin"}, 30),
                            ("100 MiB digest file", {"big_digest": "1"}, 30),
                            ("a header flood", {"flood_header": "brisvalrd.bin"}, 30),
                            ("a header that never ends, on the query", {"drip_header": "query"}, 45),
                            ("a download that drips", {"drip": "brisvalk.bin"}, 60)):
        t.control(reset=1)
        t.control(mode=200, **kw)
        started = time.time()
        k.send(CHECK_REQ, 2)
        k.expect(STATUS, 4, 0, timeout=90, skip_progress=[])
        took = time.time() - started
        assert took < limit, "%s: %.1f s" % (what, took)
        assert t.partition(3) == blank and t.partition(4) == blank, what + ": a partition was written"
    grown = peak_memory(t.process.pid) - memory_before
    assert grown < 16 << 20, "the agent grew by %d bytes" % grown
    # An image one byte too large for its partition (which keeps 4 bytes for
    # its checksum) is refused at its header.
    with open(os.path.join(t.images, "brisvalk.bin"), "wb") as f:
        f.write(os.urandom(PARTITION_SIZE - 3))
    t.control(reset=1)
    t.control(mode=200)
    k.send(CHECK_REQ, 2)
    k.expect(STATUS, 4, 0, timeout=60, skip_progress=[])
    assert t.partition(3) == blank and t.partition(4) == blank, "the oversized image was written"
    # The agent's output reaches its file at its next transition.
    refusal = b"brisvalk.bin refused: %d bytes, at most %d" % (PARTITION_SIZE - 3, PARTITION_SIZE - 4)
    brisvaltest.wait_until(lambda: refusal in t.output(), "the agent's refusal in its output")
    with open(os.path.join(t.images, "brisvalk.bin"), "wb") as f:
        f.write(t.kernel)
    print("ok: sizes, headers and rates of a hostile server")

    # The controller goes away and comes back: the agent serves it again.
    k.close_and_wait("the agent")
    k = Controller()
    t.control(reset=1)
    k.send(CHECK_REQ, 2)
    k.expect(STATUS, 1, 0)
    print("ok: a controller that reconnects is served")

    # Images on the USB key: the newest kernel is written; a ramdisk with a
    # wrong digest is refused and its partition left alone.
    mnt = os.path.join(t.root, "mnt")
    kernel = os.urandom(150001)
    ramdisk = os.urandom(90000)
    for name, data, digest in (("brisvalk_1.2.10", kernel, keyed_md5(kernel)),
                               ("brisvalk_1.2.4", os.urandom(1000), None),
                               ("brisvalrd_1.3.0", ramdisk, keyed_md5(ramdisk + b"x"))):
        with open(os.path.join(mnt, name + ".bin"), "wb") as f:
            f.write(data)
        with open(os.path.join(mnt, name + ".md5sum"), "w") as f:
            f.write((digest or keyed_md5(data)) + "  " + name + ".bin\n")
    t.reset_partitions()
    k.send(CHECK_REQ, 1)
    k.expect(STATUS, 2, 0)
    k.send(CONFIRM, 1)
    writes = []
    k.expect(FLASH_RES, 1, 0, timeout=60, skip_progress=writes)
    check_flashed(t, 3, kernel)
    assert t.partition(4) == b"\x5a" * PARTITION_SIZE, "the refused ramdisk was written"
    print("ok: USB key images")

    # A key whose only newer image is refused reports the refusal (STATUS
    # B4), not "nothing to do"; images too large are refused before a byte
    # of them is read, and cost the agent no memory to speak of.
    for name in os.listdir(mnt):
        os.unlink(os.path.join(mnt, name))
    with open(os.path.join(mnt, "brisvalk_1.2.10.bin"), "wb") as f:
        f.write(kernel)
    with open(os.path.join(mnt, "brisvalk_1.2.10.md5sum"), "w") as f:
        f.write(keyed_md5(kernel + b"x") + "\n")
    t.reset_partitions()
    k.send(CHECK_REQ, 1)
    k.expect(STATUS, 4, 0)
    memory_before = peak_memory(t.process.pid)
    for name in ("brisvalk_1.2.10", "brisvalrd_1.3.0"):
        # Sparse: one byte more than an image may hold (32 MiB).
        with open(os.path.join(mnt, name + ".bin"), "wb") as f:
            f.truncate((32 << 20) + 1)
        with open(os.path.join(mnt, name + ".md5sum"), "w") as f:
            f.write(keyed_md5(b"") + "\n")
    k.send(CHECK_REQ, 1)
    k.expect(STATUS, 4, 0)
    grown = peak_memory(t.process.pid) - memory_before
    assert grown < 16 << 20, "the agent grew by %d bytes for images it refused" % grown
    assert t.partition(3) == blank and t.partition(4) == blank, "a refused key image was written"
    brisvaltest.wait_until(lambda: b"brisvalrd_1.3.0.bin refused (size)" in t.output(),
                           "the size refusal in the agent's output")
    assert b"brisvalk_1.2.10.bin refused (digest)" in t.output(), t.output()[-2000:]
    print("ok: refused USB key images")

    # SIGTERM ends the agent at once with its stop line.
    t.process.send_signal(signal.SIGTERM)
    assert t.process.wait(5) == 0
    assert t.output().endswith(b"**** Brisval Update Stopped ****\n"), t.output()[-200:]
    print("ok: SIGTERM")


def main():
    t = Test()
    ok = False
    try:
        run(t)
        ok = True
    finally:
        t.stop()
        if not ok:
            try:
                sys.stdout.write(t.output().decode("latin-1")[-4000:])
            except OSError:
                pass
        shutil.rmtree(t.root, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
