#!/usr/bin/env python3
"""System test of BrisvalAudio playing internet radio over HTTP.

One real peer: Debian's icecast2 fed by ffmpeg on the loopback, whose ICY
stream plays to the sandbox's sound device while its title changes every
3 s; every title change that playback reaches is reported on the audio
link, in order. The stand-in stream server (tests/peers) gives the rest: a
chain of redirects (ten followed, the eleventh closes), a 404 and a text
answer refused, a file cut short mid-stream that is asked for again from
the byte reached (Range, 206) while the sound goes on to the end, the same
URL (live and file) played again right after it ended, pause and
seek on a server with Range support, and the radio service's
authentication: its headers, the stored token (a private file) and the salt
sequence. About 60 s on a quiet machine; every wait is a bound of a minute
or more.
"""
import json
import os
import re
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_engine_system import (SOURCE, Controller, Sandbox, check, ffmpeg, frame, read,  # noqa: E402
                                 stop_program, text_field, text_of, wait_until)

PLAY_STREAM, STOP, PAUSE, SEEK, TOKEN = 0x01, 0x03, 0x05, 0x0B, 0x12
TITLE, STATUS, POSITION, PLAY_RESULT, STOPPED = 0x06, 0x07, 0x08, 0x09, 0x0A
ASSET, PLAY_URL, CONNECTED_URL = 0x0E, 0x14, 0x15
MAC = "02:42:56:00:00:01"  # the sandbox's
ICECAST_PORT = 8800
TITLES = ["Title %02d" % i for i in range(1, 21)]
# The status of a playback that runs at its known byte rate, its
# prebuffering done.
PLAYING = "Buffering 100%"


def requests(log_path, prefix):
    if not os.path.exists(log_path):
        return []
    with open(log_path, encoding="utf-8") as f:
        return [r for r in (json.loads(line) for line in f) if r["path"].startswith(prefix)]


def service_document(menu_id, url):
    return ('<?xml version="1.0" encoding="ISO-8859-1"?><Brisval Version="1.5.0">'
            '<Menu MenuID="%d" Title="Radio" IconID="1" BackMenuID="1" IsCachable="0">'
            '<Asset Type="1" PlayMode="0" AuthProfile="1"><AudioStream>'
            '<StreamType>3</StreamType><Duration>6</Duration><StreamURLs>'
            '<StreamURL>%s</StreamURL></StreamURLs></AudioStream></Asset></Menu></Brisval>'
            % (menu_id, url.replace("&", "&amp;"))).encode("latin-1") + b"\0"


def events_of(events, command):
    return [e for e in events if e[0] == command]


