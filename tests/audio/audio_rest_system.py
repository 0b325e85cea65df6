#!/usr/bin/env python3
"""System test: the engine rests while nothing plays.

One engine, driven over its audio link, is brought into each state in which
no sound flows: paused on a file from the key and on a file over HTTP,
after an HTTP play that failed (404, 204, a connection closed without a
byte, a "100 Continue" and nothing more), waiting on a server that stops in
the middle of its header or sends a byte a second, playing from a server
that cuts every answer at a third, and stopped. In each the engine's own CPU
time (utime + stime of /proc/PID/stat) over a window of a few seconds must
stay under a twentieth of the window (while the cut file plays, beyond twice
what a plain play of it takes), and its loop must wake at most a few times
a second: a machine that is busy otherwise can only lower either, never
raise it. Each state is left again by a STOP (or the
resume) and the next one's command is answered, so a loop that rests by
not serving would fail too.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "peers"))
sys.path.insert(0, HERE)
from brisvaltest import Sandbox, check, cpu_seconds, stop_program  # noqa: E402
from audio_engine_system import (  # noqa: E402
    PAUSE, PLAY_FILE, PLAY_RESULT, PLAY_URL, POSITION, STOP, Controller, described, ffmpeg, frame,
    one_answer_server, start_stream_server, text_field)

# The window over which the CPU time is taken, and the share of it a
# resting engine may use (its codec watch wakes it once a second).
WINDOW_SECONDS = 3.0
RESTING_SHARE = 0.05
# How often its loop may wake (sleep and be woken: voluntary switches of its
# main thread) while nothing plays: the codec watch once a second, a server
# that trickles a byte a second once more. A late wake on a busy machine
# only lowers the count; a loop that polls raises it.
RESTING_WAKES_PER_SECOND = 4
# What a search for frames in a file that has none may cost: bytes read (a
# header of 16 MiB and a little more may be read), the growth of the peak
# memory, and CPU time.
SEARCH_BYTES = 64 << 20
SEARCH_CPU_SECONDS = 5.0


def wakes(pid):
    """The times the engine's loop (its main thread) has slept and woken."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))


def cpu_over_window(pid):
    """The engine's CPU time and its loop's wakes over a window, and the
    window."""
    before, woken = cpu_seconds(pid), wakes(pid)
    start = time.monotonic()
    time.sleep(WINDOW_SECONDS)  # a window to measure, not a wait for an event
    return cpu_seconds(pid) - before, wakes(pid) - woken, time.monotonic() - start


def check_rests(pid, state, playing=0.0):
    """The engine's CPU time over the window is under its share, beyond
    twice what a plain play took over its own window when sound flows."""
    used, woken, window = cpu_over_window(pid)
    check(used < 2 * playing + RESTING_SHARE * window,
          "%s: the engine used %.2f s of CPU in %.1f s (a plain play %.2f s)"
          % (state, used, window, playing))
    if not playing:
        check(woken < RESTING_WAKES_PER_SECOND * window,
              "%s: the engine's loop woke %d times in %.1f s" % (state, woken, window))
    print("rests %s: %.2f s of CPU, %d wakes in %.1f s" % (state, used, woken, window))


def bytes_read(pid):
    """The bytes the process has read (rchar of /proc/PID/io)."""
    with open("/proc/%d/io" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("rchar:"))


