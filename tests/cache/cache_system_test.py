#!/usr/bin/env python3
"""System test of BrisvalCache: the real program in a fresh sandbox, the
stand-in radio service, and this script as the controller on the cache link.
Runs inside a private network namespace (tools/netns-run), so the fixed ports
2004 (cache link) and 8080 (service) are its own.

Environment: BRISVAL_BUILD (build folder), BRISVAL_SOURCE (source folder).
"""

import os
import signal
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
import brisvaltest  # noqa: E402
from brisvaltest import BUILD, SOURCE  # noqa: E402

CACHE_PORT = 2004
SERVICE_PORT = 8080
MODULE = 4

MENU_REQ, PRESETS_REQ, INFOS_REQ, CANCEL_REQ, XML_RES = 0x01, 0x02, 0x04, 0x09, 0x0a
NETWORK_UP, LOCATION, TOKEN, TRANSACTION_REQ = 0x0b, 0x0d, 0x11, 0x0e

ERROR_DOC = ('<Brisval Version="1.5.0"><Authentication><Error Code="666" Title="%s" />'
             '</Authentication></Brisval>')
DEVICE_HEADERS = ["Host", "User-Agent", "Brisval-Version", "Location", "Time", "Mac-Address",
                  "Sonaret-MenuIDs", "Sonaret-Assets", "Sonaret-Password", "Sonaret-Salt"]


def frame(command, b=0, payload=b""):
    return struct.pack("<BBBBH", 0, b, command, MODULE, len(payload)) + payload


class Controller(brisvaltest.LinkClient):
    """The controller's side of the cache link, written independently of the
    program's own codec."""

    def __init__(self, port):
        super().__init__(port, closed="cache closed the link")

    def read_frame(self, timeout):
        """The next whole frame as (command, b, payload), or None at the time-out."""
        got = self.next_frame(timeout)
        if got is None:
            return None
        a, b, cmd, module, _, payload = got
        assert a == 0 and module == MODULE, (a, module)
        return cmd, b, payload

    def answer(self, request_id, timeout=60):
        """The next XML answer (its text); fails on anything else."""
        got = self.read_frame(timeout)
        assert got is not None, "no answer for id %d within %ss" % (request_id, timeout)
        cmd, b, payload = got
        assert cmd == XML_RES, "expected an answer, got command %#x" % cmd
        assert b == request_id, "answer for id %d, expected %d" % (b, request_id)
        assert payload.endswith(b"\0"), "answer without its NUL"
        return payload[:-1].decode("latin-1")

    def no_frame(self, seconds):
        got = self.read_frame(seconds)
        assert got is None, "unexpected frame %r" % (got,)


class Test:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="cache-system-")
        self.procs = []
        self.log = os.path.join(self.root, "var", "service.jsonl")

    def start(self):
        brisvaltest.make_sandbox(SOURCE, BUILD, self.root)
        conf = os.path.join(self.root, "root/data/conf")
        service = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, "tests/peers/radio_service.py"),
             "--port", str(SERVICE_PORT), "--keys-ini", os.path.join(conf, "BrisvalCache.ini"),
             "--log", self.log, "--datetime", "15/06/2031 10:00:00"],
            stdout=subprocess.PIPE, text=True)
        self.procs.append(service)
        assert service.stdout.readline().startswith("READY"), "service did not start"
        self.cache_out = open(os.path.join(self.root, "var", "cache.out"), "wb")
        cache = brisvaltest.start_program(self.root, "BrisvalCache", self.cache_out)
        self.procs.append(cache)
        self.cache = cache
        return Controller(CACHE_PORT)

    def stop(self):
        brisvaltest.stop_all(self.procs)

    def control(self, **kw):
        brisvaltest.control(SERVICE_PORT, **kw)

    def requests(self):
        return brisvaltest.read_jsonl(self.log)

    def wait_requests(self, predicate, what, timeout=60):
        return brisvaltest.wait_until(lambda: [r for r in self.requests() if predicate(r)],
                                      "the service's log of " + what, timeout)


def header(record, name):
    for k, v in record["headers"]:
        if k == name:
            return v
    return None


def the_menu(answer, menu_id):
    """answer, once it is seen to be the menu asked for; fails saying what
    came instead (the error document of a fetch that failed, another menu)."""
    assert 'MenuID="%d" Title="Menu %d"' % (menu_id, menu_id) in answer, \
        "menu %d answered with %s" % (menu_id, answer[:160])
    return answer


def menu_hits(t, menu_id):
    return len([r for r in t.requests()
                if r["request"] == "Menu" and r["query"].get("WMenuID") == str(menu_id)])