def main():
    sandbox = Sandbox("brisval-radio-sys-", ["BrisvalAudio"])
    root = sandbox.root
    conf = os.path.join(root, "root/data/conf")
    song = os.path.join(root, "mnt/song.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=6", "-ac", "2", "-ar", "44100",
           "-c:a", "libmp3lame", "-b:a", "128k", song)
    ffmpeg("-c:a", "mp3", "-i", song, "-f", "s16le", os.path.join(root, "var/song.raw"))
    song_pcm = os.path.getsize(os.path.join(root, "var/song.raw"))
    # A seek asks for the byte of its second at the song's byte rate, past
    # the ID3 tag that ffmpeg puts before the first frame, less the 0.3 s of
    # frames that fill the decoder's bit reservoir (decoded, not played).
    head = read(song)[:10]
    tag = 10 + sum(b << (7 * (3 - i)) for i, b in enumerate(head[6:10])) if head[:3] == b"ID3" else 0
    seek_byte = tag + (4000 - 300) * 16
    # An MP4 whose index is followed by 1.5 MB of padding before its
    # samples (ffmpeg's room for a larger index): the decoder's open jumps
    # over the padding with a range request.
    padded = os.path.join(root, "mnt/padded.m4a")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=12", "-ac", "2", "-ar", "44100",
           "-c:a", "aac", "-b:a", "128k", "-moov_size", "1500000", padded)
    ffmpeg("-i", padded, "-f", "s16le", "-ac", "2", os.path.join(root, "var/padded.raw"))
    padded_pcm = os.path.getsize(os.path.join(root, "var/padded.raw"))
    padded_rate = (os.path.getsize(padded) - 1500000) // 12

    children = []
    # The real radio starts first: icecast2 and its source take a few
    # seconds. It runs until the test ends it, however long the parts
    # before it take.
    ice_dir = os.path.join(root, "var/ice")
    icecast = None
    if subprocess.run(["sh", "-c", "command -v icecast2"], stdout=subprocess.DEVNULL).returncode == 0:
        icecast = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests/peers/icecast_radio.py"),
                                    "--dir", ice_dir, "--port", str(ICECAST_PORT), "--every", "3",
                                    "--seconds", "600", "--titles", "|".join(TITLES)],
                                   stdout=subprocess.DEVNULL)
        children.append(icecast)

    server_log = os.path.join(root, "var/stream-server.log")
    port_file = os.path.join(root, "var/stream-server.port")
    children.append(subprocess.Popen(
        [sys.executable, os.path.join(SOURCE, "tests/peers/radio_stream_server.py"),
         "--root", os.path.join(root, "mnt"), "--log", server_log, "--port-file", port_file,
         "--keys", os.path.join(conf, "BrisvalAudio.ini"), "--mac", MAC],
        stdout=subprocess.DEVNULL))
    wait_until(lambda: os.path.exists(port_file) and read(port_file).strip(),
               "the stream server's port")
    port = int(read(port_file).strip())
    http = "http://127.0.0.1:%d" % port

    engine_out = os.path.join(root, "var/BrisvalAudio.out")
    engine = sandbox.start("BrisvalAudio", BRISVAL_DSP_PACE="1")
    dsp = os.path.join(root, "dev/sound/dsp")
    try:
        k = Controller()

        # A chain of redirects: the first request and ten redirects are
        # made, the eleventh Location closes; the play then fails.
        k.send(frame(PLAY_URL, payload=text_field(http + "/redirect/0")))
        events = k.wait_for(PLAY_RESULT, b=2, timeout=60)
        check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events], "redirect chain: no start")
        chain = [r["path"] for r in requests(server_log, "/redirect/")]
        check(chain == ["/redirect/%d" % i for i in range(11)], "redirect chain %r" % chain)

        # The same URL played again right after it ended is fetched again
        # and plays: a live stream the server ended (its ring played out,
        # STOPPED), then a file.
        # The live stream's title is sent as most stations do today, in
        # UTF-8 with a named reference; the link carries it in Latin-1.
        utf8_title = "?titles=Caf%C3%A9%20%26amp%3B%20Cr%C3%A8me&charset=utf-8"
        for path, query in (("/icy/song.mp3", utf8_title), ("/file/song.mp3", "")):
            for attempt in (1, 2):
                k.send(frame(PLAY_URL, payload=text_field(http + path + query)))
                events = k.wait_for(STOPPED, timeout=60)
                check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events],
                      "%s, play %d: no start in %r" % (path, attempt, [(e[0], e[2]) for e in events]))
                check(len(requests(server_log, path)) == attempt,
                      "%s, play %d: requests %r" % (path, attempt, requests(server_log, path)))
                if query:
                    titles = [text_of(e[3]) for e in events_of(events, TITLE) if text_of(e[3])]
                    check(titles == ["Caf\xe9 & Cr\xe8me"], "%s, play %d: titles %r" % (path, attempt, titles))
                for _ in range(50):  # what the ended playback still reports
                    if k.next_event(timeout=0.3) is None:
                        break

        # Refused answers: an error status and a text page.
        for path in ("/status/404", "/status/200?type=text/html%3B%20charset%3Dutf-8"):
            k.send(frame(PLAY_URL, payload=text_field(http + path)))
            statuses = [text_of(e[3]) for e in events_of(k.wait_for(PLAY_RESULT, b=2), STATUS)]
            statuses += [text_of(e[3]) for e in events_of(k.wait_for(STATUS), STATUS)]
            check("End of file" in statuses, "%s: statuses %r" % (path, statuses))

        # A file cut after 30,000 bytes: the engine asks for the rest from
        # there (206) and the whole song reaches the device.
        before = len(requests(server_log, "/file/song.mp3"))
        k.send(frame(PLAY_URL, payload=text_field(http + "/file/song.mp3?drop=30000")))
        events = k.wait_for(STOPPED, timeout=60)
        check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events], "cut file did not start")
        cut = [(r["range"], r["headers"].get("range"))
               for r in requests(server_log, "/file/song.mp3")[before:]]
        check(cut == [(0, "bytes=0-"), (30000, "bytes=30000-")], "cut file requests %r" % cut)
        played = os.path.getsize(dsp)
        check(abs(played - song_pcm) <= 4 * 1152 * 4,
              "cut file: %d bytes of PCM, the song has %d" % (played, song_pcm))

        # A seek before the decoder knows the byte rate (the file comes at
        # an eighth of its rate, so the first 32 KiB take 16 s, far more
        # than a busy machine takes between the connection and the seek) is
        # refused: no new request, the stream goes on.
        before = len(requests(server_log, "/file/song.mp3"))
        k.send(frame(PLAY_URL, payload=text_field(http + "/file/song.mp3?rate=2000")))
        k.wait_for(CONNECTED_URL)
        k.send(frame(SEEK, payload=bytes([0, 0, 4])))
        events = k.wait_for(STATUS, timeout=60)
        time.sleep(1)
        check(len(requests(server_log, "/file/song.mp3")) == before + 1 and
              all(e[0] != PLAY_RESULT and e[0] != STOPPED for e in events),
              "an early seek was not refused cleanly: %r" % [(e[0], e[2]) for e in events])
        k.send(frame(STOP))
        k.wait_for(STATUS, timeout=60)

        # Pause and seek on a server with Range support, the file sent at
        # twice its rate so that it is still arriving. The clock first runs
        # while the decoder learns the byte rate (a seek is refused then, as
        # above); once it knows it, the clock is held for the prebuffering
        # at that rate: the pause comes then. The resumed answer's body
        # follows its header a second later, so the seek always comes before
        # the resumed connection has brought a byte: it is still a seek.
        before = len(requests(server_log, "/file/song.mp3"))
        played_before = os.path.getsize(dsp)
        k.send(frame(PLAY_URL, payload=text_field(http + "/file/song.mp3?rate=32000&hold=1")))
        k.wait_for(POSITION, b=1, timeout=60)
        k.wait_for(POSITION, b=4, timeout=60)
        k.send(frame(PAUSE))
        held = k.wait_for(POSITION, b=4)[-1]
        time.sleep(0.5)
        k.send(frame(PAUSE))
        k.wait_for(POSITION, b=1, timeout=60)
        asked = requests(server_log, "/file/song.mp3")[before:]
        check(len(asked) == 2 and asked[0]["range"] == 0 and asked[1]["range"] > 30000,
              "resume after pause: requests %r" % [(r["range"]) for r in asked])
        k.send(frame(SEEK, payload=bytes([0, 0, 4])))
        held = k.wait_for(POSITION, b=4)[-1]
        check(held[3][:3] == bytes([0, 0, 4]), "seek position %r" % held[3])
        k.wait_for(STOPPED, timeout=60)
        asked = requests(server_log, "/file/song.mp3")[before:]
        check(len(asked) == 3 and asked[2]["range"] == seek_byte,
              "seek: requests %r" % [(r["range"]) for r in asked])
        # Skipped ahead: less than the whole song reached the device (the
        # seconds before the pause, then from 4 s on).
        played = os.path.getsize(dsp) - played_before
        check(played < song_pcm - 176400,
              "the seek did not skip ahead: %d bytes of PCM, the song has %d" % (played, song_pcm))

        # A seek after the whole file has arrived (sent at full speed, the
        # server has mostly closed by the end of prebuffering while the ring
        # still plays) asks for the rest from the offset like any other
        # seek, whether or not the connection is still open.
        before = len(requests(server_log, "/file/song.mp3"))
        k.send(frame(PLAY_URL, payload=text_field(http + "/file/song.mp3")))
        k.wait_for_status(PLAYING)
        k.send(frame(SEEK, payload=bytes([0, 0, 4])))
        # (An underrun's held position may come first.)
        seen = []
        while not seen or seen[-1][3][:3] != bytes([0, 0, 4]):
            check(len(seen) < 50, "seek after the end: no held position 4 in %r"
                  % [(e[0], e[2], e[3][:8]) for e in seen])
            seen += k.wait_for(POSITION, b=4)
        k.wait_for(STOPPED, timeout=60)
        asked = requests(server_log, "/file/song.mp3")[before:]
        check([r["range"] for r in asked] == [0, seek_byte],
              "seek after the end: requests %r" % [(r["range"]) for r in asked])

        # A pause in the MP4 whose open jumped over its padding, while its
        # samples still arrive (at 1.25 times their rate, so the 8 s of
        # prebuffering end about 3 s before the last byte): the range
        # answer's length counts from the jump, not from the file's first
        # byte, so the body is not all here and the resume asks for the rest.
        # Then the whole sound plays, whether or not the server was done.
        before = len(requests(server_log, "/file/padded.m4a"))
        k.send(frame(PLAY_URL, payload=text_field(
            http + "/file/padded.m4a?type=audio/mp4&rate=%d" % (padded_rate * 5 // 4))))
        k.wait_for_status("MP4 stereo 128kbps")
        size_before = os.path.getsize(dsp)
        k.send(frame(PAUSE))
        k.wait_for(POSITION, b=4)
        time.sleep(0.5)
        k.send(frame(PAUSE))
        k.wait_for(POSITION, b=1, timeout=60)
        k.wait_for(STOPPED, timeout=60)
        asked = [r["range"] for r in requests(server_log, "/file/padded.m4a")[before:]]
        played = os.path.getsize(dsp)
        check(played >= padded_pcm - 44100 * 4 // 2,
              "padded MP4 paused and resumed: %d bytes of PCM (%d when paused), the file has %d; "
              "requests from %r" % (played, size_before, padded_pcm, asked))

        # A redirect onto the engine's own audio link while no controller is
        # connected: the engine does not connect to itself, and takes the
        # next controller as its own.
        k.send(frame(PLAY_URL, payload=text_field(
            http + "/to?url=http%3A%2F%2F127.0.0.1%3A2001%2F&delay=1")))
        k.wait_for(STATUS)  # connecting: the request is out
        k.close()
        wait_until(lambda: requests(server_log, "/answered/to"), "the redirect's answer")
        wait_until(lambda: b"leads back into the device" in read(engine_out),
                   "the engine to refuse its own link")
        k = Controller()
        k.send(frame(PLAY_URL, payload=text_field(http + "/file/song.mp3")))
        # (The failed play's own result may still come first.)
        k.wait_for(PLAY_RESULT, b=1, timeout=60)
        k.send(frame(STOP))
        k.wait_for(STATUS, timeout=60)

        # The radio service's authentication: credentials in the headers and
        # the query, a new token with a valid proof stored privately, then
        # the salt counting from 1; the link's token command restarts it.
        sav = os.path.join(root, "root/data/sav/BrisvalAudio.ini")
        auth_url = "http://127.0.0.1:%d/auth/song.mp3" % port

        def play_auth(url):
            k.send(frame(PLAY_STREAM, payload=service_document(7070, url)))
            events = k.wait_for(STATUS, timeout=60)
            while "MP3 stereo 128kbps" not in [text_of(e[3]) for e in events_of(events, STATUS)]:
                events += k.wait_for(STATUS, timeout=60)
            k.send(frame(STOP))
            reports = [e[3] for e in events_of(k.wait_for(ASSET, timeout=60), ASSET)]
            check(reports and reports[-1][8:12] == bytes([200, 0, 0, 0]), "auth play: %r" % reports)

        play_auth(auth_url + "?newtoken=tok42")
        check(re.search(r"(?m)^SonaretToken=tok42$", read(sav).decode()), "token not stored")
        check(stat.S_IMODE(os.stat(sav).st_mode) == 0o600, "token file mode %o" % os.stat(sav).st_mode)
        play_auth(auth_url)
        k.send(frame(TOKEN, payload=b"tok42\0"))
        play_auth(auth_url)
        play_auth(auth_url)
        auth = requests(server_log, "/auth/")
        salts = [r["query"].get("HTTP_SONARET_SALT") for r in auth]
        check(salts == ["4294967295", "1", "1", "2"], "salt sequence %r" % salts)
        for r in auth:
            h, q = r["headers"], r["query"]
            check(q.get("MAC_ADDRESS") == MAC and h.get("http_sonaret_salt") == q["HTTP_SONARET_SALT"] and
                  h.get("http_sonaret_password") == q["HTTP_SONARET_PASSWORD"] and
                  re.fullmatch(r"[0-9A-F]{32}", q["HTTP_SONARET_PASSWORD"]) and
                  re.fullmatch(r"[+-]\d\d:\d\d", h.get("http_time", "")) and "http_location" in h and
                  "range" not in h and "icy-metadata" not in h, "authenticated request %r" % r)
        check("tok42" not in read(os.path.join(root, "var/BrisvalAudio.out")).decode("latin-1"),
              "the token was logged")

        # The real radio: icecast2's ICY stream, at least 15 s of it and
        # until playback reached four titles; every title it reached is
        # reported, in the order it was set.
        if icecast is None:
            print("icecast2 not installed: the real-radio part is skipped")
        else:
            wait_until(lambda: os.path.exists(os.path.join(ice_dir, "ready")),
                       "icecast2 to start", timeout=60)
            size_before = os.path.getsize(dsp)
            k.send(frame(PLAY_URL, payload=text_field("http://127.0.0.1:%d/live.mp3" % ICECAST_PORT)))
            events = k.wait_for(CONNECTED_URL, timeout=60)
            # The engine has connected by now (however late a busy machine
            # ran it): the title it hears first was set before this.
            connected_at = time.time()
            check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events], "icecast: no start")

            def heard_titles():
                return [text_of(e[3]) for e in events_of(events, TITLE) if text_of(e[3])]

            start = time.monotonic()
            least, most = start + 15, start + 120
            while time.monotonic() < least or (len(heard_titles()) < 4 and time.monotonic() < most):
                event = k.next_event(max(0.1, min(least, most) - time.monotonic()))
                if event is not None:
                    events.append(event)
            k.send(frame(STOP))
            heard = heard_titles()
            statuses = [text_of(e[3]) for e in events_of(events, STATUS)]
            check("MP3 stereo 128kbps" in statuses, "icecast codec text: %r" % statuses)
            set_titles = []
            with open(os.path.join(ice_dir, "titles.log"), encoding="utf-8") as f:
                for line in f:
                    at, title = line.rstrip("\n").split(" ", 1)
                    set_titles.append((float(at), title))
            # Heard: from a title already set at the connection (the one
            # then current, or one before it that icecast's burst reaches
            # back to) on, each one in turn, none left out.
            order = [t for _, t in set_titles]
            before = [t for at, t in set_titles if at <= connected_at]
            check(heard and heard[0] in before[-3:],
                  "first title %r; set before the connection: %r" % (heard, before[-3:]))
            check(len(heard) >= 4, "titles heard in %.0f s: %r" % (time.monotonic() - start, heard))
            first = len(before) - 1 - before[::-1].index(heard[0]) if heard and heard[0] in before else 0
            check(heard == order[first:first + len(heard)], "titles out of order: %r" % heard)
            pcm = read(dsp)
            check(len(pcm) > 44100 * 4 * 5 and pcm.count(0) < len(pcm) // 2,
                  "icecast: %d bytes of PCM (%d before)" % (len(pcm), size_before))
            print("icecast titles heard: %s" % ", ".join(heard))
    finally:
        code = stop_program(engine, "the engine")
        for child in children:
            child.terminate()
        for child in children:
            try:
                child.wait(timeout=60)
            except subprocess.TimeoutExpired:
                child.kill()
    check(code == 0, "exit code %d" % code)
    sandbox.remove()
    print("PASS")


if __name__ == "__main__":
    main()
