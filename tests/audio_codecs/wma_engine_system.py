#!/usr/bin/env python3
"""System test: a WMA file through BrisvalAudio.

A 64 kbit/s stereo WMA version 2 file, made with the ffmpeg tool, plays from
the sandbox through the engine with the scripted controller's PLAY_FILE; the
engine logs that it decodes with its own fixed-point path, reports the end,
and the PCM left in the sandbox's sound device is the harness's decoding of
the same file (wmaharness, the own path) with the device's channel order.
Arguments: the wmaharness program.
"""
import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
from brisvaltest import LinkClient, Sandbox, fail  # noqa: E402

PLAY_FILE, PLAY_RESULT, STOPPED = 0x02, 0x09, 0x0A


def frame(command, payload=b""):
    return struct.pack("<BBBBH", 0, 0, command, 2, len(payload)) + payload


def text_field(text, width=256):
    data = text.encode("latin-1")[: width - 1]
    return data + b"\0" * (width - len(data))


def swapped(pcm):
    out = bytearray(len(pcm))
    out[0::4], out[1::4] = pcm[2::4], pcm[3::4]
    out[2::4], out[3::4] = pcm[0::4], pcm[1::4]
    return bytes(out)


def main():
    harness = sys.argv[1]
    sandbox = Sandbox("brisval-wma-sys-", ["BrisvalAudio"])
    root = sandbox.root
    song = os.path.join(root, "mnt/song.wma")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                    "-i", "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=3",
                    "-c:a", "wmav2", "-b:a", "64k", song], check=True)
    want_file = os.path.join(root, "var/harness.raw")
    subprocess.run([harness, "-q", "-r", song, want_file], check=True)
    with open(want_file, "rb") as f:
        want = swapped(f.read())

    log_path = os.path.join(root, "var/BrisvalAudio.out")
    engine = sandbox.start("BrisvalAudio")
    try:
        link = LinkClient(2001, timeout=60)
        link.send(frame(PLAY_FILE, text_field("/mnt/song.wma")))
        seen = link.frames_until(PLAY_RESULT, 60)
        if seen[-1][1] != 1:
            fail("PLAY_RESULT was not 1: %r" % ([(f[2], f[1]) for f in seen],))
        link.frames_until(STOPPED, 60)
        link.close()
    finally:
        sandbox.stop()
    with open(log_path, "rb") as f:
        log = f.read()
    if b"Decoding with WMA Fixed Point!" not in log:
        fail("a 64 kbit/s stream did not log the fixed-point path")
    with open(os.path.join(root, "dev/sound/dsp"), "rb") as f:
        dsp = f.read()
    if abs(len(dsp) - len(want)) > 4 * 4096:
        fail("device PCM has %d bytes, the harness %d" % (len(dsp), len(want)))
    n = min(len(dsp), len(want)) // 4
    got = struct.unpack("<%dh" % (2 * n), dsp[:4 * n])
    ref = struct.unpack("<%dh" % (2 * n), want[:4 * n])
    settled = 4096
    for ch in (0, 1):
        x = got[2 * settled + ch:2 * (n - settled):2]
        y = ref[2 * settled + ch:2 * (n - settled):2]
        energy = math.sqrt(sum(v * v for v in x) * sum(v * v for v in y))
        c = sum(p * q for p, q in zip(x, y)) / energy if energy else 0.0
        if c < 0.6:
            fail("device channel %d does not follow the harness's decoding (correlation %.2f)" % (ch, c))
    sandbox.remove()
    print("wma_engine_system: fixed-point WMA played through BrisvalAudio")


if __name__ == "__main__":
    main()
