#!/usr/bin/env python3
"""System test of BrisvalAudio with a scripted controller.

Lays out a sandbox, starts the engine in it and drives the audio link as the
controller would: a local MP3 plays (PLAY_RESULT, positions, codec text,
STOPPED), the PCM left in the sandbox's sound device equals ffmpeg's own
decoding with the device's channel order, volume commands leave the expected
codec register and mixer values, the codec watchdog restores the registers,
failures are reported, a second controller is refused, a new controller does
not inherit the old one's half frame, and SIGTERM ends the program with its
stop line byte for byte.
"""
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
import brisvaltest  # noqa: E402
from brisvaltest import BUILD, SOURCE, Sandbox, check, fail, stop_program, wait_until  # noqa: E402,F401

# The engine's port answers within this long of its start, on a busy
# machine too.
CONNECT_SECONDS = 60

PLAY_STREAM, PLAY_FILE, STOP, VOLUME, PAUSE = 0x01, 0x02, 0x03, 0x04, 0x05
PLAY_URL, CONNECTED_URL, ASSET = 0x14, 0x15, 0x0E
TITLE, STATUS, POSITION, PLAY_RESULT, STOPPED, SEEK = 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B
CODEC_WATCH_OFF, CODEC_WATCH_ON, OUTPUT_SWITCH = 0x10, 0x11, 0x16


def frame(command, a=0, b=0, payload=b""):
    return struct.pack("<BBBBH", a, b, command, 2, len(payload)) + payload


def text_field(text, width=256):
    data = text.encode("latin-1")[: width - 1]
    return data + b"\0" * (width - len(data))


class Controller:
    """The controller's end of the audio link; port: the engine's (its
    settings file's TCPPort)."""

    def __init__(self, port=2001):
        self.sock = None
        end = time.monotonic() + CONNECT_SECONDS
        while self.sock is None:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
            except OSError:
                check(time.monotonic() < end,
                      "the engine did not listen on %d within %d s" % (port, CONNECT_SECONDS))
                time.sleep(0.1)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def close_and_wait(self):
        brisvaltest.close_and_wait(self.sock, "the engine")

    def next_event(self, timeout=10.0):
        """The next whole frame as (command, a, b, payload), or None."""
        end = time.monotonic() + timeout
        while True:
            if len(self.buffer) >= 6:
                a, b, command, module, length = struct.unpack("<BBBBH", self.buffer[:6])
                if len(self.buffer) >= 6 + length:
                    payload = self.buffer[6:6 + length]
                    self.buffer = self.buffer[6 + length:]
                    check(module == 2, "an event without module 2")
                    return command, a, b, payload
            left = end - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not data:
                return None
            self.buffer += data

    def wait_for(self, command, b=None, timeout=60.0):
        """Events up to and including the first of that command (and B)."""
        seen = []
        start = time.monotonic()
        end = start + timeout
        while time.monotonic() < end:
            event = self.next_event(end - time.monotonic())
            if event is None:
                break
            seen.append(event)
            if event[0] == command and (b is None or event[2] == b):
                return seen
        fail("no event 0x%02x (B %s) within %.0f s (at most %g s); saw %r"
             % (command, b, time.monotonic() - start, timeout, [described(e) for e in seen]))

    def wait_for_status(self, text, timeout=60.0):
        """Events up to and including the first status of that text."""
        seen = []
        end = time.monotonic() + timeout
        while not seen or seen[-1][0] != STATUS or text_of(seen[-1][3]) != text:
            seen += self.wait_for(STATUS, timeout=max(0.0, end - time.monotonic()))
        return seen

    def close(self):
        self.sock.close()


def described(event):
    """An event as a failure message shows it: (command, B), and the text
    of a status or title."""
    if event[0] in (STATUS, TITLE):
        return (event[0], event[2], text_of(event[3]))
    return (event[0], event[2])


def text_of(payload):
    return payload.split(b"\0", 1)[0].decode("latin-1")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def register(root, name):
    return read(os.path.join(root, "proc/sys/brisval/ucb1400", name)).decode()


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   check=True)


def swapped(pcm):
    out = bytearray(len(pcm))
    out[0::4], out[1::4] = pcm[2::4], pcm[3::4]
    out[2::4], out[3::4] = pcm[0::4], pcm[1::4]
    return bytes(out)