def run(t):
    k = t.start()

    # A second cache finds the port taken and retries until SIGTERM ends it
    # with its stop line.
    second = brisvaltest.start_program(t.root, "BrisvalCache", subprocess.PIPE)
    t.procs.append(second)
    brisvaltest.wait_until(lambda: brisvaltest.catches(second.pid, signal.SIGTERM),
                           "the second cache's SIGTERM handler")
    time.sleep(1.5)  # into the retries
    assert second.poll() is None, "the second cache should still be retrying"
    second.terminate()
    out, _ = second.communicate(timeout=60)
    assert second.returncode == 0, second.returncode
    assert b"**** Arr\xeat [BrisvalCache] ****" in out, out
    assert b"listening" not in out
    print("ok: port taken, SIGTERM during the retries")

    # Before network-up: refusals carry the Wi-Fi title, byte for byte.
    k.send(frame(INFOS_REQ, 1))
    assert k.answer(1) == ERROR_DOC % "CACHE_CANTCONNECT_WIFI"
    k.send(frame(MENU_REQ, 2, struct.pack("<I", 42)))  # not stored, offline
    assert k.answer(2) == ERROR_DOC % "CACHE_CANTCONNECT_WIFI"
    # A request too short for its command is answered, never read past.
    k.send(frame(MENU_REQ, 3, b"\x01\x02"))
    assert k.answer(3) == ERROR_DOC % "CACHE_CANTCONNECT_WIFI"
    assert t.requests() == [], "no service request may go out before network-up"
    print("ok: offline refusals")

    # Network up: date and time, then cache control; the clock is set.
    k.send(frame(LOCATION, 0, b"EN".ljust(64, b"\0")))
    k.send(frame(NETWORK_UP))
    dt = t.wait_requests(lambda r: r["request"] == "DateTime", "the date and time request")[0]
    t.wait_requests(lambda r: r["request"] == "Cache", "the cache-control request")
    assert [h for h, _ in dt["headers"]] == DEVICE_HEADERS, dt["headers"]
    assert header(dt, "Host") == "radio.brisval.test:8080"
    assert header(dt, "User-Agent") == "Brisval/2.12.0"
    assert header(dt, "Brisval-Version") == "1.5.0"
    assert header(dt, "Location") == "EN"
    assert header(dt, "Mac-Address") == "02:42:56:00:00:01"
    assert header(dt, "Sonaret-Salt") == "4294967295"
    assert dt["password_ok"], "password digest does not match the factory token"
    assert dt["request_line"] == "GET /brisval.php?WRequest=DateTime HTTP/1.0"
    with open(os.path.join(t.root, "var", "clock")) as f:
        offset_s = int(f.read().strip()) / 1e6
    target = 1939284000  # 15/06/2031 10:00:00 UTC
    assert abs(time.time() + offset_s - target) < 120, offset_s
    print("ok: headers in order, clock set")

    # A menu from the service, then the same from memory with no new hit.
    # The answer itself carries the validity times: the cache-control
    # answer may still be on its way when the menu comes back.
    t.control(cache='<Cache ValidityMenus="3600" ValidityPresets="3600" '
                    'ValidityFavourites="3600" />')
    k.send(frame(MENU_REQ, 4, struct.pack("<I", 5)))
    first = k.answer(4)
    assert 'MenuID="5"' in first
    k.send(frame(MENU_REQ, 5, struct.pack("<I", 5)))
    assert k.answer(5) == first
    k.send(frame(PRESETS_REQ, 6))
    assert "<Presets>" in k.answer(6)
    assert menu_hits(t, 5) == 1, "a valid stored menu went to the service again"
    presets = t.wait_requests(lambda r: r["request"] == "Presets", "the presets request")[-1]
    assert header(presets, "Sonaret-MenuIDs") == "5", header(presets, "Sonaret-MenuIDs")
    print("ok: stored menu answered from memory")

    # A service that has not answered after 1 s: the expired stored copy
    # goes out in its place and is the only answer. The service holds the
    # request until the copy is in, so that on a busy machine its answer
    # cannot come first; the 1 s itself is checked on a fake clock by the
    # unit tests.
    t.control(cache='<Cache ValidityMenus="0" ValidityPresets="0" ValidityFavourites="0" />')
    k.send(frame(MENU_REQ, 7, struct.pack("<I", 20)))
    stored = k.answer(7)
    t.control(hold=1, only="Menu")
    started = time.monotonic()
    k.send(frame(MENU_REQ, 8, struct.pack("<I", 20)))
    assert k.answer(8) == stored
    elapsed = time.monotonic() - started
    assert elapsed >= 0.9, "stored copy after %.2fs, before the service had its second" % elapsed
    assert menu_hits(t, 20) == 1, "the held service answered"
    t.control(release=1)
    # The service logs a request once it has answered it.
    brisvaltest.wait_until(lambda: menu_hits(t, 20) >= 2, "the service's log of the late answer")
    k.no_frame(3.0)  # the late answer refreshes the store only
    assert menu_hits(t, 20) == 2, "the service was asked %d times" % menu_hits(t, 20)
    t.control(reset=1)
    print("ok: stored copy after %.2fs, one answer" % elapsed)

    # A service that never closes: the error at the child's time limit.
    t.control(never_close=1, only="Infos")
    started = time.monotonic()
    k.send(frame(INFOS_REQ, 9))
    # Not before the limit; after it, as soon as a busy machine lets it.
    assert k.answer(9, timeout=120) == ERROR_DOC % "CACHE_CANTCONNECT_INTERNET"
    elapsed = time.monotonic() - started
    assert elapsed >= 9.0, "error after %.2fs" % elapsed
    t.control(reset=1)
    print("ok: never-closing service gives the error after %.1fs" % elapsed)

    # A renewal with a wrong proof changes nothing. Information texts are
    # never stored, so each answer here is the service's own: no stored copy
    # can stand in for it when the service is slow.
    saved = os.path.join(t.root, "root/data/sav/BrisvalCache.ini")
    t.control(renew_token="f00dfeed", proof="0" * 32)
    k.send(frame(INFOS_REQ, 10))
    k.answer(10)
    assert not os.path.exists(saved) or "f00dfeed" not in open(saved).read()
    # A renewal with the right proof: token saved (0600), sent to the
    # controller before the answer, and the next request carries salt 1
    # with the new token.
    t.control(renew_token="c0ffee0123456789")
    k.send(frame(INFOS_REQ, 11))
    got = k.read_frame(60)
    assert got is not None and got[0] == TOKEN, got
    assert got[2] == b"c0ffee0123456789".ljust(64, b"\0")
    assert "<Infos" in k.answer(11)
    assert "SonaretToken=c0ffee0123456789" in open(saved).read()
    mode = os.stat(saved).st_mode & 0o777
    assert mode == 0o600, oct(mode)
    k.send(frame(INFOS_REQ, 12))
    k.answer(12)
    last = [r for r in t.requests() if r["request"] == "Infos"][-1]
    assert header(last, "Sonaret-Salt") == "1", header(last, "Sonaret-Salt")
    assert last["password_ok"], "password does not use the new token"
    print("ok: token renewal")

    # 201 menus: the first one stored is pushed out. Each burst of 100
    # requests forks 100 fetches at once; every answer must be the menu
    # asked for, so a fetch that failed shows as the error it got.
    t.control(cache='<Cache ValidityMenus="3600" ValidityPresets="3600" '
                    'ValidityFavourites="3600" />')
    k.send(frame(MENU_REQ, 1, struct.pack("<I", 1000)))
    answers = {1000: the_menu(k.answer(1), 1000)}
    ids = list(range(1001, 1201))
    for start in range(0, len(ids), 100):
        batch = ids[start:start + 100]
        for n, menu in enumerate(batch):
            k.send(frame(MENU_REQ, n + 1, struct.pack("<I", menu)))
        for _ in batch:
            got = k.read_frame(120)
            assert got is not None and got[0] == XML_RES, got
            assert 1 <= got[1] <= len(batch), "answer for id %d, none asked" % got[1]
            menu = batch[got[1] - 1]
            assert menu not in answers, "a second answer for menu %d" % menu
            assert got[2].endswith(b"\0"), "answer without its NUL"
            answers[menu] = the_menu(got[2][:-1].decode("latin-1"), menu)
    # From now on the service answers every request with a menu 1000 of
    # another title: an answer that is still the first one came from memory.
    again = ('<Brisval Version="1.5.0"><Menu MenuID="1000" Title="Menu 1000 again" IconID="1" '
             'BackMenuID="0" IsCachable="1"><Node><MenuItem MenuID="2000" Title="Entry" '
             'IconID="2" /></Node></Menu></Brisval>')
    t.control(document=again)
    for n, menu in enumerate((1200, 1001)):  # the newest, and the oldest kept
        k.send(frame(MENU_REQ, 60 + n, struct.pack("<I", menu)))
        assert k.answer(60 + n) == answers[menu], "menu %d not answered from memory" % menu
        assert menu_hits(t, menu) == 1, "menu %d went to the service again" % menu
    k.send(frame(MENU_REQ, 62, struct.pack("<I", 1000)))
    fetched = k.answer(62)
    assert 'Title="Menu 1000 again"' in fetched, "menu 1000 still in memory: %s" % fetched[:120]
    assert menu_hits(t, 1000) == 2, "the first menu should have been fetched again"
    t.control(reset=1)
    print("ok: 201 menus evict the first, the 200 newest answer from memory")

    # The program ends on SIGTERM with its stop line.
    t.cache.terminate()
    assert t.cache.wait(60) == 0
    t.cache_out.flush()
    out = open(os.path.join(t.root, "var", "cache.out"), "rb").read()
    assert b"**** Arr\xeat [BrisvalCache] ****" in out, out[-200:]
    for secret in (b"c0ffee0123456789", b"Sonaret-Password"):
        assert secret not in out, "a secret reached the log"
    print("ok: stop line, no secrets in the output")


def main():
    t = Test()
    ok = False
    try:
        run(t)
        ok = True
    finally:
        t.stop()
        if ok:
            shutil.rmtree(t.root, ignore_errors=True)
        else:
            print("sandbox kept at %s" % t.root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
