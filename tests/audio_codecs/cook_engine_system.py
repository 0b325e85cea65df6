#!/usr/bin/env python3
"""System test: a RealMedia cook file made by the test stream generator plays
through BrisvalAudio to the sandbox's sound device.

The engine is driven on the audio link as the controller would (play file,
then the events up to STOPPED). The codec text names RealMedia, and the PCM
in the device equals the own decoder's output through cookharness with the
device's channel order (pairs exchanged), run through the engine's effects
chain at its first preset by the chain's own harness, one cook frame per
block, as the engine hands it.
"""
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("BRISVAL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("BRISVAL_BUILD", os.path.join(SOURCE, "build"))
DEADLINE = time.monotonic() + 120
PLAY_FILE, STATUS, PLAY_RESULT, STOPPED = 0x02, 0x07, 0x09, 0x0A


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def frame(command, payload=b""):
    return struct.pack("<BBBBH", 0, 0, command, 2, len(payload)) + payload


def read(path):
    with open(path, "rb") as f:
        return f.read()


def events_until(sock, command, timeout=30.0):
    """Frames (command, b, payload) up to and including the first `command`."""
    seen, buffer = [], b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        while len(buffer) >= 6:
            _, b, cmd, _, length = struct.unpack("<BBBBH", buffer[:6])
            if len(buffer) < 6 + length:
                break
            seen.append((cmd, b, buffer[6:6 + length]))
            buffer = buffer[6 + length:]
            if cmd == command:
                return seen
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            data = sock.recv(65536)
        except socket.timeout:
            break
        if not data:
            break
        buffer += data
    fail("no event 0x%02x; saw %r" % (command, [(e[0], e[1]) for e in seen]))


def main():
    root = tempfile.mkdtemp(prefix="brisval-cook-sys-")
    subprocess.run([os.path.join(SOURCE, "tools/sandbox/make-sandbox.sh"), root, BUILD], check=True)
    subprocess.run([os.path.join(SOURCE, "tools/sounds/make-sounds.sh"),
                    os.path.join(root, "root/data/conf")], check=True)
    check(os.path.exists(os.path.join(root, "root/bin/BrisvalAudio")), "BrisvalAudio not built")
    tools = os.path.join(BUILD, "tools/cookharness")
    song = os.path.join(root, "mnt/cook.rm")
    subprocess.run([os.path.join(tools, "cookstreamgen"), song, "joint", "1024", "120", "3"],
                   check=True)

    env = dict(os.environ, BRISVAL_ROOT=root)
    env.pop("BRISVAL_DSP_PACE", None)
    out = open(os.path.join(root, "var/BrisvalAudio.out"), "wb")
    engine = subprocess.Popen([os.path.join(root, "root/bin/BrisvalAudio")],
                              cwd=os.path.join(root, "root/bin"), env=env, stdout=out,
                              stderr=subprocess.STDOUT)
    try:
        sock = None
        while sock is None:
            try:
                sock = socket.create_connection(("127.0.0.1", 2001), timeout=1)
            except OSError:
                check(time.monotonic() < DEADLINE, "the engine never listened on 2001")
                time.sleep(0.1)
        name = b"/mnt/cook.rm"
        sock.sendall(frame(PLAY_FILE, name + b"\0" * (256 - len(name))))
        events = events_until(sock, PLAY_RESULT)
        check(events[-1][1] == 1, "PLAY_RESULT was not 1: %r" % (events,))
        # Unpaced, the codec text may come before or after PLAY_RESULT.
        events += events_until(sock, STOPPED, timeout=60)
        statuses = [e[2].split(b"\0", 1)[0].decode("latin-1") for e in events if e[0] == STATUS]
        check(any(s.startswith("RM ") for s in statuses), "no RealMedia codec text: %r" % statuses)

        # What the own decoder makes of the file, as the device must get it.
        wav = os.path.join(root, "var/own.wav")
        subprocess.run([os.path.join(tools, "cookharness"), song, wav], check=True,
                       stdout=subprocess.DEVNULL)
        pcm = read(wav)[44:]
        swapped = bytearray(len(pcm))
        swapped[0::4], swapped[1::4] = pcm[2::4], pcm[3::4]
        swapped[2::4], swapped[3::4] = pcm[0::4], pcm[1::4]
        raw = os.path.join(root, "var/own.swapped")
        with open(raw, "wb") as f:
            f.write(swapped)
        subprocess.run([os.path.join(BUILD, "tools/eqharness/eqharness"), "-p", "0", "-r", "44100",
                        "-c", "1024", raw, raw + ".chain"], check=True)
        want = read(raw + ".chain")
        dsp = read(os.path.join(root, "dev/sound/dsp"))
        check(len(want) == 118 * 1024 * 4, "cookharness gave %d bytes" % len(want))
        check(dsp == want, "device PCM differs from the own decoder's (%d, %d bytes)"
              % (len(dsp), len(want)))
    finally:
        engine.send_signal(signal.SIGTERM)
        try:
            engine.wait(timeout=10)
        except subprocess.TimeoutExpired:
            engine.kill()
            fail("the engine did not stop on SIGTERM")
    subprocess.run(["rm", "-rf", root], check=False)
    print("cook_engine_system: passed")


if __name__ == "__main__":
    main()