def start_stream_server(root):
    """The stand-in stream server over the sandbox's mnt folder, its log in
    var; returns its process and its port once it listens."""
    port_file = os.path.join(root, "var/stream-server.port")
    streams = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests/peers/radio_stream_server.py"),
                                "--root", os.path.join(root, "mnt"), "--log",
                                os.path.join(root, "var/stream-server.log"), "--port-file", port_file],
                               stdout=subprocess.DEVNULL)
    wait_until(lambda: os.path.exists(port_file) and read(port_file).strip(),
               "the stream server's port", timeout=60)
    return streams, int(read(port_file).strip())


def stalling_server(body):
    """A server that answers one HTTP request with a header and `body`, then
    keeps the connection open without sending more. Returns its port."""
    return one_answer_server(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + body)


def one_answer_server(answer, hold=True):
    """A server that takes each request and sends `answer` (bytes), then
    keeps the connection open without sending more, or closes it. Returns
    its port."""
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    held = []

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.recv(4096)
            conn.sendall(answer)
            if hold:
                held.append(conn)
            else:
                conn.close()

    import threading
    threading.Thread(target=serve, daemon=True).start()
    return listener.getsockname()[1]


def main():
    sandbox = Sandbox("brisval-audio-sys-", ["BrisvalAudio"])
    root = sandbox.root
    song = os.path.join(root, "mnt/song.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-f", "lavfi", "-i",
           "sine=frequency=660:duration=3", "-filter_complex", "[0][1]amerge=inputs=2",
           "-ar", "44100", "-c:a", "libmp3lame", "-b:a", "128k", song)
    with open(os.path.join(root, "mnt/junk.mp3"), "wb") as f:
        f.write(bytes((i * 7919) & 0x3F for i in range(6000)))

    streams, port = start_stream_server(root)

    # The device plays in real time, as on the appliance, so that pause and
    # seek meet a playback that is still running.
    engine = sandbox.start("BrisvalAudio", BRISVAL_DSP_PACE="1")
    try:
        k = Controller()
        # The first VOLUME after start-up is only stored; the play applies it.
        k.send(frame(VOLUME, b=20))
        k.send(frame(PLAY_FILE, payload=text_field("/mnt/song.mp3")))
        events = k.wait_for(PLAY_RESULT)
        check(events[-1][2] == 1, "PLAY_RESULT was not 1: %r" % (events,))
        held = k.wait_for(POSITION, b=4)[-1]
        check(held[3][:3] == bytes([0, 0, 0]), "held position %r" % held[3])
        events = k.wait_for(STOPPED, timeout=60)
        running = [e for e in events if e[0] == POSITION and e[2] == 1]
        check(running and running[0][3] == bytes([0, 0, 0, 0, 0, 3]),
              "running position with the duration: %r" % running)
        statuses = [text_of(e[3]) for e in events if e[0] == STATUS]
        check("MP3 stereo 128kbps" in statuses, "no codec text: %r" % statuses)

        # The device's PCM: ffmpeg's decoding with each pair exchanged, then
        # the engine's effects chain at its first preset (run by the chain's
        # own harness, as the engine hands it one MP3 frame at a time). The
        # decoder's first and last blocks are shorter (the encoder delay and
        # padding are cut off), and the chain's dynamics follow where the
        # blocks fall: from 0.2 s after the start to 0.2 s before the end the
        # two must be equal to the byte.
        ref = os.path.join(root, "var/ref.raw")
        ffmpeg("-c:a", "mp3", "-i", song, "-f", "s16le", ref)
        with open(ref + ".swapped", "wb") as f:
            f.write(swapped(read(ref)))
        subprocess.run([os.path.join(BUILD, "tools/eqharness/eqharness"), "-p", "0", "-r", "44100",
                        "-c", "1152", ref + ".swapped", ref + ".chain"], check=True)
        dsp = read(os.path.join(root, "dev/sound/dsp"))
        want = read(ref + ".chain")
        settled = 44100 // 5 * 4
        check(len(dsp) == len(want) > 2 * settled and
              dsp[settled:-settled] == want[settled:-settled],
              "device PCM differs from ffmpeg's (%d, %d bytes)" % (len(dsp), len(want)))
        log = read(os.path.join(root, "var/sound.log")).decode()
        check("SNDCTL_DSP_SPEED 44100 44100" in log, "device rate not set: %s" % log)

        # Volume: index 20 is level 80 (gain register high); after the end
        # the amplifier line is off.
        check(read(os.path.join(root, "dev/sound/mixer")).decode().strip() == "80", "mixer not 80")
        check(register(root, "gpio0") == "0", "amplifier line still on after the end")
        k.send(frame(VOLUME, b=5))       # level 50: the gain register goes low
        wait_until(lambda: register(root, "reg5a") == "0000", "reg5a to read 0000 at level 50")
        k.send(frame(VOLUME, b=200))     # taken as 30: level 95
        wait_until(lambda: read(os.path.join(root, "dev/sound/mixer")).decode().strip() == "95",
                   "mixer not 95")
        check(register(root, "reg5a") == "000A", "reg5a not 000A at level 95")

        # The codec watchdog: the sandbox's registers start lost and are
        # programmed again; switched off it leaves them alone.
        wait_until(lambda: register(root, "reg5c") == "000b", "the watchdog to restore reg5c")
        check(register(root, "reg66") == "8010" and register(root, "reg6a") == "7850",
              "watchdog registers")
        # The engine takes its link's frames in order: the volume that comes
        # after the switch-off shows that the switch-off was taken, however
        # late a busy machine runs the engine.
        k.send(frame(CODEC_WATCH_OFF) + frame(VOLUME, b=5))
        wait_until(lambda: register(root, "reg5a") == "0000", "the engine to take the watchdog's switch-off")
        with open(os.path.join(root, "proc/sys/brisval/ucb1400/reg5c"), "w") as f:
            f.write("0000")
        time.sleep(1.5)  # a watchdog that still ran would restore reg5c meanwhile
        check(register(root, "reg5c") == "0000", "watchdog ran while switched off")
        k.send(frame(CODEC_WATCH_ON) + frame(VOLUME, b=200))
        wait_until(lambda: register(root, "reg5c") == "000b", "the watchdog to restore reg5c once on again")
        wait_until(lambda: read(os.path.join(root, "dev/sound/mixer")).decode().strip() == "95",
                   "the volume back at level 95")

        # Failures: a missing file, a file that opens but cannot decode, and
        # a playable file reached through a link that leaves the USB keys'
        # folder (it fails as a missing file does). Right after its result
        # each says why in a status text (the table's first language), as a
        # stream's failure does: the play screen shows the last one.
        shutil.copyfile(song, os.path.join(root, "var/outside.mp3"))
        os.symlink("../var/outside.mp3", os.path.join(root, "mnt/outside.mp3"))
        for name, why in (("/mnt/missing.mp3", "Cannot play file"),
                          ("/mnt/junk.mp3", "File format not supported"),
                          ("/mnt/outside.mp3", "Cannot play file")):
            k.send(frame(PLAY_FILE, payload=text_field(name)))
            check(k.wait_for(PLAY_RESULT)[-1][2] == 2, "%s did not fail" % name)
            status = k.next_event(timeout=60)
            check(status is not None and status[0] == STATUS and text_of(status[3]) == why,
                  "%s: no status %r after its failure: %r"
                  % (name, why, status and described(status)))

        # The same song over HTTP from the stream server stand-in.
        k.send(frame(PLAY_URL, payload=text_field("http://127.0.0.1:%d/file/song.mp3" % port)))
        events = k.wait_for(CONNECTED_URL)
        check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events], "URL play did not start")
        check(text_of(events[-1][3]) == "http://127.0.0.1:%d/file/song.mp3" % port,
              "connected URL %r" % text_of(events[-1][3]))
        events = k.wait_for(STOPPED, timeout=60)
        statuses = [text_of(e[3]) for e in events if e[0] == STATUS]
        check("MP3 stereo 128kbps" in statuses, "no codec text over HTTP: %r" % statuses)
        # A stream cannot seek to the end, so the encoder's padding there is
        # played (a few hundred samples more); the rest is the same.
        dsp = read(os.path.join(root, "dev/sound/dsp"))
        check(len(want) <= len(dsp) <= len(want) + 4 * 1152 and
              dsp[settled:len(want) - settled] == want[settled:-settled],
              "HTTP playback PCM differs (%d, %d bytes)" % (len(dsp), len(want)))
        # The same song from an HTTP/1.1 server that answers in chunked
        # framing: the framing never reaches the decoder, the same PCM plays.
        k.send(frame(PLAY_URL, payload=text_field(
            "http://127.0.0.1:%d/file/song.mp3?chunked=1" % port)))
        events = k.wait_for(STOPPED, timeout=60)
        check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events], "chunked play did not start")
        dsp = read(os.path.join(root, "dev/sound/dsp"))
        check(len(want) <= len(dsp) <= len(want) + 4 * 1152 and
              dsp[settled:len(want) - settled] == want[settled:-settled],
              "chunked playback PCM differs (%d, %d bytes)" % (len(dsp), len(want)))

        # An MP4 whose index follows its samples (as ffmpeg writes it, like
        # many media servers' files): the engine reads its index by asking
        # for the file's end and then for its samples again, and plays
        # exactly what ffmpeg decodes (MP3 inside, a decoder both share).
        late = os.path.join(root, "mnt/late.m4a")
        ffmpeg("-i", song, "-c:a", "copy", "-f", "mp4", late)
        body = read(late)
        check(0 <= body.find(b"mdat") < body.find(b"moov"), "the test file has its index first")
        late_ref = os.path.join(root, "var/late.raw")
        ffmpeg("-c:a", "mp3", "-i", late, "-f", "s16le", late_ref)
        with open(late_ref + ".swapped", "wb") as f:
            f.write(swapped(read(late_ref)))
        subprocess.run([os.path.join(BUILD, "tools/eqharness/eqharness"), "-p", "0", "-r", "44100",
                        "-c", "1152", late_ref + ".swapped", late_ref + ".chain"], check=True)
        late_want = read(late_ref + ".chain")
        server_log = os.path.join(root, "var/stream-server.log")
        def late_ranges():
            records = (json.loads(line) for line in read(server_log).splitlines())
            return [r["range"] for r in records if r.get("path") == "/file/late.m4a"]
        before = len(late_ranges())
        url = "http://127.0.0.1:%d/file/late.m4a?type=audio/mp4" % port
        k.send(frame(PLAY_URL, payload=text_field(url)))
        events = k.wait_for(STOPPED, timeout=60)
        check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events] and
              (PLAY_RESULT, 2) not in [(e[0], e[2]) for e in events],
              "index-last MP4 did not play: %r" % [(e[0], e[2]) for e in events])
        dsp = read(os.path.join(root, "dev/sound/dsp"))
        check(len(late_want) <= len(dsp) <= len(late_want) + 4 * 1152 and
              dsp[settled:len(late_want) - settled] == late_want[settled:-settled],
              "index-last MP4 PCM differs (%d, %d bytes)" % (len(dsp), len(late_want)))
        asked = late_ranges()[before:]
        check(len(asked) >= 2 and asked[0] == 0 and all(r > 0 for r in asked[1:]),
              "index-last MP4: requests from %r" % asked)
        # From a server that takes no ranges the file cannot be read: a
        # failure, reported as one.
        k.send(frame(PLAY_URL, payload=text_field(url + "&ranges=0")))
        events = k.wait_for(PLAY_RESULT, b=2, timeout=60)
        statuses = [text_of(e[3]) for e in events if e[0] == STATUS]
        statuses += [text_of(e[3]) for e in k.wait_for(STATUS) if e[0] == STATUS]
        check("File format not supported" in statuses,
              "index-last MP4 without ranges: statuses %r" % statuses)

        # A file that cannot be decoded, over HTTP: the play fails while
        # the rest of the file still comes; a pause and its resume after
        # that do not start it again (no request, no connecting). The volume
        # that follows shows both were taken.
        with open(os.path.join(root, "mnt/junk-long.mp3"), "wb") as f:
            f.write(bytes((i * 7919) & 0x3F for i in range(2000000)))
        junk_url = "http://127.0.0.1:%d/file/junk-long.mp3?rate=100000" % port
        k.send(frame(PLAY_URL, payload=text_field(junk_url)))
        events = k.wait_for(PLAY_RESULT, b=2, timeout=60)
        events += k.wait_for(STATUS, timeout=60)
        check("File format not supported" in [text_of(e[3]) for e in events if e[0] == STATUS],
              "undecodable URL: %r" % [described(e) for e in events])
        k.send(frame(PAUSE) + frame(PAUSE) + frame(VOLUME, b=10))
        wait_until(lambda: read(os.path.join(root, "dev/sound/mixer")).decode().strip() == "60",
                   "the volume after the pause and resume of a failed play")
        junk_log = os.path.join(root, "var/stream-server.log")
        asked = [r for r in (json.loads(line) for line in read(junk_log).splitlines())
                 if r.get("path") == "/file/junk-long.mp3"]
        check(len(asked) == 1, "a failed play asked for again after a pause: %r" % asked)
        # Its events were written before the volume was taken.
        after = []
        while True:
            event = k.next_event(timeout=1)
            if event is None:
                break
            after.append(event)
        check(all(e[0] != STATUS or text_of(e[3]) != "Connecting..." for e in after),
              "a failed play connected again after a pause: %r" % [described(e) for e in after])
        k.send(frame(VOLUME, b=200))

        # A URL answered 404: the play started, then fails on the next pass.
        k.send(frame(PLAY_URL, payload=text_field("http://127.0.0.1:%d/status/404" % port)))
        events = k.wait_for(PLAY_RESULT, b=2)
        statuses = [text_of(e[3]) for e in k.wait_for(STATUS) if e[0] == STATUS]
        check("End of file" in statuses, "no disconnection status: %r" % statuses)

        # URLs refused before or at the connection.
        for url, status in (("ftp://127.0.0.1/a.mp3", "File format not supported"),
                            ("http://127.0.0.1/cover.JPG", "File format not supported"),
                            ("http://127.0.0.1", "Cannot open file"),
                            ("http://127.0.0.1:%d/list.PLS" % port, "Cannot open file"),
                            ("rtsp://127.0.0.1/a.rm", "Cannot open file")):
            k.send(frame(PLAY_URL, payload=text_field(url)))
            events = k.wait_for(PLAY_RESULT)
            check(events[-1][2] == 2, "%s was not refused" % url)
            statuses = [text_of(e[3]) for e in k.wait_for(STATUS)]
            check(statuses[-1] == status, "%s: status %r" % (url, statuses))

        # A service document whose first URL fails: the second plays, and the
        # listening statistics name the document and each URL's result.
        document = ('<?xml version="1.0" encoding="ISO-8859-1"?><Brisval Version="1.5.0">'
                    '<Menu MenuID="4242" Title="Song" IconID="1" BackMenuID="1" IsCachable="0">'
                    '<Asset Type="1" PlayMode="0" AuthProfile="0"><AudioStream>'
                    '<StreamType>3</StreamType><Duration>3</Duration><StreamURLs>'
                    '<StreamURL>http://127.0.0.1:%d/status/404</StreamURL>'
                    '<StreamURL>http://127.0.0.1:%d/file/song.mp3</StreamURL>'
                    '</StreamURLs></AudioStream></Asset></Menu></Brisval>' % (port, port))
        k.send(frame(PLAY_STREAM, payload=document.encode("latin-1") + b"\0"))
        events = k.wait_for(STOPPED, timeout=60)
        kinds = [(e[0], e[2]) for e in events]
        check(kinds.count((PLAY_RESULT, 1)) == 1 and (PLAY_RESULT, 2) not in kinds,
              "service stream results %r" % kinds)
        events += k.wait_for(ASSET, timeout=60)
        reports = [struct.unpack("<IIII", e[3]) for e in events if e[0] == ASSET]
        check(len(reports) == 2 and reports[0][:3] == (4242, 0, 404) and
              reports[1][:3] == (4242, 1, 200), "statistics %r" % reports)

        # A server that goes silent while the decoder opens the stream (a WAV
        # header announcing a long chunk before its samples makes the demuxer
        # read on past what came): the engine still serves the controller,
        # and a stop ends the wait at once.
        header = (b"RIFF" + struct.pack("<I", 20000036) + b"WAVE" + b"fmt " +
                  struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) +
                  b"junk" + struct.pack("<I", 10000000))
        stall = stalling_server(header + bytes(40000 - len(header)))
        k.send(frame(PLAY_URL, payload=text_field("http://127.0.0.1:%d/silent.mp3" % stall)))
        k.wait_for(CONNECTED_URL)
        time.sleep(1.5)  # the 40,000 bytes are in; the decoder waits for more
        k.send(frame(VOLUME, b=10))
        wait_until(lambda: read(os.path.join(root, "dev/sound/mixer")).decode().strip() == "60",
                   "the engine froze while its decoder waited for input")
        k.send(frame(STOP))
        k.wait_for(STATUS, timeout=60)
        # A play command during the same wait waits, then plays.
        k.send(frame(PLAY_URL, payload=text_field("http://127.0.0.1:%d/silent.mp3" % stall)))
        k.wait_for(CONNECTED_URL)
        time.sleep(1.5)
        k.send(frame(PLAY_FILE, payload=text_field("/mnt/song.mp3")))
        events = k.wait_for(PLAY_RESULT, b=1, timeout=60)
        k.send(frame(STOP))

        # An alarm whose file is missing falls back to the alarm sound.
        k.send(frame(PLAY_FILE, b=1, payload=text_field("/mnt/missing.mp3")))
        check(k.wait_for(PLAY_RESULT)[-1][2] == 4, "the alarm did not fall back")
        k.send(frame(STOP))
        check(all(e[0] != STOPPED for e in k.wait_for(STATUS, timeout=60)),
              "STOPPED after a STOP command")

        # Pause, resume and seek in a local file.
        k.send(frame(PLAY_FILE, payload=text_field("/mnt/song.mp3")))
        check(k.wait_for(PLAY_RESULT)[-1][2] == 1, "the song did not start again")
        k.wait_for(POSITION, b=1)
        time.sleep(0.5)
        k.send(frame(PAUSE))
        held = k.wait_for(POSITION, b=4)[-1]
        check(held[3][3:] == bytes([0, 0, 3]), "pause position %r" % (held,))
        k.send(frame(PAUSE))
        k.wait_for(POSITION, b=1)
        k.send(frame(SEEK, payload=bytes([0, 0, 2])))
        held = k.wait_for(POSITION, b=4)[-1]
        check(held[3][:3] == bytes([0, 0, 2]), "seek position %r" % held[3])
        # The seek is known done by what the device played: the engine
        # reports the seek's position once it has moved in the file, so
        # every byte the device has at that report came before the seek
        # (and more, after it, while this test ran late). From there on the
        # device gets at most the last second of the song, where playing on
        # from the second or less before the seek would give it two or more.
        dsp_path = os.path.join(root, "dev/sound/dsp")
        at_seek = os.path.getsize(dsp_path)
        k.wait_for(STOPPED, timeout=60)
        after_seek = os.path.getsize(dsp_path) - at_seek
        last_second = len(want) - 2 * 44100 * 4
        check(after_seek <= last_second + 4 * 1152 * 4,
              "the seek did not skip ahead: %d bytes played after it, the last second is %d"
              % (after_seek, last_second))

        # One controller at a time.
        other = Controller()
        other.sock.settimeout(60)
        check(other.sock.recv(10) == b"", "a second controller was not closed")
        other.close()

        # A controller that leaves half a frame behind: the next one starts clean.
        k.send(frame(PLAY_FILE, payload=text_field("/mnt/song.mp3"))[:5])
        k.close_and_wait()
        k = Controller()
        k.send(frame(PLAY_FILE, payload=text_field("/mnt/song.mp3")))
        check(k.wait_for(PLAY_RESULT)[-1][2] == 1, "new controller's play did not start")
        k.send(frame(STOP))
        time.sleep(0.3)
        k.close()
    finally:
        code = stop_program(engine, "the engine")
        streams.terminate()
    check(code == 0, "exit code %d" % code)
    lines = read(os.path.join(root, "var/BrisvalAudio.out")).split(b"\n")
    check(lines[0].startswith(b"BrisvalAudio 5.2.0"), "banner %r" % lines[0])
    check(lines[-2] + b"\n" == b"**** Arr\xeat [BrisvalAudio] ****\n", "stop line %r" % lines[-2])
    sandbox.remove()
    print("PASS")


if __name__ == "__main__":
    main()
