#!/usr/bin/env python3
"""System test of the media-server browser of BrisvalUPnP against a real
media server, run inside a private network namespace (tools/netns-run):
minidlna (Debian) serves a folder of generated, tagged MP3 tracks on one
end of a veth pair, BrisvalUPnP's stack is bound to the other end, and a
scripted controller (tests/peers/upnp_controller.py) drives the browsing
requests of the UPnP link.

Checks: the server appears in the server list; the root hides the Video and
Pictures containers; opening down to an album and back restores the focus;
a folder of 250 tracks comes back as pages of 100, 100 and 50 and wraps;
opening a track gives its URL and tags; the playing list steps both ways; a
title search finds a track, also with a text beyond ASCII; SIGTERM to
minidlna removes it from the list.

minidlna runs with its own configuration, database and log in the test's
temporary folder, on the veth interface only, and is stopped by its pid.

Environment: BRISVAL_BUILD (build folder), BRISVAL_SOURCE (source folder).
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
from brisvaltest import BUILD, SOURCE, make_sandbox, start_upnp, veth_pair  # noqa: E402
from upnp_controller import UPnPController, frame, fixed, field  # noqa: E402

DEVICE_ADDR = "10.213.9.1"
SERVER_ADDR = "10.213.9.2"
SERVSRCH_REQ, SERVSRCH_RES, SERVER_SELECT, BROWSE_RES = 0x01, 0x02, 0x03, 0x04
PAGE_PREVIOUS, PAGE_NEXT, TAGS_REQ, PLAY_ITEM_RES = 0x05, 0x06, 0x08, 0x0a
PAGE, OPEN_ENTRY, PARENT, SEARCH, PLAYLIST_STEP = 0x0d, 0x0e, 0x0f, 0x10, 0x11
STATUS_OK, STATUS_EMPTY = 0x0100, 0x0400
MANY = 250

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def sh(*argv):
    subprocess.run(argv, check=True)


def id3(title, artist, album):
    """An ID3v2.3 tag with title, artist and album (Latin-1 texts)."""
    body = b""
    for fid, text in (("TIT2", title), ("TPE1", artist), ("TALB", album)):
        data = b"\0" + text.encode("latin-1")
        body += fid.encode() + struct.pack(">I", len(data)) + b"\0\0" + data
    n = len(body)
    size = bytes([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f])
    return b"ID3\x03\x00\x00" + size + body


def make_music(root):
    """Album One (5 tracks) and Many (250 tracks): one ffmpeg-made MP3 body, tagged per file."""
    base = os.path.join(root, "base.mp3")
    sh("ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-b:a", "32k",
       "-write_xing", "0", "-id3v2_version", "0", "-y", base)
    with open(base, "rb") as f:
        audio = f.read()
    music = os.path.join(root, "music")
    for folder, count, title, album in (("Album One", 5, "Song %d", "Album One"),
                                        ("Many", MANY, "Track %03d", "Many")):
        os.makedirs(os.path.join(music, folder))
        for i in range(count):
            path = os.path.join(music, folder, "%03d.mp3" % i)
            with open(path, "wb") as f:
                f.write(id3(title % i, "Test Artist", album) + audio)
    # A title beyond ASCII, for the search.
    os.makedirs(os.path.join(music, "Other"))
    with open(os.path.join(music, "Other", "joga.mp3"), "wb") as f:
        f.write(id3("J\u00f3ga", "Bj\u00f6rk", "Homogenic") + audio)
    return music


def start_minidlna(root, music):
    conf = os.path.join(root, "minidlna.conf")
    for d in ("db", "log"):
        os.makedirs(os.path.join(root, d))
    with open(conf, "w") as f:
        f.write("port=8200\nnetwork_interface=veth1\nmedia_dir=A,%s\n"
                "friendly_name=Brisval Test Server\ndb_dir=%s\nlog_dir=%s\n"
                "inotify=no\nnotify_interval=30\nenable_tivo=no\nstrict_dlna=no\n"
                "album_art_names=none\n" % (music, os.path.join(root, "db"),
                                           os.path.join(root, "log")))
    pidfile = os.path.join(root, "minidlna.pid")
    out = open(os.path.join(root, "log", "stdout.log"), "wb")
    return subprocess.Popen(["minidlnad", "-f", conf, "-P", pidfile, "-S"],
                            stdout=out, stderr=subprocess.STDOUT)


class Browser:
    """The controller's browsing requests on the UPnP link, one open at a time."""

    def __init__(self, ctl):
        self.ctl = ctl

    def ask(self, data, reply, seconds=60):
        self.ctl.take()
        self.ctl.send(data)
        f = self.ctl.wait_for(lambda f: f.command == reply, seconds)
        if f is None:
            return None, None
        return f.a | (f.b << 8), f

    def page(self, data):
        status, f = self.ask(data, BROWSE_RES)
        if status != STATUS_OK:
            return status, None
        p = f.payload
        count, page, total, focus = p[0], *struct.unpack("<III", p[1:13])
        titles = [field(p, 141 + i * 130 + 2, 128) for i in range(count)]
        kinds = [p[141 + i * 130 + 1] for i in range(count)]
        return status, dict(page=page, total=total, focus=focus, title=field(p, 13, 128),
                            titles=titles, kinds=kinds)

    def servers(self):
        status, f = self.ask(frame(SERVSRCH_REQ), SERVSRCH_RES)
        if status != STATUS_OK:
            return []
        p = f.payload
        return [(p[1 + i * 130], p[2 + i * 130], field(p, 3 + i * 130, 128)) for i in range(p[0])]

    def play_item(self, data):
        status, f = self.ask(data, PLAY_ITEM_RES)
        if status != STATUS_OK:
            return None
        p = f.payload
        return dict(title=field(p, 0, 128), artist=field(p, 128, 64), album=field(p, 192, 64),
                    url=field(p, 272, 1024))


