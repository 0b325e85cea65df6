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
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
from brisvaltest import BUILD, LinkClient, Sandbox, check, fail  # noqa: E402

PLAY_FILE, STATUS, PLAY_RESULT, STOPPED = 0x02, 0x07, 0x09, 0x0A


def frame(command, payload=b""):
    return struct.pack("<BBBBH", 0, 0, command, 2, len(payload)) + payload


def read(path):
    with open(path, "rb") as f:
        return f.read()


def events_until(link, command, timeout=60.0):
    """Frames (command, b, payload) up to and including the first `command`."""
    return [(f[2], f[1], f[5]) for f in link.frames_until(command, timeout)]


def main():
    sandbox = Sandbox("brisval-cook-sys-", ["BrisvalAudio"])
    root = sandbox.root
    tools = os.path.join(BUILD, "tools/cookharness")
    song = os.path.join(root, "mnt/cook.rm")
    subprocess.run([os.path.join(tools, "cookstreamgen"), song, "joint", "1024", "120", "3"],
                   check=True)

    os.environ.pop("BRISVAL_DSP_PACE", None)
    engine = sandbox.start("BrisvalAudio")
    try:
        link = LinkClient(2001, timeout=60)
        name = b"/mnt/cook.rm"
        link.send(frame(PLAY_FILE, name + b"\0" * (256 - len(name))))
        events = events_until(link, PLAY_RESULT)
        check(events[-1][1] == 1, "PLAY_RESULT was not 1: %r" % (events,))
        # Unpaced, the codec text may come before or after PLAY_RESULT.
        events += events_until(link, STOPPED)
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
            engine.wait(timeout=60)
        except subprocess.TimeoutExpired:
            engine.kill()
            fail("the engine did not stop on SIGTERM")
    sandbox.remove()
    print("cook_engine_system: passed")


if __name__ == "__main__":
    main()
