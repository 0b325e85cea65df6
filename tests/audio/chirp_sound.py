"""The sound an audio engine wrote, placed in a file: the shared part of the
system tests that judge a playback by its sound.

The source is a chirp whose frequency tells its time, so a block of clean
tone says where in the file it comes from, whatever decoder made it. The
engine's sound is cut into blocks; each block's frequency is placed in a
reference decode of the same file by ffmpeg (a Reference), giving a Piece:
where it lies in what the engine wrote and in the file. A Capture reads
everything the engine writes to its sound device (a FIFO).
"""
import array
import bisect
import fcntl
import math
import os
import select
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "peers"))
from brisvaltest import check  # noqa: E402

# The source: a chirp from 250 Hz rising 150 Hz a second, the same on both
# channels, at the device's format.
CHIRP = "0.5*sin(2*PI*(250*t+75*t*t))"
RATE = 44100
FRAME_BYTES = 4  # 16-bit stereo
BYTES_PER_SECOND = RATE * FRAME_BYTES
# Analysis blocks: 1,024 samples, 23 ms.
BLOCK = 1024
BLOCK_SECONDS = BLOCK / RATE
# A block is silent below this RMS (the tone's is about 11,600, the
# engine's effects take it to about 3,000 to 5,000); a louder one that is no
# clean tone (uneven periods, or a tone in part of it) is noise.
SILENT_RMS = 300
UNEVEN = 0.1
# Within one stretch of sound each block follows the one before it to
# within this (the estimate's error is a few milliseconds).
SEAMLESS = 0.012


def blocks_of(pcm, start=0):
    """The blocks of pcm (bytes of the device's frames, the first at offset
    start of the whole) from its first byte on, the last one moved back to
    end with pcm: (offset, kind, frequency, rms, samples) with kind "tone",
    "silent" or "noise"."""
    pcm = pcm[:len(pcm) - len(pcm) % FRAME_BYTES]
    samples = array.array("h")
    samples.frombytes(pcm)
    channel = samples[0::2]
    count = len(channel)
    if count < BLOCK // 4:
        return []
    firsts = list(range(0, max(count - BLOCK, 0) + 1, BLOCK))
    if firsts[-1] + BLOCK < count:
        firsts.append(count - BLOCK)
    out = []
    for first in firsts:
        block = channel[first:first + BLOCK]
        kind, freq, rms = tone_of(block)
        out.append((start + first * FRAME_BYTES, kind, freq, rms, len(block)))
    return out


def tone_of(block):
    """(kind, frequency, rms) of one block: its frequency from the mean
    period between its rising zero crossings (interpolated), when those
    periods are even; noise when they are not."""
    n = len(block)
    rms = math.sqrt(sum(x * x for x in block) / n)
    if rms < SILENT_RMS:
        return "silent", None, rms
    crossings = []
    prev = block[0]
    for i in range(1, n):
        cur = block[i]
        if prev < 0 <= cur:
            crossings.append(i - 1 + prev / (prev - cur))
        prev = cur
    if len(crossings) < 4:
        return "noise", None, rms
    mean = (crossings[-1] - crossings[0]) / (len(crossings) - 1)
    if max(abs(b - a - mean) for a, b in zip(crossings, crossings[1:])) > UNEVEN * mean:
        return "noise", None, rms
    # A tone in part of the block only (where the sound starts or stops)
    # would be placed by that part.
    if crossings[0] > 1.5 * mean or crossings[-1] < n - 1 - 1.5 * mean:
        return "noise", None, rms
    return "tone", RATE / mean, rms