def finish(processes, root, logs):
    """Stops the processes (SIGTERM, SIGKILL after 5 s), shows the logs
    when a check failed, and removes the test's folder."""
    for p in processes:
        if p and p.poll() is None:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
    if failures:
        for name in logs:
            path = os.path.join(root, name)
            if os.path.exists(path):
                print("----", name)
                print(open(path, errors="replace").read()[-4000:])
    shutil.rmtree(root, ignore_errors=True)


def wait_until(fn, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = fn()
        if value:
            return value
        time.sleep(0.5)
    return None


def main():
    for tool in ("minidlnad", "ffmpeg"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return 77
    veth_pair(DEVICE_ADDR, SERVER_ADDR)
    root = tempfile.mkdtemp(prefix="upnp-minidlna-")
    music = make_music(root)
    server = start_minidlna(root, music)
    sandbox = os.path.join(root, "sandbox")
    os.makedirs(sandbox)
    make_sandbox(SOURCE, BUILD, sandbox)
    log_path = os.path.join(root, "upnp.log")
    prog = start_upnp(sandbox, DEVICE_ADDR, open(log_path, "wb"))
    try:
        ctl = UPnPController()
        ctl.connect()
        ctl.network(True)
        b = Browser(ctl)

        # minidlna scans in the background: browse once its scan has ended.
        mlog = os.path.join(root, "log", "minidlna.log")
        check(wait_until(lambda: os.path.exists(mlog) and b"finished" in open(mlog, "rb").read(), 60),
              "minidlna has scanned the music folder")

        # The server list holds minidlna once it has announced itself.
        found = wait_until(lambda: [s for s in b.servers() if s[2] == "Brisval Test Server"], 120)
        if not check(found, "minidlna appears in the server list"):
            return 1
        number, accessible, _ = found[0]
        check(accessible == 1, "minidlna is accessible")

        # The root: Video and Pictures hidden by the root filter.
        status, root_page = b.page(frame(SERVER_SELECT, 0, number))
        check(status == STATUS_OK and root_page is not None, "server selected, root listed")
        if root_page is None:
            return 1
        titles = root_page["titles"]
        print("root:", titles)
        check("Music" in titles and "Video" not in titles and "Pictures" not in titles,
              "root shows Music and hides Video and Pictures")
        folders = next((i for i, t in enumerate(titles) if t.startswith("Browse")), None)
        check(folders is not None, "root has the folder view")

        def folder_listing():
            st, p = b.page(frame(SERVER_SELECT, 0, number))
            st, p = b.page(frame(OPEN_ENTRY, 0, folders))
            if p and len(p["titles"]) == 1 and p["kinds"][0] == 1:
                st, p = b.page(frame(OPEN_ENTRY, 0, 0))  # the media folder itself
            if p and "Album One" in p["titles"] and "Many" in p["titles"]:
                return p
            return None
        listing = wait_until(folder_listing, 60)
        if not check(listing is not None, "the folder view lists Album One and Many"):
            return 1

        # 250 tracks: pages of 100, 100, 50, wrapping both ways.
        many = listing["titles"].index("Many")
        status, p = b.page(frame(OPEN_ENTRY, 0, many))
        sizes = []
        print("Many:", hex(status or 0), p and (p["page"], p["total"], len(p["titles"])))
        if check(status == STATUS_OK and p["total"] == MANY and p["page"] == 0,
                 "Many opens in page mode with its total"):
            sizes.append(len(p["titles"]))
            first = p["titles"][0]
            for _ in range(2):
                status, p = b.page(frame(PAGE_NEXT))
                sizes.append(len(p["titles"]) if p else -1)
            check(sizes == [100, 100, 50], "pages hold 100, 100, 50 (%s)" % sizes)
            status, p = b.page(frame(PAGE_NEXT))
            check(p is not None and p["page"] == 0 and p["titles"][0] == first, "next on the last page wraps to 0")
            status, p = b.page(frame(PAGE_PREVIOUS))
            check(p is not None and p["page"] == 2, "previous on page 0 wraps to the last")
            status, _ = b.page(frame(PAGE, 0, 3))
            check(status == 0x0202, "a page beyond the last is a bad request")

        # Back up, then down into Album One: focus restored on the way back.
        status, p = b.page(frame(PARENT))
        check(p is not None and p["focus"] == many, "parent puts the focus back on Many")
        album = p["titles"].index("Album One")
        status, p = b.page(frame(OPEN_ENTRY, 0, album))
        check(p is not None and p["titles"] == ["Song %d" % i for i in range(5)], "Album One lists its 5 songs")
        item = b.play_item(frame(OPEN_ENTRY, 0, 1))
        check(item is not None and item["title"] == "Song 1" and item["artist"] == "Test Artist" and
              item["url"].startswith("http://%s:8200/" % SERVER_ADDR),
              "opening a track gives its URL and tags (%s)" % item)
        status, p = b.page(frame(PARENT))
        check(p is not None and p["focus"] == album, "parent puts the focus back on Album One")

        # The playing list follows the opened track, wherever the browsing went.
        nxt = b.play_item(frame(PLAYLIST_STEP, 0, 1))
        check(nxt is not None and nxt["title"] == "Song 2", "next plays Song 2")
        prev = [b.play_item(frame(PLAYLIST_STEP, 0, 2)) for _ in range(3)]
        check(all(prev) and [x["title"] for x in prev] == ["Song 1", "Song 0", "Song 4"],
              "previous steps back and wraps to the last song")

        # A title search.
        payload = fixed("Track 042", 64)
        status, p = b.page(frame(SEARCH, 0, 5, payload))
        check(status == STATUS_OK and p is not None and "Track 042" in p["titles"],
              "a title search finds Track 042 (%s)" % hex(status or 0))
        # The controller's text is Latin-1; the server gets it in UTF-8.
        status, p = b.page(frame(SEARCH, 0, 5, fixed("J\u00f3ga", 64)))
        check(status == STATUS_OK and p is not None and p["titles"] == ["J\u00f3ga"],
              "a search for J\u00f3ga finds its track (%s)" % hex(status or 0))

        # SIGTERM: minidlna says goodbye and leaves the list.
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=60)
        gone = wait_until(lambda: not [s for s in b.servers() if s[2] == "Brisval Test Server"], 60)
        check(gone, "minidlna leaves the server list after SIGTERM")
        return 1 if failures else 0
    finally:
        finish([server, prog], root, ("upnp.log", "log/minidlna.log"))

if __name__ == "__main__":
    sys.exit(main())
