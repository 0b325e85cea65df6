#!/usr/bin/env python3
"""System test of BrisvalAudio playing mms:// and rtsp:// streams.

The stand-in servers of tests/peers replay files made here by ffmpeg: an
ASF file (wmav2) over MMS on TCP and a RealMedia file (RealAudio 14.4) over
RealNetworks RTSP with RDT. A scripted controller plays each URL through
the audio link: the play starts with the right scheme in CONNECTED_URL, the
stream's title is reported, the stream ends with STOPPED, and the audio
reached the sandbox's sound device at the stream's rate and length. The
servers' logs show the MMS command sequence and the RTSP request sequence
with its Subscribe line; a stream whose server refuses fails the play.
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_engine_system import (CONNECTED_URL, PLAY_RESULT, PLAY_URL, SOURCE, STATUS,  # noqa: E402
                                 STOPPED, TITLE, VOLUME, Controller, Sandbox, check, ffmpeg, frame,
                                 read, stop_program, text_field, text_of, wait_until)


def start_server(root, script, name):
    port_file = os.path.join(root, "var/%s.port" % name)
    server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests/peers", script),
                               "--root", os.path.join(root, "media"), "--log",
                               os.path.join(root, "var/%s.log" % name), "--port-file", port_file],
                              stdout=subprocess.DEVNULL)
    wait_until(lambda: os.path.exists(port_file) and read(port_file).strip(), "the %s server's port" % name)
    return server, int(read(port_file).strip())


def log_entries(root, name):
    return [json.loads(line) for line in read(os.path.join(root, "var/%s.log" % name)).splitlines()]


def device_rate(root):
    speeds = [line for line in read(os.path.join(root, "var/sound.log")).decode().splitlines()
              if line.startswith("SNDCTL_DSP_SPEED")]
    check(speeds, "the device rate was never set")
    return int(speeds[-1].split()[-1])


def play(k, root, url, title):
    """Plays url to its end: the events, the device's PCM and its rate."""
    k.send(frame(PLAY_URL, payload=text_field(url)))
    events = k.wait_for(CONNECTED_URL, timeout=60)
    check((PLAY_RESULT, 1) in [(e[0], e[2]) for e in events], "%s did not start: %r" % (url, events))
    # The play before sent STOPPED once: none of it comes after.
    check(all(e[0] != STOPPED for e in events), "%s: STOPPED before it started: %r" % (url, events))
    check(text_of(events[-1][3]) == url, "connected URL %r" % text_of(events[-1][3]))
    events = k.wait_for(STOPPED, timeout=60)
    titles = [text_of(e[3]) for e in events if e[0] == TITLE]
    check(title in titles, "%s: title %r not reported: %r" % (url, title, titles))
    return read(os.path.join(root, "dev/sound/dsp")), device_rate(root)


def check_pcm(url, pcm, rate, seconds):
    # Three seconds of a sine at the device: stereo 16-bit frames (within
    # a decoder block or two of the length), and not silence.
    frames = len(pcm) // 4
    check(abs(frames - seconds * rate) < rate // 4,
          "%s: %d frames at %d Hz, not %d s" % (url, frames, rate, seconds))
    samples = memoryview(pcm).cast("h")
    check(max(abs(s) for s in samples[::7]) > 200, "%s: the device got silence" % url)


def main():
    sandbox = Sandbox("brisval-audio-mms-rtsp-", ["BrisvalAudio"])
    root = sandbox.root
    media = os.path.join(root, "media")
    os.makedirs(media)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-metadata", "title=Stand-in MMS",
           "-c:a", "wmav2", "-b:a", "64k", os.path.join(media, "a.wma"))
    # RealAudio 14.4 carries 1,000 bytes a second: ten seconds fill the
    # decoder's 8 KiB probe before the stream ends.
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-metadata",
           "title=Stand-in Radio", "-c:a", "real_144", os.path.join(media, "a.rm"))

    mms, mms_port = start_server(root, "mms_server.py", "mms")
    rtsp, rtsp_port = start_server(root, "real_rtsp_server.py", "rtsp")
    # The device plays in real time, as on the appliance: titles are
    # released a moment after the codec text, within the stream.
    engine = sandbox.start("BrisvalAudio", BRISVAL_DSP_PACE="1")
    try:
        k = Controller()
        k.send(frame(VOLUME, b=20))

        url = "mms://127.0.0.1:%d/plain/a.wma" % mms_port
        pcm, rate = play(k, root, url, "Stand-in MMS")
        check(rate == 44100, "MMS device rate %d" % rate)
        check_pcm(url, pcm, rate, 3)
        commands = [e["command"] for e in log_entries(root, "mms") if "command" in e]
        check(commands[:6] == [0x01, 0x02, 0x05, 0x15, 0x33, 0x07], "MMS commands %r" % commands)

        url = "rtsp://127.0.0.1:%d/plain/a.rm" % rtsp_port
        pcm, rate = play(k, root, url, "Stand-in Radio")
        check(rate == 8000, "RTSP device rate %d" % rate)
        check_pcm(url, pcm, rate, 10)
        requests = [e for e in log_entries(root, "rtsp") if "method" in e]
        methods = [e["method"] for e in requests]
        check(methods == ["OPTIONS", "DESCRIBE", "SETUP", "SET_PARAMETER", "PLAY"],
              "RTSP requests %r" % methods)
        check(any(h.startswith("Subscribe:") for h in requests[3]["headers"]),
              "no Subscribe line in SET_PARAMETER: %r" % requests[3])

        # A server that refuses the description: the play fails cleanly.
        k.send(frame(PLAY_URL, payload=text_field("rtsp://127.0.0.1:%d/refuse/a.rm" % rtsp_port)))
        events = k.wait_for(PLAY_RESULT, timeout=60)
        check(events[-1][2] == 2, "a refused RTSP stream did not fail: %r" % (events,))
        check(all(e[0] != STOPPED for e in events), "a second STOPPED of the RTSP stream: %r" % (events,))
        statuses = [text_of(e[3]) for e in k.wait_for(STATUS)]
        check(statuses[-1] == "Cannot open file", "refused RTSP status %r" % statuses)
        k.close()
    finally:
        code = stop_program(engine, "the engine")
        for server in (mms, rtsp):
            server.terminate()
            server.wait(timeout=5)
    output = read(os.path.join(root, "var/BrisvalAudio.out"))
    check(b"Sanitizer" not in output and b"runtime error" not in output,
          "sanitizer report:\n%s" % output.decode("latin-1"))
    check(code == 0, "exit code %d" % code)
    sandbox.remove()
    print("PASS")


if __name__ == "__main__":
    main()
