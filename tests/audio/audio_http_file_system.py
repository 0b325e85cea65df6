#!/usr/bin/env python3
"""System test of BrisvalAudio pausing, resuming and seeking a file played
over HTTP or from a local path, in every format the engine plays from a file.

A table of rows, each a format and a script of actions: a pause at each
moment of a start (before the answer's first byte, while the decoder opens,
while an MP4's open waits on the part of the file it moved to, while it
prebuffers, while it plays) and its resume; seeks forward and back to
targets that land inside frames; a pause, a seek and the resume, as the
play screen's seek mode sends them; two seeks a few milliseconds apart, a
pause right after a seek; and the sources: a server that ignores Range, one
that answers chunked, one that drops the connection once (inside the header
or inside the samples), a slow one (each partial answer's body held back), one
whose partial answers start late, and a local file (on the USB key or
elsewhere). Each row runs in a process of its own with its own sandbox and
engine (on a port of its own), against one stand-in stream server, and checks:

- the events: the play starts, no failure is reported, STOPPED comes once,
  after the sound has reached the file's end; the duration reported is the
  sound's (a tag or a cover does not count); after a seek the target's
  position is reported;
- the sound the engine wrote: its sound device is a FIFO read to the last
  byte, and every block of it is placed in a reference decode of the same
  file by ffmpeg. The source is a chirp whose frequency tells its time, so a
  block of clean tone says where in the file it comes from, whatever decoder
  made it. Before the first action the sound starts at the file's beginning;
  a resume goes on where the pause stopped it; a seek starts at its target;
  within a frame or a packet each, with only a few blocks of silence or
  noise at those seams and nowhere else.

Rows of hostile files and answers check their own outcome instead: a tag
that claims more than the whole file ends the play at once with a failure
text; after a server's partial answers that claim far more than they send,
the engine still answers a new play; a file whose rest is refused or lied
about (a length of 4 GB, a partial answer whose numbers disagree, a 503 to
every range) plays what came, then a failure text and STOPPED follow, once,
with no sound after them.

The sound is placed by chirp_sound.py, which the random-schedule test
(audio_seek_schedule_system.py) shares. The device plays in real time (BRISVAL_DSP_PACE=1), so a row lasts about the
file's 15 or 20 s; the rows run side by side. Every wait is an event or an amount
of sound, each with a bound of a minute or more. Skipped (77) without ffmpeg.

Usage: audio_http_file_system.py [ROW-REGEX]   (a row alone: --row NAME)
"""
import argparse
import collections
import json
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from audio_engine_system import (BUILD, CONNECTED_URL, PAUSE, PLAY_FILE, PLAY_RESULT, PLAY_URL, POSITION,  # noqa: E402
                                 SEEK, SOURCE, STATUS, STOP, STOPPED, Controller, Sandbox, check,
                                 described, fail, ffmpeg, frame, read, stop_program, text_field,
                                 text_of, wait_until)
from brisvaltest import cpu_seconds, make_sandbox, read_jsonl  # noqa: E402
from chirp_sound import (BLOCK_SECONDS, BYTES_PER_SECOND, CHIRP, FRAME_BYTES, RATE, Capture,  # noqa: E402
                         Piece, Reference, blocks_of, describe, follows)

# The source's length (chirp_sound.CHIRP), unless a format says otherwise.
SECONDS = 15
# A resume may repeat what the device's queue held when paused (200 ms).
REPEAT = 0.25
# Of two seeks close together, the first one's sound may play for this
# long before the second one's target.
EARLIER_SECONDS = 0.5
# The sound's end is reached when the last clean block ends this close to it.
END_SLACK = 0.15
# Every wait for the engine: a bound, never a duration.
BOUND = 90
# How long a hostile play may go on before the next play is sent anyway.
HOSTILE_SECONDS = 30
# A failure said, or a stop sent: STOPPED comes within this (the sound
# already buffered may play first).
STOP_BOUND = 30
# Where nothing plays (paused, failed, waiting on a server, stopped) the
# engine rests: over a window of at least this many seconds its own CPU
# time (which a busy machine does not raise) stays under this share of it.
REST_SECONDS = 1.2
REST_SHARE = 0.05
# A STOP ends the sound within this (the device's queue may still play).
STOP_SECONDS = 0.5
# A play that follows another is judged over this much of its sound, then
# stopped.
NEXT_SECONDS = 2.5
# The plays that may come before a row's own (the option before), as URL
# paths: a stream of silence, left playing when the row's play comes; an
# answer that fails; servers that keep the engine waiting (a bare 100
# Continue, a header that stalls, a byte a second), stopped after a while.
BEFORE = {
    "icy": "/icy/quiet.mp3?metaint=8192&titles=One|Two&every=16384&rate=24000",
    "404": "/status/404",
    "continue": "/continue",
    "stall": "/file/song.mp3?stall=header",
    "trickle": "/file/song.mp3?trickle=1",
}
# A row's options that are not the stream server's: file, local, and the
# plays before and after the row's own (before: a BEFORE key; after: a
# format key and its local, or None for the server), and may_fail: the
# server may refuse or lie, so that a failure said (then STOPPED) is an
# outcome as good as the sound landing where it was asked.
ROW_OPTIONS = ("file", "local", "before", "after", "may_fail")
# The first port of the rows' engines (each row its own). The table runs
# in a network namespace of its own, so no other run shares these; a port
# picked free and released could be taken by another row before its engine
# binds it.
FIRST_PORT = 2101

Format = collections.namedtuple("Format", "file content_type family seam seam_blocks encode seconds",
                                defaults=(SECONDS,))
# seam: where a seek or the start may land off its target: a frame, or a
# WMA packet (3,200 bytes, 0.2 s at 128 kbit/s) for ASF. seam_blocks: the
# blocks of silence or noise allowed where the sound starts, seeks or ends
# (a decoder's first frames, a frame cut by the seek). seconds: the sound's
# length.
COVER = ("-i", "{cover}", "-map", "0:a", "-map", "1:v", "-c:v", "copy")
FORMATS = {
    "mp3": Format("song.mp3", "audio/mpeg", "MP3", 0.1, 4, ("-c:a", "libmp3lame", "-b:a", "128k")),
    # Variable bit rate, with a Xing header that gives the frame count (and
    # so the duration) and a table of where each hundredth of it lies. A
    # faint hiss over the first half takes its frames to 80 to 96 kbit/s,
    # the second half's to 32 (the first frame's is 256): no one frame's
    # rate tells the file's. (The hiss is too faint to move the tone's
    # zero crossings.) The 32 kbit/s frames lean on the bit reservoir of
    # the five or six before them: after a seek there, ffmpeg's own decode
    # starts with 7 blocks of silence.
    "mp3-vbr": Format("vbr.mp3", "audio/mpeg", "MP3", 0.1, 9,
                      ("-af", "aeval=val(ch)+0.006*lt(t\\,10)*(2*random(0)-1):c=same",
                       "-c:a", "libmp3lame", "-q:a", "4"), 20),
    # An ID3v2 tag holding a 2.4 MB cover before the first frame.
    "mp3-cover": Format("cover.mp3", "audio/mpeg", "MP3", 0.1, 4,
                        COVER + ("-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3",
                                 "-metadata:s:v", "title=Album cover",
                                 "-metadata:s:v", "comment=Cover (front)")),
    "aac": Format("song.aac", "audio/aac", "AAC", 0.1, 4, ("-c:a", "aac", "-b:a", "128k", "-f", "adts")),
    # The index first, holding the 2.4 MB cover, then the samples.
    "m4a-first": Format("first.m4a", "audio/mp4", "MP4", 0.1, 4,
                        COVER + ("-c:a", "aac", "-b:a", "128k", "-disposition:v", "attached_pic",
                                 "-movflags", "+faststart")),
    # The samples first, the index after them (ffmpeg's own layout).
    "m4a-last": Format("last.m4a", "audio/mp4", "MP4", 0.1, 4, ("-c:a", "aac", "-b:a", "128k")),
    # Fragments of a second each after an empty index (as a live recorder
    # writes it): the length lies in the fragments alone.
    "m4a-frag": Format("frag.m4a", "audio/mp4", "MP4", 0.1, 4,
                       ("-c:a", "aac", "-b:a", "128k", "-movflags", "frag_keyframe+empty_moov",
                        "-frag_duration", "1000000"), 20),
    "wav": Format("song.wav", "audio/wav", "WAV", 0.05, 4, ("-c:a", "pcm_s16le")),
    # 20 s, so that a seek lands well past the middle (15 s).
    "wma": Format("song.wma", "audio/x-ms-wma", "WMA", 0.25, 6, ("-c:a", "wmav2", "-b:a", "128k"), 20),
}

