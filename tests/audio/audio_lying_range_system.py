#!/usr/bin/env python3
"""System test: a file server whose partial answers lie leaves BrisvalAudio
able to serve the next command.

An MP4 whose index comes after its samples is opened from the stand-in
stream server; the decoder's jump to the index is a range request, and
every 206 the server gives says "Content-Range: bytes S-E/*" and
"Content-Length: 2000000000", then sends the real bytes and closes. That
play may fail, but it ends with an event (a failure text or STOPPED); a
new PLAY_URL of a good file must then be answered (PLAY_RESULT) and
played (running positions, sound in the device). Every wait is bounded
by a minute or more. Skipped (77) without ffmpeg.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_engine_system import (PLAY_RESULT, PLAY_URL, POSITION, SOURCE, STATUS, STOPPED,  # noqa: E402
                                 Controller, Sandbox, check, described, ffmpeg, frame, read,
                                 stop_program, text_field, text_of, wait_until)

BOUND = 90
BYTES_PER_SECOND = 44100 * 4
FAILURES = ("Connection failed", "Disconnected", "Cannot play file", "Cannot open file",
            "End of file", "File format not supported", "Stream not supported")


def main():
    if shutil.which("ffmpeg") is None:
        print("SKIP: ffmpeg is missing")
        sys.exit(77)
    sandbox = Sandbox("brisval-lying-range-", ["BrisvalAudio"])
    root = sandbox.root
    mnt = os.path.join(root, "mnt")
    # ffmpeg's own layout: the samples first, the index after them.
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ac", "2", "-ar", "44100",
           "-c:a", "aac", "-b:a", "128k", os.path.join(mnt, "last.m4a"))
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=660:duration=6", "-ac", "2", "-ar", "44100",
           "-c:a", "libmp3lame", "-b:a", "128k", os.path.join(mnt, "good.mp3"))

    server_log = os.path.join(root, "var/stream-server.log")
    port_file = os.path.join(root, "var/stream-server.port")
    server = subprocess.Popen(
        [sys.executable, os.path.join(SOURCE, "tests/peers/radio_stream_server.py"),
         "--root", mnt, "--log", server_log, "--port-file", port_file],
        stdout=subprocess.DEVNULL)
    engine = None
    try:
        wait_until(lambda: os.path.exists(port_file) and read(port_file).strip(),
                   "the stream server's port")
        http = "http://127.0.0.1:%d" % int(read(port_file).strip())
        engine = sandbox.start("BrisvalAudio", BRISVAL_DSP_PACE="1")
        k = Controller()

        k.send(frame(PLAY_URL, payload=text_field(http + "/file/last.m4a?claim=2000000000")))
        seen = []
        while not any(e[0] == STOPPED or (e[0] == STATUS and text_of(e[3]) in FAILURES)
                      for e in seen):
            event = k.next_event(BOUND)
            check(event is not None, "the lying server's play ended without an event; saw %r"
                  % [described(e) for e in seen])
            seen.append(event)
        with open(server_log, encoding="utf-8") as f:
            ranges = [r["range"] for r in map(json.loads, f) if r.get("path") == "/file/last.m4a"]
        check(any(r for r in ranges), "the index was never asked for with a range: %r" % ranges)

        # The engine still listens: the next play is answered and plays.
        dsp = os.path.join(root, "dev/sound/dsp")
        size = [os.path.getsize(dsp) if os.path.exists(dsp) else 0]
        written = [0]

        def sound():
            # The device file may be opened anew (emptied) for a play.
            now = os.path.getsize(dsp) if os.path.exists(dsp) else 0
            written[0] += now - size[0] if now >= size[0] else now
            size[0] = now
            return written[0] >= BYTES_PER_SECOND

        k.send(frame(PLAY_URL, payload=text_field(http + "/file/good.mp3")))
        events = k.wait_for(PLAY_RESULT, timeout=BOUND)
        check(events[-1][2] == 1, "the good file did not start: %r" % [described(e) for e in events])
        k.wait_for(POSITION, b=1, timeout=BOUND)
        wait_until(sound, "a second of the good file's sound", timeout=BOUND)
        k.close()
        check(stop_program(engine, "BrisvalAudio") == 0, "BrisvalAudio did not end cleanly")
        engine = None
    finally:
        if engine is not None:
            engine.kill()
        server.terminate()
        server.wait()
    sandbox.remove()
    print("PASS")


if __name__ == "__main__":
    main()