def peak_memory(pid):
    """The process's peak resident size in bytes (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith("VmHWM:"))


def main():
    sandbox = Sandbox("brisval-audio-rest-", ["BrisvalAudio"])
    root = sandbox.root
    song = os.path.join(root, "mnt/song.mp3")
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=30", "-ac", "2", "-ar", "44100",
           "-c:a", "libmp3lame", "-b:a", "128k", song)

    streams, port = start_stream_server(root)
    closing = one_answer_server(b"", hold=False)
    url = "http://127.0.0.1:%d" % port

    engine = sandbox.start("BrisvalAudio", BRISVAL_DSP_PACE="1")
    try:
        k = Controller()

        def play(command, target):
            k.send(frame(command, payload=text_field(target)))
            return k.wait_for(PLAY_RESULT)[-1][2]

        def playing(command, target):
            """Plays until the position clock runs: sound flows."""
            check(play(command, target) == 1, "%s did not start" % target)
            k.wait_for(POSITION, b=1)

        def stop():
            k.send(frame(STOP))

        # Paused on a file, from the key and over HTTP; the resume plays on.
        for name, command, target in (("paused on a file from the key", PLAY_FILE, "/mnt/song.mp3"),
                                      ("paused on a file over HTTP", PLAY_URL,
                                       url + "/file/song.mp3")):
            playing(command, target)
            k.send(frame(PAUSE))
            k.wait_for(POSITION, b=4)
            check_rests(engine.pid, name)
            k.send(frame(PAUSE))
            k.wait_for(POSITION, b=1)
            stop()

        # After a failed HTTP play: the failure is told, then nothing plays.
        for name, target in (("after a 404", url + "/status/404"),
                             ("after a 204", url + "/status/204"),
                             ("after a close without a byte",
                              "http://127.0.0.1:%d/file/song.mp3" % closing),
                             ("after a 100 Continue and nothing more", url + "/continue")):
            k.send(frame(PLAY_URL, payload=text_field(target)))
            k.wait_for(PLAY_RESULT, b=2)
            check_rests(engine.pid, name)
            stop()

        # Waiting on a server: its header stops halfway, or comes a byte a
        # second; the engine waits within its header deadline.
        for name, target in (("waiting on a header that stops", url + "/file/song.mp3?stall=header"),
                             ("waiting on a trickle", url + "/file/song.mp3?trickle=1")):
            k.send(frame(PLAY_URL, payload=text_field(target)))
            k.wait_for(PLAY_RESULT, b=1)
            check_rests(engine.pid, name)
            stop()

        # A server that cuts every answer at a third: the engine asks for
        # the rest again and again while it plays, at no more cost than a
        # plain play of the same file (decoding takes its share, more on a
        # slow machine or under the sanitizers; a loop that spins takes a
        # whole core).
        k.send(frame(PLAY_URL, payload=text_field(url + "/file/song.mp3")))
        k.wait_for(PLAY_RESULT, b=1)
        plain, _, _ = cpu_over_window(engine.pid)
        print("a plain play: %.2f s of CPU" % plain)
        stop()
        k.send(frame(PLAY_URL, payload=text_field(url + "/file/song.mp3?cut=0.33")))
        k.wait_for(PLAY_RESULT, b=1)
        check_rests(engine.pid, "asking again of a server that cuts every answer", plain)
        stop()

        # Stopped: nothing at all.
        playing(PLAY_FILE, "/mnt/song.mp3")
        stop()
        check_rests(engine.pid, "stopped")

        # Files of zeros (a copy to a key cut short) under the names of
        # every format: refused after a bounded search, in bytes read, in
        # memory and in CPU time, whatever their size (the 4 GiB one is
        # sparse); a STOP and a play sent behind the command are served
        # right after it.
        for name, size in (("zeros.mp3", 4 << 30), ("zeros.wav", 256 << 20),
                           ("zeros.wma", 256 << 20), ("zeros.m4a", 256 << 20),
                           ("zeros.aac", 256 << 20)):
            with open(os.path.join(root, "mnt", name), "wb") as f:
                f.truncate(size)
            read_before, peak_before = bytes_read(engine.pid), peak_memory(engine.pid)
            cpu_before = cpu_seconds(engine.pid)
            k.send(frame(PLAY_FILE, payload=text_field("/mnt/" + name)) + frame(STOP) +
                   frame(PLAY_FILE, payload=text_field("/mnt/song.mp3")))
            events = k.wait_for(PLAY_RESULT, b=1, timeout=120)
            results = [e[2] for e in events if e[0] == PLAY_RESULT]
            check(results == [2, 1], "%s: results %r" % (name, [described(e) for e in events]))
            used = cpu_seconds(engine.pid) - cpu_before
            read_bytes = bytes_read(engine.pid) - read_before
            grown = peak_memory(engine.pid) - peak_before
            check(read_bytes < SEARCH_BYTES and grown < SEARCH_BYTES and used < SEARCH_CPU_SECONDS,
                  "%s: read %d bytes, grew by %d, used %.1f s of CPU before the next play"
                  % (name, read_bytes, grown, used))
            print("%s refused: read %d bytes, grew by %d" % (name, read_bytes, grown))
            stop()

        # Still served: a play after all that starts.
        playing(PLAY_FILE, "/mnt/song.mp3")
        stop()
        k.close()
    finally:
        code = stop_program(engine, "the engine")
        streams.terminate()
    check(code == 0, "exit code %d" % code)
    sandbox.remove()
    print("PASS")


if __name__ == "__main__":
    main()