class PlayEnded(Exception):
    """A play that may fail said a failure and STOPPED came: its script
    ends there."""


# Statuses that say a playback failed or ended early.
FAILURES = ("Connection failed", "Disconnected", "Cannot play file", "Cannot open file",
            "End of file", "File format not supported", "Stream not supported")

# The actions: each makes a row for every format it names (None: all
# formats), with the stream server's options and a script.
#
# The server's options are radio_stream_server.py's, but for rate: a
# multiple of the file's byte rate for its sound (a tag or an index before
# the sound comes at once), or "slow": the whole file, cover and all, in
# about 5 s; drop: "header" (halfway into what comes before the sound: a
# tag, an index, a WAV or ASF header) or "samples" (a third into the
# sound); file: another file of the fixtures than the format's. The paces
# keep the connection open at the first action (the prebuffering takes 8 s
# of sound, 3.2 s at 2.5 times the byte rate), so that the resume or the
# seek has to connect again. The option local: "key" or "file" plays the
# file from a path instead (PLAY_FILE), on the USB key or elsewhere in the
# device's folders; there is no server then.
#
# Script steps:
#   ("pause", moment, held): a pause at that moment of the start, its resume
#       held seconds later (0: sent together with the pause). Moments:
#       "answer" (the server holds the answer's body back), "open" (the
#       first running position: the decoder opens), "moved" (the open asked
#       for another part of the file, whose answer the server holds back;
#       the prebuffering when it did not), "prebuffer" (the held position
#       once the byte rate is known), or a number: that many seconds of
#       sound since the last action (the start, for the first);
#   ("seek", target, after): a seek after that many seconds of sound since
#       the last action;
#   ("seeks", targets, after, gap): seeks to each target, gap seconds
#       apart, after that many seconds of sound: the last one wins;
#   ("seek-early", targets): seeks to each target as soon as the play has
#       connected, before the decoder opens (the server holds the body
#       back): the last one wins, and the sound starts at its target;
#   ("pause-seek", target, after): a pause after that many seconds of sound,
#       the seek while paused, then the resume;
#   ("seek-pause", target, after): a seek after that many seconds of sound,
#       a pause 0.1 s later and its resume 2.5 s later: the sound goes on
#       from the target;
#   ("refused",): the file claims more than it holds: the play ends with a
#       failure text (PLAY_RESULT 2, or STOPPED), whatever sound came;
#   ("then-play", key): once this play fails or ends, the engine answers a
#       new play of the format key's file (it connects to it);
#   ("past-end", after): a seek past the file's end after that many seconds
#       of sound: the play's end is told (what plays after the seek is not
#       judged);
#   ("stop-seek", target, after, gap): a seek after that many seconds of
#       sound and a STOP gap seconds later: the sound stops (no STOPPED
#       follows a STOP) and the engine rests;
#   ("stop-lookup", target, after): a seek after that many seconds of sound
#       whose connection's host look-up is held until a STOP has been sent
#       (the engine waits for a look-up, as for a slow name server): the
#       sound stops and no position of the play is told after the STOP;
#   ("fails", reach): the rest of the file cannot be had: the sound that
#       came plays to at least that fraction of the file (None: any), then
#       a failure text is the last status and STOPPED follows, once, with
#       no sound after it.
MP4 = ("m4a-first", "m4a-last")
# Formats that only the rows naming them take.
OWN_ROWS = ("m4a-frag",)
NOT_LAST = tuple(k for k in FORMATS if k not in ("m4a-last",) + OWN_ROWS)
# Formats with a header of their own before the sound.
HEADERED = ("mp3-cover", "m4a-first", "wav", "wma")
SLOW = {"rate": 4, "hold": 0.5}
LONG = tuple(k for k, fmt in FORMATS.items() if fmt.seconds >= 20)
ACTIONS = [
    ("pause-answer", None, {"lead": 10}, [("pause", "answer", 0.5)]),
    ("pause-open", None, {"rate": "slow"}, [("pause", "open", 0.5)]),
    # An MP4's open moves past the cover, or to the index at the end and
    # back: that answer is held back, so the open waits on it. The pause
    # and its resume come there apart, and together (a double press).
    ("pause-moved", MP4, {"hold": 2}, [("pause", "moved", 0.5)]),
    ("pause-moved-at-once", MP4, {"hold": 2}, [("pause", "moved", 0)]),
    ("pause-prebuffer", None, {"rate": 2.5}, [("pause", "prebuffer", 0.5)]),
    ("pause-playing", None, {"rate": 2.5}, [("pause", 1.5, 1)]),
    # Forward, back, a little forward (into what the ring may still hold),
    # far forward; each lands inside a frame.
    ("seek", None, {"rate": 4}, [("seek", 7, 1), ("seek", 3, 1), ("seek", 4, 0.5), ("seek", 13, 1)]),
    ("pause-seek", None, {"rate": 4}, [("pause-seek", 9, 2)]),
    # A server that ignores Range answers every request with the whole
    # file: the engine skips to where it goes on. (An MP4 whose index
    # comes last is refused from such a server, as the engine's own system
    # test checks: its samples lie behind the index.)
    ("no-ranges-pause", NOT_LAST, {"rate": 2.5, "ranges": 0}, [("pause", 1.5, 1)]),
    ("no-ranges-seek", NOT_LAST, {"rate": 2.5, "ranges": 0}, [("seek", 10, 1), ("seek", 6, 1)]),
    # A server that answers chunked: its partial answers carry
    # Content-Range, never Content-Length. Its first answer tells no size,
    # and an MP4 whose index comes last cannot be opened without one: it is
    # refused with a failure text.
    ("chunked", NOT_LAST, {"rate": 4, "chunked": 1}, [("pause", 1.5, 1), ("seek", 10, 1), ("seek", 4, 1)]),
    ("chunked-refused", ("m4a-last",), {"chunked": 1}, [("refused",)]),
    # Its last chunk held back: a pause after every byte came, before the
    # last chunk, closes the connection; the resume asks from the file's
    # end, is answered 416, and the ring plays on.
    ("chunked-end-held", ("mp3", "aac"), {"rate": 4, "chunked": 1, "tail": 10}, [("pause", 6, 1)]),
    # A connection dropped once: the engine asks again from the byte it has.
    ("drop-header", HEADERED, {"rate": 2.5, "drop": "header"}, [("seek", 8, 2)]),
    ("drop-samples", None, {"rate": 2.5, "drop": "samples"}, [("pause", 6, 1)]),
    # A slow server: each partial answer's body comes 0.5 s after its
    # header, so that the next command meets the seek still connecting.
    ("slow-seeks", None, SLOW, [("seeks", (12, 5), 1, 0.005)]),
    ("slow-seek-pause", None, SLOW, [("seek-pause", 10, 1)]),
    ("slow-pause-seek", None, SLOW, [("pause-seek", 9, 2)]),
    # Partial answers whose header comes 0.5 s after the request.
    ("late", None, {"rate": 4, "late": 0.5}, [("seek", 9, 1), ("pause-seek", 3, 1)]),
    # A local file: sought through what the file itself says (a tag skipped,
    # a VBR table, an index), not a byte rate.
    ("key-seek", None, {"local": "key"}, [("seek", 10, 1), ("seek", 4, 1)]),
    ("key-seek-far", LONG, {"local": "key"}, [("seek", 15, 1)]),
    ("key-pause-seek", None, {"local": "key"}, [("pause-seek", 9, 2), ("seek-pause", 3, 1)]),
    # Elsewhere in the device's folders than the key: the same way in.
    ("file-seek", ("mp3-cover", "wma"), {"local": "file"}, [("pause", 1.5, 1), ("seek", 10, 1)]),
    # Hostile files and answers: an ID3 tag that claims 268 MB before the
    # sound, from a server and from the key; an MP4 whose partial answers
    # claim 2 GB and an unknown total, then send the real bytes and close.
    ("tag-too-long", ("mp3",), {"file": "liar.mp3"}, [("refused",)]),
    ("key-tag-too-long", ("mp3",), {"file": "liar.mp3", "local": "key"}, [("refused",)]),
    ("lying-206", ("m4a-last",), {"lie": 1}, [("then-play", "mp3")]),
    # Every answer cut at 30 % of what it would send: the engine asks again
    # and again from the byte it has, the file's last bytes never come (the
    # last answers send none), paused while it opens or plays: all of the
    # sound plays, then the failure.
    ("cut-every-open", ("mp3", "mp3-cover", "wma"), {"cut": 0.3}, [("pause", "open", 0.5), ("fails", 1.0)]),
    ("cut-every-playing", ("mp3-cover",), {"cut": 0.3}, [("pause", 0.5, 0.5), ("fails", 1.0)]),
    # A fragmented MP4 plays whole over HTTP, as from a file, its length
    # told (from its fragments' index, or from its size); paused, it goes
    # on where it stopped.
    ("whole", ("m4a-frag",), {}, []),
    ("key-whole", ("m4a-frag",), {"local": "key"}, []),
    ("no-ranges-whole", ("m4a-frag",), {"ranges": 0}, []),
    ("frag-pause", ("m4a-frag",), {"rate": 4}, [("pause", 1.5, 1)]),
    # Sought, it lands where asked: its demuxer reads the fragment it seeks
    # into (found by the fragments' index), forward and back, paused or
    # not. A server that takes no ranges or tells no size keeps that index
    # from it: a second past the fragments read fails, said.
    ("frag-seek", ("m4a-frag",), {"rate": 4}, [("seek", 12, 1), ("seek", 4, 1), ("seek", 15, 1)]),
    ("key-frag-seek", ("m4a-frag",), {"local": "key"}, [("seek", 12, 1), ("seek", 4, 1), ("seek", 15, 1)]),
    ("frag-pause-seek", ("m4a-frag",), {"rate": 4}, [("pause-seek", 9, 2), ("seek-pause", 3, 1)]),
    ("frag-slow-seeks", ("m4a-frag",), SLOW, [("seeks", (12, 5), 1, 0.005)]),
    ("frag-no-ranges-seek", ("m4a-frag",), {"rate": 2.5, "ranges": 0}, [("seek", 10, 1), ("fails", None)]),
    ("frag-chunked-seek", ("m4a-frag",), {"rate": 4, "chunked": 1}, [("seek", 10, 1), ("fails", None)]),
    # Two seeks before the decoder has opened (the first answer's body is
    # held back): the open decoder takes the last.
    ("seeks-before-open", None, {"lead": 4}, [("seek-early", (12, 5))]),
    # A length that lies: the file is told 4 GB long, and asked for again
    # from its real end, the server sends it all again from its first byte
    # (it takes no ranges).
    ("len-lie", ("mp3",), {"len": 4000000000, "ranges": 0}, [("fails", 1.0)]),
    # Cut at its half, the file's rest is answered with a partial answer
    # that lies: its length, where it starts, or where it ends.
    ("cut-206-len", ("mp3", "wav"), {"cut": 0.5, "cuts": 1, "bad206": "len"}, [("fails", 0.45)]),
    ("cut-206-later", ("aac", "wma"), {"cut": 0.5, "cuts": 1, "bad206": "later"}, [("fails", 0.45)]),
    ("cut-206-end", ("mp3", "wav"), {"cut": 0.5, "cuts": 1, "bad206": "end"}, [("fails", 0.45)]),
    # A seek's range request refused (503): asked once more, it plays on;
    # refused every time, the play fails.
    ("refused-seek-once", None, {"rate": 4, "refuse": 503}, [("seek", 10, 1)]),
    ("refused-seek", ("mp3", "wav", "m4a-first"), {"rate": 4, "refuse": 503, "refuse_times": "all"},
     [("seek", 10, 1), ("fails", None)]),
    # An HTTP/1.0 server: no length, no ranges, the body ended by the close.
    # A resume and a seek read the file again from its first byte and skip
    # to theirs.
    ("no-length-pause", NOT_LAST, {"rate": 2.5, "close": 1}, [("pause", 1.5, 1)]),
    ("no-length-seek", NOT_LAST, {"rate": 2.5, "close": 1}, [("seek", 10, 1), ("seek", 6, 1)]),
    # Paused once the whole body has come, its close the file's end: the
    # resume plays on from what came, to a normal end.
    ("no-length-pause-late", ("mp3", "aac"), {"rate": 2.5, "close": 1}, [("pause", 8, 1)]),
    # A STOP sent while a seek's connection is looked up: a WAV's input
    # moves inside the seek, an MP3 connects again on the pass after it.
    ("stop-lookup", ("wav", "mp3"), {"rate": 4}, [("stop-lookup", 7, 1)]),
]


