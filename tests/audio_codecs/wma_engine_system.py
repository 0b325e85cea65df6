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
import socket
import struct
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("BRISVAL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("BRISVAL_BUILD", os.path.join(SOURCE, "build"))
DEADLINE = time.monotonic() + 90
PLAY_FILE, PLAY_RESULT, STOPPED = 0x02, 0x09, 0x0A


def fail(message, root=None):
    print("FAIL:", message)
    if root:
        print("sandbox kept at", root)
    sys.exit(1)


def frame(command, payload=b""):
    return struct.pack("<BBBBH", 0, 0, command, 2, len(payload)) + payload


def text_field(text, width=256):
    data = text.encode("latin-1")[: width - 1]
    return data + b"\0" * (width - len(data))


def events_until(sock, command):
    buffer = b""
    seen = []
    while time.monotonic() < DEADLINE:
        while len(buffer) >= 6:
            a, b, cmd, module, length = struct.unpack("<BBBBH", buffer[:6])
            if len(buffer) < 6 + length:
                break
            buffer = buffer[6 + length:]
            seen.append((cmd, b))
            if cmd == command:
                return seen
        sock.settimeout(max(0.1, DEADLINE - time.monotonic()))
        try:
            data = sock.recv(65536)
        except socket.timeout:
            break
        if not data:
            break
        buffer += data
    return None


def swapped(pcm):
    out = bytearray(len(pcm))
    out[0::4], out[1::4] = pcm[2::4], pcm[3::4]
    out[2::4], out[3::4] = pcm[0::4], pcm[1::4]
    return bytes(out)


def main():
    harness = sys.argv[1]
    root = tempfile.mkdtemp(prefix="brisval-wma-sys-")
    subprocess.run([os.path.join(SOURCE, "tools/sandbox/make-sandbox.sh"), root, BUILD], check=True)
    subprocess.run([os.path.join(SOURCE, "tools/sounds/make-sounds.sh"),
                    os.path.join(root, "root/data/conf")], check=True)
    song = os.path.join(root, "mnt/song.wma")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi",
                    "-i", "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=44100:d=3",
                    "-c:a", "wmav2", "-b:a", "64k", song], check=True)
    want_file = os.path.join(root, "var/harness.raw")
    subprocess.run([harness, "-q", "-r", song, want_file], check=True)
    with open(want_file, "rb") as f:
        want = swapped(f.read())

    env = dict(os.environ, BRISVAL_ROOT=root)
    log_path = os.path.join(root, "var/BrisvalAudio.out")
    with open(log_path, "wb") as out:
        engine = subprocess.Popen([os.path.join(root, "root/bin/BrisvalAudio")],
                                  cwd=os.path.join(root, "root/bin"), env=env, stdout=out,
                                  stderr=subprocess.STDOUT)
        try:
            sock = None
            while sock is None:
                try:
                    sock = socket.create_connection(("127.0.0.1", 2001), timeout=1)
                except OSError:
                    if time.monotonic() > DEADLINE:
                        fail("the engine never listened on 2001", root)
                    time.sleep(0.1)
            sock.sendall(frame(PLAY_FILE, text_field("/mnt/song.wma")))
            seen = events_until(sock, PLAY_RESULT)
            if not seen or seen[-1][1] != 1:
                fail("PLAY_RESULT was not 1: %r" % (seen,), root)
            if events_until(sock, STOPPED) is None:
                fail("no STOPPED", root)
            sock.close()
        finally:
            engine.terminate()
            engine.wait(timeout=10)
    with open(log_path, "rb") as f:
        log = f.read()
    if b"Decoding with WMA Fixed Point!" not in log:
        fail("a 64 kbit/s stream did not log the fixed-point path", root)
    with open(os.path.join(root, "dev/sound/dsp"), "rb") as f:
        dsp = f.read()
    if abs(len(dsp) - len(want)) > 4 * 4096:
        fail("device PCM has %d bytes, the harness %d" % (len(dsp), len(want)), root)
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
            fail("device channel %d does not follow the harness's decoding (correlation %.2f)" % (ch, c), root)
    subprocess.run(["rm", "-rf", root], check=False)
    print("wma_engine_system: fixed-point WMA played through BrisvalAudio")


if __name__ == "__main__":
    main()