class Reference:
    """A file's reference decode by ffmpeg, as a map from a block's frequency
    to the time in the file of the block's middle."""

    def __init__(self, record):
        self.seconds = record["seconds"]
        self.freqs = record["freqs"]
        self.times = record["times"]
        self.rms = record["rms"]

    @staticmethod
    def build(raw_path, length):
        """The record of a reference decode at raw_path (s16le stereo); fails
        when the decode is not the source's chirp from 0 to its end, length
        seconds."""
        with open(raw_path, "rb") as f:
            pcm = f.read()
        freqs, times, levels = [], [], []
        seconds = len(pcm) / BYTES_PER_SECOND
        for offset, kind, freq, rms, n in blocks_of(pcm):
            middle = (offset / FRAME_BYTES + n / 2) / RATE
            # A decoder's first and last blocks may be cut or faded.
            if middle < 0.1 or middle > seconds - 0.1:
                if kind != "tone" or (freqs and freq <= freqs[-1]):
                    continue
            check(kind == "tone", "reference %s: %s at %.3f s" % (raw_path, kind, middle))
            # The chirp's own time for that frequency: the decode keeps it
            # to within a codec's delay (WMA's 46 ms the most).
            check(abs((freq - 250) / 150 - middle) < 0.1,
                  "reference %s: %.1f Hz at %.3f s" % (raw_path, freq, middle))
            check(not freqs or freq > freqs[-1],
                  "reference %s: frequency falls at %.3f s" % (raw_path, middle))
            freqs.append(freq)
            times.append(middle)
            levels.append(rms)
        check(abs(seconds - length) < 0.2, "reference %s lasts %.3f s" % (raw_path, seconds))
        return {"seconds": seconds, "freqs": freqs, "times": times,
                "rms": sorted(levels)[len(levels) // 2]}

    def time_of(self, freq):
        """The middle of the block of that frequency in the file, or None
        outside the file's frequencies."""
        i = bisect.bisect_left(self.freqs, freq)
        if i == 0 or i == len(self.freqs):
            # A block at the very start or end, up to a block beyond the
            # reference's first or last.
            i = 1 if i == 0 else i - 1
            if not self.freqs[0] - 10 < freq < self.freqs[-1] + 10:
                return None
        f0, f1 = self.freqs[i - 1], self.freqs[i]
        t0, t1 = self.times[i - 1], self.times[i]
        return t0 + (t1 - t0) * (freq - f0) / (f1 - f0)


class Piece:
    """One analysed block of the engine's sound: where it lies in what the
    engine wrote (seconds from the row's start) and in the file."""

    def __init__(self, offset, kind, freq, rms, n, reference, origin):
        self.offset = offset
        self.at = (offset - origin) / BYTES_PER_SECOND
        self.kind = kind
        self.rms = rms
        self.start = self.end = None
        if kind == "tone":
            middle = reference.time_of(freq)
            # The engine's effects take the level to a third or so of
            # ffmpeg's; far off it, the tone is not the file's.
            level = rms / reference.rms
            if middle is None or not 0.1 < level < 4:
                self.kind = "noise"
            else:
                half = n / 2 / RATE
                self.start, self.end = middle - half, middle + half


def follows(piece, before):
    """Whether piece goes on from before as it was written (blocks may
    overlap at a mark)."""
    return abs(piece.start - before.start - (piece.at - before.at)) <= SEAMLESS


def describe(pieces):
    """The sound as stretches: "0.00-3.05 s, 6 noise, 7.00-8.52 s"."""
    parts = []
    run = None
    others = None
    last = None
    for p in pieces:
        if p.kind == "tone":
            if others:
                parts.append("%d %s" % (others[1], others[0]))
                others = None
            if run and follows(p, last):
                run[1] = p.end
                last = p
                continue
            last = p
            if run:
                parts.append("%.2f-%.2f s" % tuple(run))
            run = [p.start, p.end]
            continue
        if run:
            parts.append("%.2f-%.2f s" % tuple(run))
            run = None
        if others and others[0] == p.kind:
            others[1] += 1
        else:
            if others:
                parts.append("%d %s" % (others[1], others[0]))
            others = [p.kind, 1]
    if run:
        parts.append("%.2f-%.2f s" % tuple(run))
    if others:
        parts.append("%d %s" % (others[1], others[0]))
    return ", ".join(parts) or "nothing"


class Capture:
    """Everything the engine writes to its sound device, in order: the
    device is a FIFO that this end holds open for reading and writing (so
    the engine's open never waits and no close of its ends the stream),
    drained by a thread of its own and on demand.

    Threading: the reader thread and the row's main thread, under lock."""

    def __init__(self, path):
        os.mkfifo(path)
        self.fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        try:
            fcntl.fcntl(self.fd, fcntl.F_SETPIPE_SZ, 1 << 20)  # room for 6 s
        except OSError:
            pass  # a smaller pipe only makes the engine wait for this reader
        self.data = bytearray()
        self.lock = threading.Lock()
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping:
            select.select([self.fd], [], [], 0.1)
            self.drain()

    def drain(self):
        """Reads what the engine has written so far; the bytes captured."""
        with self.lock:
            while self.fd is not None:
                try:
                    chunk = os.read(self.fd, 1 << 20)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                self.data += chunk
            return len(self.data)

    def snapshot(self, start, end):
        """The bytes captured from start to end."""
        with self.lock:
            return bytes(self.data[start:end])

    def stop(self):
        self.stopping = True
        self.thread.join()
        self.drain()
        with self.lock:
            os.close(self.fd)
            self.fd = None