def rows():
    """Every row: (name, format key, server query, script)."""
    return [("%s/%s" % (key, action), key, query, script)
            for key in FORMATS for action, keys, query, script in ACTIONS
            if (keys is None and key not in OWN_ROWS) or (keys is not None and key in keys)]


# ---------------------------------------------------------------- a row


class Row:
    """One row in its own sandbox: the engine on its own port, its sound
    captured, the controller's end of its link, and the marks where the
    row's actions met the sound.

    Threading: the row's main thread (the capture has its own)."""

    def __init__(self, name, key, query, script, work, server_port, port):
        self.name, self.key, self.script = name, key, script
        self.fmt = FORMATS[key]
        with open(os.path.join(work, "fixtures.json")) as f:
            fixture = json.load(f)[key]
        self.reference = Reference(fixture["reference"])
        self.file = query.get("file", self.fmt.file)
        self.local = query.get("local")
        # A row whose file or answers are hostile judges its own outcome.
        self.hostile = any(step[0] in ("refused", "then-play", "fails") for step in script)
        # A server that tells no length: a duration may be unknown.
        self.lengthless = "close" in query
        self.server_port = server_port
        self.query = {"row": name, "type": self.fmt.content_type}
        self.before = query.get("before")
        self.after = query.get("after")
        self.may_fail = bool(query.get("may_fail"))
        for option, value in query.items():
            if option in ROW_OPTIONS:
                continue
            if option == "rate":
                if value == "slow":
                    value = fixture["size"] // 5
                else:
                    self.query["burst"] = fixture["audio_offset"]
                    value = int(value * fixture["audio_rate"])
            if option == "drop":
                header = fixture["header_end"]
                value = header // 2 if value == "header" else header + (fixture["size"] - header) // 3
            self.query[option] = value
        self.url = self.url_of(self.file, self.query)
        self.port = port
        self.work = work
        self.server_log = os.path.join(work, "server.log")
        self.events = []
        self.marks = []  # (byte offset, kind, target, what)
        self.positions = []  # (marks before it, position, duration, b)
        self.held = {}  # mark index: the position held at that pause
        self.earlier = {}  # mark index: the targets of the seeks that came just before its own
        self.stopped_at = None
        self.origin = 0
        self.end_at = None  # where the play's sound ends, once it ended
        self.failure = None  # (the failure said, where the sound was, when)
        self.ending = False  # a command that ends the play went out
        self.stopped = False  # a STOP ended it (no STOPPED follows)
        self.stops = 0  # STOPPED events of this play
        self.judging = True  # events are this play's own (not one before it)
        self.restless = []

    def url_of(self, file, query):
        return "http://127.0.0.1:%d/file/%s?%s" % (
            self.server_port, file, "&".join("%s=%s" % kv for kv in query.items()))

    # -- events

    def poll(self, timeout):
        """Takes the events that come within timeout seconds; fails at once on
        a failure or an early end."""
        end = time.monotonic() + timeout
        while True:
            event = self.k.next_event(max(0.0, min(0.05, end - time.monotonic())))
            if event is None:
                if time.monotonic() >= end:
                    return
                continue
            self.take(event)

    def take(self, event):
        self.events.append(event)
        command, _, b, payload = event
        # A play ends told by STOPPED, or, when it failed before its first
        # byte of sound came, by PLAY_RESULT 2 alone (the controller takes
        # that for the end). A STOP or a new play ends it untold.
        if self.hostile or not self.judging:
            # (A hostile row's own judge wants its STOPPED.)
            if command == STOPPED or (command == PLAY_RESULT and b == 2 and not self.hostile):
                self.stopped_at = self.capture.drain()
            return
        # After a seek past the end (or a stop) the play ends: a failure
        # text may say why.
        tolerant = self.may_fail or self.ending
        if tolerant and (command == PLAY_RESULT and b == 2) and self.stopped_at is None:
            self.stopped_at = self.capture.drain()
        if tolerant and (
                (command == PLAY_RESULT and b == 2) or (command == STATUS and text_of(payload) in FAILURES)):
            if self.failure is None and self.may_fail:
                self.failure = (text_of(payload) if command == STATUS else "PLAY_RESULT 2",
                                self.capture.drain(), time.monotonic())
            return
        if command == PLAY_RESULT and b == 2:
            # The status that says why follows.
            end = time.monotonic() + 2
            why = []
            while time.monotonic() < end and not why:
                event = self.k.next_event(max(0.0, end - time.monotonic()))
                if event is not None:
                    self.events.append(event)
                    if event[0] == STATUS:
                        why.append(text_of(event[3]))
            self.fail_with_sound("the engine reported the play failed (PLAY_RESULT 2)%s"
                                 % (": %r" % why[0] if why else ""))
        if command == STATUS and text_of(payload) in FAILURES:
            self.fail_with_sound("the engine reported %r" % text_of(payload))
        if command == POSITION:
            self.positions.append((len(self.marks), payload[0] * 3600 + payload[1] * 60 + payload[2],
                                   payload[3] * 3600 + payload[4] * 60 + payload[5], b))
        if command == STOPPED and not self.event_since(0, PLAY_RESULT):
            return  # the end of the playback before this one (a stream the play replaced)
        if command == STOPPED:
            self.stops += 1
            if self.stops > 1:
                self.fail_with_sound("a second STOPPED")
            if self.stopped_at is None:
                self.stopped_at = self.capture.drain()
            if self.failure is not None or self.ending:
                return
            # Everything has been written: the sound must have reached the
            # file's end.
            tones = [p for p in self.pieces(self.origin, self.stopped_at) if p.kind == "tone"]
            if not tones or tones[-1].end < self.reference.seconds - END_SLACK:
                self.fail_with_sound("STOPPED when the sound had reached %s of %.2f s%s"
                                     % ("%.2f s" % tones[-1].end if tones else "nothing",
                                        self.reference.seconds, " (no failure said)" if self.may_fail else ""))

    def wait(self, predicate, what, timeout=BOUND):
        """Takes events until predicate() holds; fails after timeout seconds
        or when the playback ends first."""
        end = time.monotonic() + timeout
        while not predicate():
            if self.stopped_at is not None and not self.hostile and self.judging:
                if self.failure is not None or self.ending:
                    raise PlayEnded()
                self.fail_with_sound("STOPPED while waiting for %s" % what)
            if self.failure is not None and time.monotonic() > self.failure[2] + STOP_BOUND:
                self.fail_with_sound("%r was said and the play's end (STOPPED) was not told within %d s"
                                     % (self.failure[0], STOP_BOUND))
            if self.engine.poll() is not None:
                self.fail_with_sound("the engine ended (exit code %d) while waiting for %s%s"
                                     % (self.engine.returncode, what, self.engine_errors()))
            if time.monotonic() > end:
                self.fail_with_sound("waited %d s for %s" % (timeout, what))
            self.poll(0.05)

    def event_since(self, index, command, b=None, test=None):
        for event in self.events[index:]:
            if event[0] == command and (b is None or event[2] == b) and (test is None or test(event)):
                return event
        return None

    # -- sound

    def ranges_asked(self):
        """The Range starts of this row's requests after the first one, from
        the server's log."""
        asked = [r["range"] for r in read_jsonl(self.server_log) if r.get("query", {}).get("row") == self.name]
        return [r for r in asked[1:] if r]

    def wait_sound(self, seconds, since, what):
        want = since + int(seconds * BYTES_PER_SECOND)
        self.wait(lambda: self.capture.drain() >= want, what)

    def mark(self, kind, target, what):
        offset = self.capture.drain()
        self.marks.append((offset - offset % FRAME_BYTES, kind, target, what))

    def pieces(self, start, end):
        """The blocks of the sound written from start to end; a clean block
        that neither follows the one before it nor leads into the one
        after it is a decoder's stray frame where the sound starts, and
        counts as noise."""
        start -= start % FRAME_BYTES
        pieces = [Piece(*b, self.reference, self.origin)
                  for b in blocks_of(self.capture.snapshot(start, end), start)]
        for i, p in enumerate(pieces):
            if p.kind != "tone":
                continue
            before = i > 0 and pieces[i - 1].start is not None and follows(p, pieces[i - 1])
            after = i + 1 < len(pieces) and pieces[i + 1].kind == "tone" and follows(pieces[i + 1], p)
            if not before and not after:
                p.kind = "noise"
        return pieces

    def fail_with_sound(self, message):
        fail("%s\n  sound written (file seconds): %s\n  events: %s"
             % (message, describe(self.pieces(self.origin, self.capture.drain())), self.told()))

    def told(self):
        """The events so far, as a failure shows them: positions as
        "position B4 0:03/0:15"."""
        out = []
        for event in self.events:
            command, _, b, payload = event
            if command == POSITION and len(payload) >= 6:
                out.append("position B%d %d:%02d/%d:%02d" % (b, payload[0] * 60 + payload[1], payload[2],
                                                           payload[3] * 60 + payload[4], payload[5]))
            else:
                out.append(repr(described(event)))
        return ", ".join(out)

    # -- the run

    def run(self, sandbox):
        self.sandbox = root = sandbox
        conf = root.path("root/data/conf/BrisvalAudio.ini")
        with open(conf) as f:
            text = f.read()
        with open(conf, "w") as f:
            f.write(re.sub(r"(?m)^TCPPort=.*$", "TCPPort=%d" % self.port, text))
        self.capture = Capture(root.path("dev/sound/dsp"))
        if any(step[0] == "stop-lookup" for step in self.script):
            self.hold_lookups()
        self.engine = engine = root.start("BrisvalAudio", BRISVAL_DSP_PACE="1")
        try:
            self.k = Controller(self.port)
            if self.before:
                self.play_before()
            # The start-up sound (silence) may still play: the play command
            # stops it, and silence at the start is passed over.
            self.origin = self.capture.drain()
            self.marks.append((self.origin, "start", 0.0, "the start"))
            try:
                self.start_play()
                for step in self.script:
                    getattr(self, "do_" + step[0].replace("-", "_"))(*step[1:])
                if not self.hostile and not self.stopped:
                    self.wait(lambda: self.stopped_at is not None, "STOPPED at the file's end",
                              timeout=self.reference.seconds + BOUND)
            except PlayEnded:
                pass
            self.poll(0.5)  # anything after STOPPED
            self.end_at = self.capture.drain()
            if self.after:
                if not self.stopped:
                    self.rest("after the play ended" if self.failure is None else
                              "after the play failed (%r)" % self.failure[0])
                follower = self.play_after()
        finally:
            code = stop_program(engine, "the engine")
            self.capture.stop()
            with open(root.path("var/dsp.raw"), "wb") as f:
                f.write(self.capture.snapshot(self.origin, None))
        if not self.hostile:
            self.check_events()
            self.check_sound()
        if self.after:
            follower.check_events()
            follower.check_sound()
        check(code == 0, "the engine's exit code %d%s" % (code, self.engine_errors()))
        check(not self.restless, "the engine did not rest: %s" % "; ".join(self.restless))

    def start_play(self):
        """Sends the play: of the URL, or of the file copied into the
        sandbox at its local path; waits until it started (a hostile row's
        outcome is its own)."""
        if not self.local:
            self.k.send(frame(PLAY_URL, payload=text_field(self.url)))
            if not self.hostile:
                self.wait(lambda: self.event_since(0, CONNECTED_URL), "the connection")
                check(self.event_since(0, PLAY_RESULT, 1), "no PLAY_RESULT 1 before CONNECTED_URL")
            return
        folder = "/mnt" if self.local == "key" else "/var/music"
        os.makedirs(self.sandbox.path(folder[1:]), exist_ok=True)
        shutil.copyfile(os.path.join(self.work, "files", self.file), self.sandbox.path(folder[1:], self.file))
        self.k.send(frame(PLAY_FILE, payload=text_field("%s/%s" % (folder, self.file))))
        if not self.hostile:
            self.wait(lambda: self.event_since(0, PLAY_RESULT, 1), "PLAY_RESULT 1 of the file")

    def rest(self, what, seconds=REST_SECONDS):
        """Takes events for seconds (at least REST_SECONDS) while nothing
        plays; notes it when the engine's CPU time over them is more than
        REST_SHARE of them."""
        used = cpu_seconds(self.engine.pid)
        begun = time.monotonic()
        self.poll(max(seconds, REST_SECONDS))
        used = cpu_seconds(self.engine.pid) - used
        window = time.monotonic() - begun
        if used > REST_SHARE * window:
            self.restless.append("%s: %.2f s of CPU in %.2f s" % (what, used, window))
            print("RESTLESS %s" % self.restless[-1], flush=True)

    def play_before(self):
        """The play before the row's own: a stream left playing; a play
        that fails, whose failure must be said and its end told; or one
        that waits on its server, during which the engine rests (or fails),
        stopped after a while. Then the engine rests."""
        kind = self.before
        url = "http://127.0.0.1:%d%s" % (self.server_port, BEFORE[kind])
        url += ("&" if "?" in url else "?") + "row=" + self.name + "/before"
        what = "the play of %s before" % kind
        self.judging = False
        self.k.send(frame(PLAY_URL, payload=text_field(url)))
        if kind == "icy":
            self.wait(lambda: self.event_since(0, CONNECTED_URL), "the connection of %s" % what)
            self.wait_sound(1.5, self.capture.drain(), "1.5 s of %s" % what)
        elif kind == "404":
            def said():
                return any(text_of(e[3]) in FAILURES for e in self.events if e[0] == STATUS)
            self.wait(lambda: self.stopped_at is not None and said(), "the end of %s and its failure said"
                      % what, timeout=STOP_BOUND)
            self.rest("after %s failed" % what)
        else:
            # From the engine's answer on (the connection is made): what it
            # does for the play command itself is no waiting.
            self.wait(lambda: self.stopped_at is not None or (self.event_since(0, CONNECTED_URL) and [
                r for r in read_jsonl(self.server_log) if r.get("query", {}).get("row") == self.name + "/before"]),
                "the request of %s and the engine's answer" % what)
            self.rest("waiting on the server of %s" % what)
            self.k.send(frame(STOP))
            self.rest("stopped after %s" % what)
        self.judging = True
        self.events = []
        self.stopped_at = None

    def stop(self, what, then=None):
        """Sends STOP, which ends the play untold (no STOPPED follows), then
        calls then() when given; the engine rests from then on, and the
        sound stops (judged with the sound)."""
        self.mark("stop", None, what)
        self.ending = self.stopped = True
        self.k.send(frame(STOP))
        if then:
            then()
        self.rest("stopped (%s)" % what)

    def play_after(self):
        """The play after the row's own: another format's file, which must
        start at its beginning with its own sound; it is stopped after
        NEXT_SECONDS of sound. The follower, for its judgement."""
        key, local = self.after
        follower = Row(self.name + "/next", key, {"local": local} if local else {}, [], self.work,
                       self.server_port, self.port)
        follower.k, follower.engine, follower.capture, follower.sandbox = (
            self.k, self.engine, self.capture, self.sandbox)
        follower.restless = self.restless
        follower.origin = self.capture.drain()
        follower.marks.append((follower.origin, "start", 0.0, "the start of the next play"))
        follower.start_play()
        answered = follower.events.index(follower.event_since(0, PLAY_RESULT))
        stale = [e for e in follower.events[:answered] if e[0] == POSITION]
        if stale:
            follower.fail_with_sound("the play before, ended, still told a position when the next one began")
        follower.wait(lambda: follower.event_since(0, POSITION, 1), "the next play's first running position")
        follower.wait_sound(NEXT_SECONDS, self.capture.drain(), "%g s of the next play" % NEXT_SECONDS)
        follower.stop("the stop of the next play")
        follower.end_at = self.capture.drain()
        return follower

    def engine_errors(self):
        """The sanitizers' verdicts in the engine's output, for a failure."""
        path = self.sandbox.path("var/BrisvalAudio.out")
        lines = read(path).decode("latin-1").split("\n") if os.path.exists(path) else []
        found = [line.strip() for line in lines if "ERROR:" in line or line.startswith("SUMMARY:")]
        return ": %s (in %s)" % (" / ".join(found), path) if found else " (see %s)" % path

    def moment(self, moment):
        """Waits for the moment of the start that a pause is aimed at."""
        if moment == "answer":
            return  # the connection is made; the body waits at the server
        if moment == "open":
            self.wait(lambda: self.event_since(0, POSITION, 1), "the first running position")
            return
        def prebuffering():
            running = self.event_since(0, POSITION, 1)
            return running and self.event_since(self.events.index(running), POSITION, 4)
        if moment == "prebuffer":
            self.wait(prebuffering, "the held position of the prebuffering")
            return
        if moment == "moved":
            self.wait(lambda: self.ranges_asked() or prebuffering(), "the open to move")
            return
        self.wait_sound(moment, self.marks[-1][0], "%g s of sound since the last action" % moment)

    def pause(self, what, resume=False):
        """Pauses (and resumes at once when asked: both commands reach the
        engine together); once the held position has come, everything
        written before the pause is captured: the mark."""
        index = len(self.events)
        self.k.send(frame(PAUSE) * (2 if resume else 1))
        self.wait(lambda: self.event_since(index, POSITION, 4), "the held position of %s" % what)
        self.poll(0.2)
        self.mark("pause", None, what)

    def resume(self):
        self.k.send(frame(PAUSE))

    def do_pause(self, moment, held):
        what = "the pause at %s" % (moment if isinstance(moment, str) else "%g s" % moment)
        self.moment(moment)
        self.pause(what, resume=not held)
        if held >= REST_SECONDS:
            self.rest("paused (%s)" % what, held)
            self.resume()
        elif held:
            self.poll(held)
            self.resume()

    def do_seek(self, target, after):
        self.wait_sound(after, self.marks[-1][0], "%g s of sound before the seek to %d s" % (after, target))
        self.mark("seek", float(target), "the seek to %d s" % target)
        self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))

    def do_seeks(self, targets, after, gap):
        self.wait_sound(after, self.marks[-1][0], "%g s of sound before the seeks to %r s" % (after, targets))
        self.earlier[len(self.marks)] = targets[:-1]
        self.mark("seek", float(targets[-1]), "the seeks to %s s, %g s apart (the last wins)"
                  % (", ".join("%d" % t for t in targets), gap))
        for i, target in enumerate(targets):
            if i:
                time.sleep(gap)  # the schedule's own timing
            self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))

    def do_seek_pause(self, target, after):
        self.do_seek(target, after)
        self.poll(0.1)
        self.pause("the pause 0.1 s after the seek to %d s" % target)
        self.poll(2.5)
        self.resume()

    def do_refused(self):
        def ended():
            return self.event_since(0, STOPPED) or self.event_since(0, PLAY_RESULT, 2)
        self.wait(ended, "the play's end", timeout=BOUND)
        self.poll(0.5)
        statuses = [text_of(e[3]) for e in self.events if e[0] == STATUS]
        if not any(s in FAILURES for s in statuses):
            self.fail_with_sound("the play ended without a failure text: statuses %r" % statuses)
        stops = [e for e in self.events if e[0] == STOPPED]
        if len(stops) > 1:
            self.fail_with_sound("STOPPED %d times" % len(stops))

    def do_then_play(self, key):
        # The hostile play may fail, or play what it got, and end; the
        # new play goes out once it ended, or after HOSTILE_SECONDS anyway.
        end = time.monotonic() + HOSTILE_SECONDS
        while time.monotonic() < end and not (self.event_since(0, STOPPED) or
                                              self.event_since(0, PLAY_RESULT, 2)):
            self.poll(0.1)
        index = len(self.events)
        url = self.url_of(FORMATS[key].file, {"row": self.name + "/then"})
        self.k.send(frame(PLAY_URL, payload=text_field(url)))
        self.wait(lambda: self.event_since(index, CONNECTED_URL),
                  "an answer to the play of %s after the hostile one" % url)

    def do_past_end(self, after):
        target = int(self.reference.seconds) + 3
        self.wait_sound(after, self.marks[-1][0], "%g s of sound before the seek past the end" % after)
        self.mark("end", None, "the seek to %d s, past the end" % target)
        self.ending = True
        self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))
        self.wait(lambda: self.stopped_at is not None, "STOPPED after the seek past the end",
                  timeout=self.reference.seconds + BOUND)

    def do_stop_seek(self, target, after, gap):
        self.wait_sound(after, self.marks[-1][0], "%g s of sound before the seek to %d s" % (after, target))
        self.mark("seek", float(target), "the seek to %d s" % target)
        self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))
        time.sleep(gap)  # the schedule's own timing
        self.stop("the stop %g s after the seek to %d s" % (gap, target))

    def hold_lookups(self):
        """Puts a stand-in before the look-up helper: a look-up asked for
        while var/lookup-hold exists takes that file, makes var/lookup-held
        and waits for a line on the pipe var/lookup-go before it goes on."""
        helper = self.sandbox.path("root/bin/BrisvalDNS")
        os.rename(helper, helper + ".real")
        with open(helper, "w") as f:
            f.write('#!/bin/sh\nvar="$BRISVAL_ROOT/var"\n'
                    'if rm "$var/lookup-hold" 2>/dev/null; then\n'
                    '    : > "$var/lookup-held"\n'
                    '    read -r line < "$var/lookup-go"\n'
                    'fi\n'
                    'exec ./BrisvalDNS.real "$@"\n')
        os.chmod(helper, 0o755)
        os.mkfifo(self.sandbox.path("var/lookup-go"))

    def let_lookup_go(self):
        """Lets the held look-up go on: a line on its pipe, once it reads it
        (it opens the pipe right after it made var/lookup-held)."""
        go = []

        def opened():
            try:
                go.append(os.open(self.sandbox.path("var/lookup-go"), os.O_WRONLY | os.O_NONBLOCK))
            except OSError:  # no reader yet
                return False
            return True
        self.wait(opened, "the held look-up to read its pipe")
        os.write(go[0], b"\n")
        os.close(go[0])

    def do_stop_lookup(self, target, after):
        self.wait_sound(after, self.marks[-1][0], "%g s of sound before the seek to %d s" % (after, target))
        open(self.sandbox.path("var/lookup-hold"), "w").close()
        self.mark("seek", float(target), "the seek to %d s" % target)
        self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))
        held = self.sandbox.path("var/lookup-held")
        self.wait(lambda: os.path.exists(held), "the look-up of the seek's connection")
        told = len(self.events)
        self.stop("the stop while the seek's connection is looked up", then=self.let_lookup_go)
        late = [e for e in self.events[told:] if e[0] == POSITION]
        if late:
            self.fail_with_sound("%d position(s) of the play told after its STOP" % len(late))

    def do_fails(self, reach):
        self.wait(lambda: self.stopped_at is not None, "STOPPED after the failure",
                  timeout=self.reference.seconds + BOUND)
        self.poll(1)
        after = self.capture.drain() - self.stopped_at
        events = self.events[:self.events.index(self.event_since(0, STOPPED))]
        statuses = [text_of(e[3]) for e in events if e[0] == STATUS]
        if not statuses or statuses[-1] not in FAILURES:
            self.fail_with_sound("STOPPED without a failure text just before it: statuses %r" % statuses)
        stops = [e for e in self.events if e[0] == STOPPED]
        if len(stops) > 1:
            self.fail_with_sound("STOPPED %d times" % len(stops))
        # The device's queue (0.2 s) may still be written out.
        if after > 0.5 * BYTES_PER_SECOND:
            self.fail_with_sound("%.2f s of sound after STOPPED" % (after / BYTES_PER_SECOND))
        if reach is not None:
            tones = [p for p in self.pieces(self.origin, self.stopped_at) if p.kind == "tone"]
            want = reach * self.reference.seconds - END_SLACK
            if not tones or tones[-1].end < want:
                self.fail_with_sound("STOPPED when the sound had reached %s, not %.2f s"
                                     % ("%.2f s" % tones[-1].end if tones else "nothing", want))

    def do_seek_early(self, targets):
        self.earlier[0] = targets[:-1]
        self.marks[0] = (self.marks[0][0], "seek", float(targets[-1]),
                         "the seeks to %s s before the decoder opened (the last wins)"
                         % ", ".join("%d" % t for t in targets))
        for target in targets:
            self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))

    def do_pause_seek(self, target, after):
        what = "the pause before the seek to %d s" % target
        self.wait_sound(after, self.marks[-1][0], "%g s of sound before %s" % (after, what))
        self.pause(what)
        self.marks[-1] = self.marks[-1][:1] + ("jump", float(target), "the seek to %d s while paused" % target)
        self.k.send(frame(SEEK, payload=bytes([0, target // 60, target % 60])))
        self.poll(0.5)
        self.resume()

    # -- checks

    def check_events(self):
        def check(condition, message):
            if not condition:
                fail("%s\n  events: %s" % (message, self.told()))

        statuses = [text_of(e[3]) for e in self.events if e[0] == STATUS]
        # A play that failed may have failed before its decoder opened.
        check(self.failure or any(s.startswith(self.fmt.family + " stereo ") for s in statuses),
              "no codec text %r... among the statuses %r" % (self.fmt.family + " stereo", statuses))
        wrong = [s for s in statuses if re.match(r"(MP3|AAC|MP4|WAV|WMA|RM) ", s)
                 and not s.startswith(self.fmt.family + " stereo ")]
        check(not wrong, "codec texts of another format: %r" % wrong)
        durations = sorted({d for _, _, d, _ in self.positions if d})
        expected = int(self.reference.seconds)
        # A server that lies about the length may make any duration
        # plausible; one that tells none, or a play that failed, may leave it
        # untold.
        untold = self.failure or self.lengthless
        check("len" in self.query or ((durations or untold) and all(abs(d - expected) <= 1 for d in durations)),
              "durations reported %r, the sound lasts %.1f s" % (durations, self.reference.seconds))
        marks = self.judged_marks()
        for i, (_, kind, target, what) in enumerate(marks):
            if self.failure and i + 1 == len(marks):
                break  # the failure came after this action: it may have had no effect
            if kind in ("seek", "jump") and i + 1 < len(self.marks) and self.marks[i + 1][1] == "stop":
                pass  # stopped before it could be told
            elif kind in ("seek", "jump"):
                # Up to the next change of place: a pause may come first.
                moves = [j for j in range(i + 1, len(marks)) if marks[j][1] in ("seek", "jump")]
                until = moves[0] if moves else len(marks)
                reported = [p for m, p, _, _ in self.positions if i + 1 <= m <= until]
                check(any(abs(p - target) <= 1 for p in reported),
                      "after %s the positions reported were %r" % (what, reported))
            if kind in ("pause", "jump"):
                held = [p for m, p, _, b in self.positions if m == i and b == 4]
                self.held[i] = held[-1] if held else None

    def judged_marks(self):
        """The marks whose stretches are judged: those before a failure was
        said, and none from a command that ends the play on ("stop" and
        "end": where the sound goes after them is not asked)."""
        marks = []
        for mark in self.marks:
            if mark[1] in ("stop", "end") or (self.failure and mark[0] > self.failure[1]):
                break
            marks.append(mark)
        return marks

    def check_sound(self):
        """Each stretch between two marks against what the mark before it
        asked for; after the last one judged, the sound up to the end of
        the play (a stop ends it where the stop came)."""
        tol = self.fmt.seam
        end = played = self.end_at if self.end_at is not None else self.capture.drain()
        marks = self.judged_marks()
        ender = self.marks[len(marks)] if len(marks) < len(self.marks) else None
        if ender and ender[1] in ("stop", "end"):
            end = ender[0]
        # A play that failed, or was ended by a command: what came of its
        # last stretch judged may end anywhere (when it failed, hold no
        # sound at all), but what came must be right.
        cut_short = bool(self.failure) or len(marks) < len(self.marks)
        everything = self.pieces(self.origin, end)
        described_sound = describe(everything)

        def bad(message):
            fail("%s\n  sound written (file seconds): %s" % (message, described_sound))

        if ender and ender[1] == "stop":
            # What the device still held may play; nothing after it.
            late = [p for p in self.pieces(ender[0] + int(STOP_SECONDS * BYTES_PER_SECOND), played)
                    if p.kind == "tone"]
            if late:
                bad("the sound went on after %s: %s" % (ender[3], describe(late)))

        last = None  # the last clean block so far
        # A seek whose stretch ended (a pause came) before any clean sound:
        # its target, where the sound goes on.
        pending = None
        for i, (start, kind, target, what) in enumerate(marks):
            stop = marks[i + 1][0] if i + 1 < len(marks) else end
            last_of_failed = self.failure and i + 1 == len(marks)
            # A stretch shorter than the device's queue and a little more:
            # the next command came before the sound could show this one's.
            short = (i + 1 < len(marks) or cut_short) and stop - start < 0.5 * BYTES_PER_SECOND
            # Blocks from the mark on: a block across the mark would put the
            # first sound after it (the new place, when the old sound stops
            # right there) into the stretch before it.
            pieces = self.pieces(start, stop)
            if i == 0:
                # Silence first: the device opened before the sound came.
                while pieces and pieces[0].kind == "silent":
                    pieces.pop(0)
            if kind == "seek":
                # The sound may go on a little before the seek takes it.
                went_on = 0
                while pieces and pieces[0].kind == "tone" and last and follows(pieces[0], last):
                    last = pieces.pop(0)
                    went_on += 1
                if not pieces and went_on and not short and not last_of_failed:
                    bad("%s changed nothing: the sound went on to %.2f s" % (what, last.end))
                # A seek just before it may have come through first: its
                # sound may play for a moment, never longer. (One too near
                # this one's target cannot be told from it.)
                earlier = [t for t in self.earlier.get(i, ())
                           if abs(t - target) > EARLIER_SECONDS + 2 * tol]
                flash = [p for p in pieces[:int(EARLIER_SECONDS / BLOCK_SECONDS)]
                         if p.kind == "tone" and any(t - tol <= p.start <= t + EARLIER_SECONDS + tol
                                                     for t in earlier)]
                while pieces and flash and pieces[0] is not flash[-1]:
                    pieces.pop(0)
                if flash:
                    pieces.pop(0)
            seam = 0
            while pieces and pieces[0].kind != "tone":
                seam += 1
                pieces.pop(0)
            if not pieces:
                if last_of_failed:
                    continue
                if ((i + 1 < len(marks) or cut_short) and kind in ("start", "pause")
                        and seam <= self.fmt.seam_blocks):
                    continue  # paused (or stopped) before any clean sound
                if short and kind in ("seek", "jump") and seam <= self.fmt.seam_blocks:
                    pending = target
                    continue
                bad("after %s no clean sound came (%d blocks of silence or noise)" % (what, seam))
            first = pieces[0]
            # The first clean block after a seam may still carry it (the
            # effects' filters and a codec's overlap start from the sound
            # before): when the sound goes on evenly only from the next
            # block, that first one counts as part of the seam.
            if (seam and len(pieces) > 2 and not follows(pieces[1], first)
                    and all(p.kind == "tone" for p in pieces[1:3]) and follows(pieces[2], pieces[1])):
                seam += 1
                pieces.pop(0)
                first = pieces[0]
            if seam > self.fmt.seam_blocks:
                bad("after %s %d blocks of silence or noise (%.2f s) came before the sound (at %.2f s)"
                    % (what, seam, seam * BLOCK_SECONDS, first.start))
            held = self.held.get(i)
            reached = pending if pending is not None else last.end if last is not None else None
            if reached is not None and held is not None and not reached - 1.3 <= held <= reached + 0.3:
                # The position is whole seconds of what was decoded.
                bad("the pause of %s held the position at %d s, the sound at %.2f s"
                    % (what, held, reached))
            if kind == "pause" and pending is not None:
                # Paused right after a seek: the sound goes on at its target.
                want_low, want_high = pending - tol, pending + tol + REPEAT
                said = "at the target %.2f s of the seek before the pause" % pending
            elif kind == "pause" and last is not None:
                # Where the sound would be had it gone on as written.
                went = last.start + first.at - last.at
                want_low, want_high = went - REPEAT, went + tol
                said = "where the pause stopped it, %.2f s" % went
            else:
                want = target if kind in ("seek", "jump") else 0.0
                want_low, want_high, said = want - tol, want + tol, "at %.2f s" % want
            if not want_low <= first.start <= want_high:
                bad("after %s the sound went on at %.2f s, not %s" % (what, first.start, said))
            last = first
            pending = None
            seam = 0
            for p in pieces[1:]:
                if p.kind != "tone":
                    seam += 1
                    continue
                if not follows(p, last) or seam:
                    bad("the sound jumps from %.2f s to %.2f s (%d blocks of silence or noise between) "
                        "%.2f s after %s" % (last.end, p.start, seam, p.at - first.at, what))
                last = p
            if i + 1 == len(marks) and not cut_short:
                if seam > self.fmt.seam_blocks:
                    bad("%d blocks of silence or noise at the end" % seam)
                if last.end < self.reference.seconds - END_SLACK:
                    bad("STOPPED when the sound had reached %.2f s of %.2f s"
                        % (last.end, self.reference.seconds))


def run_row(row_tuple, work, server_port, port):
    """Runs one row (name, format key, server query, script) in a sandbox
    of its own."""
    name = row_tuple[0]
    row = Row(*row_tuple, work, server_port, port)
    sandbox = Sandbox("brisval-httpfile-", ["BrisvalAudio"], template=os.path.join(work, "sandbox"))
    row.run(sandbox)
    sandbox.remove()
    print("PASS", name)


# ---------------------------------------------------------------- fixtures


def make_fixtures(work):
    """The files and their reference decodes, made side by side; their
    facts go to fixtures.json for the rows."""
    sources = {}
    for seconds in sorted({fmt.seconds for fmt in FORMATS.values()}):
        sources[seconds] = os.path.join(work, "source-%d.wav" % seconds)
        ffmpeg("-f", "lavfi", "-i", "aevalsrc=%s:s=%d:c=stereo:d=%d" % (CHIRP, RATE, seconds),
               "-c:a", "pcm_s16le", sources[seconds])
    # A cover as big as a photograph: noise does not compress.
    pixels = os.path.join(work, "cover.rgb")
    with open(pixels, "wb") as f:
        f.write(random.Random(60).randbytes(900 * 900 * 3))
    cover = os.path.join(work, "cover.png")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "900x900", "-i", pixels, cover)
    files = os.path.join(work, "files")
    os.makedirs(files)
    quiet = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
    jobs = []
    for key, fmt in FORMATS.items():
        args = [a.format(cover=cover) for a in fmt.encode]
        jobs.append(subprocess.Popen(quiet + ["-i", sources[fmt.seconds]] + args +
                                     [os.path.join(files, fmt.file)]))
    for job in jobs:
        check(job.wait() == 0, "ffmpeg could not make a fixture")
    jobs = []
    for key, fmt in FORMATS.items():
        jobs.append(subprocess.Popen(quiet + ["-i", os.path.join(files, fmt.file), "-map", "0:a",
                                              "-f", "s16le", "-ac", "2", "-ar", str(RATE),
                                              os.path.join(work, key + ".raw")]))
    for job in jobs:
        check(job.wait() == 0, "ffmpeg could not decode a fixture")
    facts = {}
    for key, fmt in FORMATS.items():
        data = read(os.path.join(files, fmt.file))
        offset = audio_offset(data)
        facts[key] = {"size": len(data), "audio_offset": offset,
                      "audio_rate": (len(data) - offset) / fmt.seconds,
                      "header_end": header_end(data),
                      "reference": Reference.build(os.path.join(work, key + ".raw"), fmt.seconds)}
    check(facts["mp3-cover"]["audio_offset"] > 2000000 and facts["m4a-first"]["audio_offset"] > 2000000,
          "the covers are not before the sound: %r" % {k: v["audio_offset"] for k, v in facts.items()})
    check(all(facts[k]["header_end"] > 40 for k in HEADERED),
          "no header before the sound: %r" % {k: facts[k]["header_end"] for k in HEADERED})
    # An ID3 tag that claims 268 MB (the most its size field holds) before
    # the MP3's frames: the whole file lies inside it.
    mp3 = read(os.path.join(files, FORMATS["mp3"].file))
    with open(os.path.join(files, "liar.mp3"), "wb") as f:
        f.write(b"ID3\x03\x00\x00\x7f\x7f\x7f\x7f" + mp3[audio_offset(mp3):])
    # A minute of silence, the stream a play may follow (BEFORE): what of
    # it is still heard when the play starts is silence, passed over.
    ffmpeg("-f", "lavfi", "-i", "anullsrc=r=%d:cl=stereo" % RATE, "-t", "60", "-c:a", "libmp3lame",
           "-b:a", "128k", os.path.join(files, "quiet.mp3"))
    with open(os.path.join(work, "fixtures.json"), "w") as f:
        json.dump(facts, f)
    return files


def audio_offset(data):
    """Where the sound begins: after an ID3v2 tag, or at an MP4's samples
    when its index comes first; 0 otherwise."""
    if data[:3] == b"ID3":
        size = 0
        for byte in data[6:10]:
            size = size << 7 | byte
        return 10 + size
    if data[4:8] == b"ftyp":
        pos = 0
        while pos + 8 <= len(data):
            size, kind = struct.unpack_from(">I4s", data, pos)
            if kind == b"mdat":
                return pos if data.find(b"moov") < pos else 0
            pos += size
    return 0


def header_end(data):
    """Where the sound begins after a header of the format's own: a WAV's
    data chunk, an ASF file's data packets; else as audio_offset."""
    if data[:4] == b"RIFF" and data[8:12] == b"WAVE":
        return data.find(b"data", 12) + 8
    if data[:4] == bytes.fromhex("3026b275"):
        return struct.unpack_from("<Q", data, 16)[0] + 50
    return audio_offset(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("only", nargs="?", default="", help="a regular expression of row names")
    add_row_options(parser)
    args = parser.parse_args()
    if args.row:
        found = [r for r in rows() if r[0] == args.row]
        check(found, "no row %r" % args.row)
        run_row(found[0], args.work, args.server, args.port)
        return
    table = [r for r in rows() if re.search(args.only, r[0])]
    check(table, "no row matches %r" % args.only)
    failed = run_table(table, __file__, args.jobs)
    sys.exit(1 if failed else 0)


def add_row_options(parser):
    """The options of a row run alone, as run_rows starts it, and the
    number of rows at once."""
    parser.add_argument("--row")
    parser.add_argument("--work")
    parser.add_argument("--server", type=int)
    parser.add_argument("--port", type=int)
    # Rows mostly wait for the sound to play: more of them than cores.
    parser.add_argument("--jobs", type=int, default=min(24, max(12, 3 * len(os.sched_getaffinity(0)))))


def run_table(table, script, jobs):
    """Lays out the work folder (the sandbox template, the fixtures, the
    stream server), runs the table's rows, each by "script --row NAME",
    and prints the results; the names of the rows that failed (exits 77
    without ffmpeg)."""
    if shutil.which("ffmpeg") is None:
        print("ffmpeg is not installed: skipped")
        sys.exit(77)

    # A stop asked for from outside still ends every row's engine.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="brisval-httpfile-work-")
    # The rows' sandboxes are copies of this one, without the flash
    # partitions the engine never opens.
    template = os.path.join(work, "sandbox")
    make_sandbox(SOURCE, BUILD, template)
    for name in os.listdir(os.path.join(template, "dev")):
        if name.startswith("mtd"):
            os.remove(os.path.join(template, "dev", name))
    files = make_fixtures(work)
    port_file = os.path.join(work, "server.port")
    server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests/peers/radio_stream_server.py"),
                               "--root", files, "--log", os.path.join(work, "server.log"),
                               "--port-file", port_file], stdout=subprocess.DEVNULL)
    try:
        wait_until(lambda: os.path.exists(port_file), "the stream server's port", timeout=60)
        server_port = int(read(port_file).strip())
        results = run_rows(table, script, work, server_port, jobs)
    finally:
        server.terminate()
        server.wait()
    failed = [name for name, code, _, _ in results if code != 0]
    for name, code, output, _ in results:
        if code != 0:
            print("---- %s (exit %d)\n%s" % (name, code, output.rstrip()))
    print("%d rows, %d failed, in %.0f s" % (len(results), len(failed), time.monotonic() - started))
    for name, code, output, seconds in results:
        lines = output.strip().split("\n")
        summary = "PASS" if code == 0 else next((x for x in lines if x.startswith("FAIL")), lines[0])
        print("  %-26s %3.0f s  %s" % (name, seconds, summary[:200]))
    if failed:
        print("work folder kept at", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
        print("PASS")
    return failed


# A row that has not ended by then has hung: it and its engine are ended.
ROW_SECONDS = 300


def run_rows(table, script, work, server_port, jobs):
    """Runs the rows, at most jobs at once, each in a process of its own
    (script --row NAME) with its engine in a process group of their own;
    (name, exit code, output, seconds) of each, in the table's order."""
    waiting = list(enumerate(table))
    running = {}
    results = [None] * len(table)
    try:
        while waiting or running:
            while waiting and len(running) < jobs:
                index, (name, _, _, _) = waiting.pop(0)
                out = tempfile.TemporaryFile()
                proc = subprocess.Popen([sys.executable, os.path.abspath(script), "--row", name,
                                         "--work", work, "--server", str(server_port),
                                         "--port", str(FIRST_PORT + index)],
                                        stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
                running[proc] = (index, name, out, time.monotonic())
            time.sleep(0.2)
            for proc in list(running):
                index, name, out, begun = running[proc]
                late = time.monotonic() - begun > ROW_SECONDS
                if proc.poll() is None and not late:
                    continue
                if proc.poll() is None:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
                    out.write(b"FAIL: the row did not end within %d s\n" % ROW_SECONDS)
                del running[proc]
                out.seek(0)
                results[index] = (name, proc.returncode, out.read().decode("latin-1"),
                                  time.monotonic() - begun)
                out.close()
    finally:
        for proc in running:
            os.killpg(proc.pid, signal.SIGKILL)
    return results


if __name__ == "__main__":
    main()
