#!/usr/bin/env python3
"""System test of the media-server browser of BrisvalUPnP against a second
real media server, gerbera (Debian), run inside a private network namespace
(tools/netns-run). gerbera runs in a namespace of its own at the other end
of a veth pair, as on another host: it sends its announcements from the
address it serves on (in one namespace the kernel would give them the
device's own address, which the browser rightly ignores). gerbera's tree
differs from minidlna's (virtual Audio > Albums / Artists containers whose
parentID and layout the browser must not assume), and its tracks carry
non-ASCII tags.

Checks: the server is listed once it has started; going down Audio >
Artists > an artist and back restores the focus at each level; titles and
tags reach the link in Latin-1 ("Jóga", "Björk"), a title the display cannot
show arrives with visible substitutes; opening the track gives the server's
URL. (gerbera 1.1 has no Search: the non-ASCII search is in the minidlna
test.)

Environment: BRISVAL_BUILD (build folder), BRISVAL_SOURCE (source folder).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from brisvaltest import BUILD, SOURCE, make_sandbox, start_upnp  # noqa: E402
from upnp_controller import UPnPController, frame, fixed  # noqa: E402
import upnp_minidlna_test as common  # noqa: E402  (network, the browsing requests)

SERVER_ADDR = common.SERVER_ADDR
STATUS_OK = common.STATUS_OK
# Seconds from the server's start: its announcements and the browser's
# search find it within a few on a quiet machine; a busy one gets room.
LISTED_WITHIN = 120

failures = common.failures
check = common.check


def make_music(root):
    """Two tagged tracks of one album, with non-ASCII tags."""
    music = os.path.join(root, "music")
    os.makedirs(music)
    for name, title in (("one.mp3", "J\u00f3ga"), ("two.mp3", "\u041c\u043e\u0440\u0441\u043a\u0430\u044f")):
        common.sh("ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                  "sine=frequency=440:duration=2", "-c:a", "libmp3lame", "-b:a", "32k",
                  "-metadata", "title=" + title, "-metadata", "artist=Bj\u00f6rk",
                  "-metadata", "album=Homogenic", "-y", os.path.join(music, name))
    return music


def link_local_ready(prefix, dev):
    """True once the interface's IPv6 link-local address has passed its
    duplicate check: until then nothing can bind to it, and gerbera, which
    binds it, gives up."""
    out = subprocess.run(prefix + ["ip", "-6", "addr", "show", "dev", dev], capture_output=True,
                         text=True).stdout
    return "fe80" in out and "tentative" not in out


def setup_network():
    """veth0 here (the device), veth1 in a namespace of its own (the server
    host); returns the holder process of that namespace and the nsenter
    prefix that runs a command in it."""
    common.sh("ip", "link", "set", "lo", "up")
    holder = subprocess.Popen(["unshare", "-n", "sleep", "600"])
    ours = os.readlink("/proc/self/ns/net")
    common.wait_until(lambda: os.readlink("/proc/%d/ns/net" % holder.pid) != ours, 60)
    there = ["nsenter", "-t", str(holder.pid), "-n"]
    common.sh("ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1",
              "netns", str(holder.pid))
    common.sh("ip", "addr", "add", common.DEVICE_ADDR + "/24", "dev", "veth0")
    common.sh("ip", "link", "set", "veth0", "up")
    common.sh("ip", "route", "add", "239.0.0.0/8", "dev", "veth0")
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "addr", "add", SERVER_ADDR + "/24", "dev", "veth1"],
                 ["ip", "link", "set", "veth1", "up"],
                 ["ip", "route", "add", "239.0.0.0/8", "dev", "veth1"]):
        common.sh(*(there + argv))
    return holder, there


def main():
    for tool in ("gerbera", "ffmpeg"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return 77
    if not shutil.which("nsenter") or not shutil.which("unshare"):
        print("SKIP: nsenter or unshare is not installed")
        return 77
    holder, there = setup_network()
    root = tempfile.mkdtemp(prefix="upnp-gerbera-")
    music = make_music(root)
    sandbox = os.path.join(root, "sandbox")
    os.makedirs(sandbox)
    make_sandbox(SOURCE, BUILD, sandbox)
    prog = start_upnp(sandbox, common.DEVICE_ADDR, open(os.path.join(root, "upnp.log"), "wb"))
    server = None
    try:
        ctl = UPnPController()
        ctl.connect()
        ctl.network(True)
        b = common.Browser(ctl)
        check(common.wait_until(lambda: link_local_ready(there, "veth1"), 60), "the server's link is ready")
        home = os.path.join(root, "gerbera")
        os.makedirs(home)
        started = time.monotonic()
        server = subprocess.Popen(there + ["gerbera", "-m", home, "-e", "veth1", "-p", "49494", "--add", music],
                                  stdout=open(os.path.join(root, "gerbera.log"), "wb"),
                                  stderr=subprocess.STDOUT)
        found = common.wait_until(lambda: [s for s in b.servers() if s[2] == "gerbera"], LISTED_WITHIN)
        if not check(found, "gerbera is listed within %d s of its start (%.1f s)" %
                     (LISTED_WITHIN, time.monotonic() - started)):
            return 1
        number = found[0][0]

        def open_titled(page, title):
            index = page["titles"].index(title)
            status, p = b.page(frame(common.OPEN_ENTRY, 0, index))
            return index, p

        # Down Audio > Albums > Homogenic, once gerbera has imported the tracks.
        def album():
            status, top = b.page(frame(common.SERVER_SELECT, 0, number))
            if not top or "Audio" not in top["titles"]:
                return None
            _, audio = open_titled(top, "Audio")
            if not audio or "Albums" not in audio["titles"]:
                return None
            _, albums = open_titled(audio, "Albums")
            if not albums or "Homogenic" not in albums["titles"]:
                return None
            _, tracks = open_titled(albums, "Homogenic")
            return tracks
        tracks = common.wait_until(album, 60)
        if not check(tracks, "Audio > Albums > Homogenic lists the album"):
            return 1
        titles = sorted(tracks["titles"])
        check(titles == sorted(["J\u00f3ga", "???????"]),
              "titles in Latin-1, the Cyrillic one as visible substitutes (%r)" % titles)
        joga = tracks["titles"].index("J\u00f3ga")
        item = b.play_item(frame(common.OPEN_ENTRY, 0, joga))
        check(item is not None and item["title"] == "J\u00f3ga" and item["artist"] == "Bj\u00f6rk" and
              item["url"].startswith("http://%s:49494/" % SERVER_ADDR),
              "the track opens with its URL and Latin-1 tags (%s)" % item)

        # Back up the way the user came: Audio > Artists (not its first
        # entry) > the artist, then back twice.
        status, audio = b.page(frame(common.PARENT))
        status, audio = b.page(frame(common.PARENT))
        check(audio is not None and audio["title"] == "Audio", "back twice from the album: Audio")
        artists_index, artists = open_titled(audio, "Artists")
        check(artists_index > 0 and artists is not None and "Bj\u00f6rk" in artists["titles"],
              "Audio > Artists lists Bj\u00f6rk")
        artist_index, artist = open_titled(artists, "Bj\u00f6rk")
        status, p = b.page(frame(common.PARENT))
        check(p is not None and p["title"] == "Artists" and p["focus"] == artist_index,
              "back from the artist: Artists, focus on the artist (%s)" % repr(p and (p["title"], p["focus"])))
        status, p = b.page(frame(common.PARENT))
        check(p is not None and p["title"] == "Audio" and p["focus"] == artists_index,
              "back again: Audio, focus on Artists (%s)" % repr(p and (p["title"], p["focus"])))
        # gerbera 1.1 has no Search action (it answers 501): the non-ASCII
        # search is checked against minidlna.
        return 1 if failures else 0
    finally:
        common.finish([server, prog, holder], root, ("upnp.log", "gerbera.log"))

if __name__ == "__main__":
    sys.exit(main())
