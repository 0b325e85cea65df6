#!/usr/bin/env python3
"""Runs the appliance in a laid-out sandbox (./run.sh calls it inside a private
network namespace, after building and laying out the sandbox).

Starts the stand-in peers outside the system (power service, USB event
service, radio service and its stream server, update server) and the
programs found in ROOT/root/bin, each with its working directory at ROOT/root/bin,
BRISVAL_ROOT=ROOT and its output in ROOT/var/<program>.log. A program that is
not built is left out and a stand-in answers its link, so the controller
still comes up.

Interactive (a terminal): the LCD is drawn with half blocks and redrawn on
every new frame; keys go to the keypad:
    arrows  joystick      Enter  select      1-8  presets
    h  Home   f  Fav   +  volume up   -  volume down   q  quit
    l  the next key is a long press (held until the keypad counts it long)

Scripted (--keys): waits for the first screen, then presses the keys with
--pause seconds after each and, with --png DIR, writes DIR/00-start.png and a
PNG after each key. Key names: 1-8, up, down, left, right, enter (or select),
home (or h), fav (or f), + (or vol+), - (or vol-), long:NAME for a long
press of the key NAME (long:2 stores preset 2, long:right seeks), wait:SECONDS
for a pause without a key, and snap for a picture without a key. Keys do
not wait for screens: a pop-up takes a key and a busy device drops keys, so
a step that may take longer than --pause needs a wait:SECONDS after it.

--usb-key SECONDS plugs the USB key (ROOT/mnt/usb) in that long after the
start (the stand-in USB service sends its event, and again to the controller
of each restart); without it no key is in.

When minidlna is installed it serves ROOT/srv/media as the media server
"Sandbox Media" on the UPnP program's network (a veth pair in the run's
namespace), so the media-server entry of the source menu lists it.

The PCM written to the sound device (ROOT/dev/sound/dsp, a FIFO) goes to
ROOT/var/sound.wav (a new numbered file when the sample format changes) and to
the PC's sound card through aplay when both are there. Quitting stops every
process started here by its process id and leaves the sandbox as it is; how
each one ended is in ROOT/var/run-summary.txt. Standard library only.
"""
import argparse
import array
import errno
import glob
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools", "lcdview"))
import lcdview  # noqa: E402  (shared with the LCD viewer, not copied)

KERNEL = "BrisvalKernel"
# The programs the controller links to, with their link port and, for a
# missing program, the record size of the stand-in that answers in its place.
SERVERS = [("BrisvalShow", 2000, 0), ("BrisvalAudio", 2001, 0), ("BrisvalCache", 2004, 0),
           ("BrisvalUPnP", 2005, 0), ("BrisvalUpdate", 2010, 6)]
SERVICE_PORT, STREAM_PORT, UPDATE_PORT = 8080, 8090, 8085
FOREVER = "1000000000"
# How long the first screen waits for the cache to set the clock from the
# service, however busy the machine (then it counts as set).
CLOCK_WAIT = 120.0
# What a run leaves in var/ for a person to look at (not the clock offset or
# the lock, which are the sandbox's state).
PREVIOUS_RUN_FILES = ("*.wav", "*.log", "*.jsonl", "*.out", "run-summary.txt")  # the stand-ins end on their own after --seconds

KEY_HOME, KEY_FAV, KEY_UP, KEY_DOWN, KEY_RIGHT, KEY_LEFT, KEY_SELECT, KEY_VOLUME = 9, 10, 11, 12, 13, 14, 15, 19
# The keypad driver counts how long a key is held and hands over one event:
# a short press (kind 1), or a long press (kind 2) once the key was held long
# enough. The volume key has a kind per direction instead.
KIND_PRESS, KIND_LONG, KIND_VOLUME_UP, KIND_VOLUME_DOWN = 1, 2, 32, 64
KEY_NAMES = {"up": (KEY_UP, KIND_PRESS), "down": (KEY_DOWN, KIND_PRESS),
             "left": (KEY_LEFT, KIND_PRESS), "right": (KEY_RIGHT, KIND_PRESS),
             "enter": (KEY_SELECT, KIND_PRESS), "select": (KEY_SELECT, KIND_PRESS),
             "home": (KEY_HOME, KIND_PRESS), "h": (KEY_HOME, KIND_PRESS),
             "fav": (KEY_FAV, KIND_PRESS), "f": (KEY_FAV, KIND_PRESS),
             "+": (KEY_VOLUME, KIND_VOLUME_UP), "vol+": (KEY_VOLUME, KIND_VOLUME_UP),
             "-": (KEY_VOLUME, KIND_VOLUME_DOWN), "vol-": (KEY_VOLUME, KIND_VOLUME_DOWN)}
KEY_NAMES.update({str(n): (n, KIND_PRESS) for n in range(1, 9)})
LONG = "long"
# Terminal input: escape sequences of the arrows, then single characters.
TERMINAL_KEYS = {b"\x1b[A": "up", b"\x1b[B": "down", b"\x1b[C": "right", b"\x1b[D": "left",
                 b"\x1bOA": "up", b"\x1bOB": "down", b"\x1bOC": "right", b"\x1bOD": "left",
                 b"\r": "enter", b"\n": "enter", b"h": "home", b"H": "home", b"f": "fav",
                 b"F": "fav", b"+": "+", b"=": "+", b"-": "-", b"_": "-", b"l": LONG, b"L": LONG}
TERMINAL_KEYS.update({str(n).encode(): str(n) for n in range(1, 9)})
# The terminal the LCD needs: 128 dots and a border wide; 32 lines, borders,
# the help and the status lines tall.
WIDE, TALL = 130, 40
HELP = "arrows joystick  Enter select  1-8 presets  h Home  f Fav  + - volume  l long press  q quit"


def key_event(name):
    """(code, kind) of a key name; "long:NAME" holds NAME until it counts as
    long (the volume key has no long press: its kinds are its directions)."""
    if name.startswith(LONG + ":"):
        code, kind = KEY_NAMES[name[len(LONG) + 1:]]
        return code, KIND_LONG if kind == KIND_PRESS else kind
    return KEY_NAMES[name]


def key_word(code, kind):
    """One keypad event as the driver hands it over: code low, kind high, little-endian."""
    return struct.pack("<I", (kind << 16) | code)


def parse_script(text):
    """The --keys text as (key name, seconds to wait) steps: a key, a pause
    (wait:SECONDS) or a picture without a key (snap). Anything else is an
    error that names the bad word."""
    steps = []
    for token in text.replace(",", " ").split():
        lower = token.lower()
        if lower.startswith("wait:"):
            try:
                seconds = float(lower[5:])
            except ValueError:
                seconds = -1.0
            if not 0.0 <= seconds <= 3600.0:
                raise SystemExit("appliance: '%s' in --keys: wait takes seconds from 0 to 3600, "
                                 "as in wait:65" % token)
            steps.append((None, seconds))
        elif lower.startswith(LONG + ":") and lower[len(LONG) + 1:] in KEY_NAMES and \
                KEY_NAMES[lower[len(LONG) + 1:]][1] == KIND_PRESS:
            steps.append((lower, None))
        elif lower == "snap" or lower in KEY_NAMES:
            steps.append((lower, None))
        else:
            raise SystemExit("appliance: unknown key '%s' in --keys (key names: 1-8, up, down, left, "
                             "right, enter, home, fav, +, -, long:KEY, snap, wait:SECONDS)" % token)
    return steps


def pause_seconds(text):
    """--pause: seconds from 0 to 60."""
    try:
        seconds = float(text)
    except ValueError:
        seconds = -1.0
    if not 0.0 <= seconds <= 60.0:
        raise argparse.ArgumentTypeError("'%s' is not a number of seconds from 0 to 60" % text)
    return seconds


def listening_ports():
    ports = set()
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[3] == "0A":
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


class Process:
    def __init__(self, name, popen, log):
        self.name, self.popen, self.log = name, popen, log


def codec_gain(level, amp_on):
    """The factor the device's sound path applies to the samples: the OSS
    mixer's master level (0-100) becomes the codec's master attenuation in
    31 steps of 1.5 dB, as the codec's mixer driver maps it, and the
    amplifier line off is silence (the lowest volume level and a muted live
    stream switch it off)."""
    if not amp_on:
        return 0.0
    level = max(0, min(100, level))
    steps = (100 - level) * 31 // 100
    return 10.0 ** (-1.5 * steps / 20.0)


def scale_pcm(data, gain):
    """16-bit little-endian samples times gain, rounded and held to 16 bits."""
    if gain >= 1.0:
        return data
    if gain <= 0.0:
        return bytes(len(data))
    samples = array.array("h")
    samples.frombytes(data)
    if sys.byteorder != "little":
        samples.byteswap()
    scaled = array.array("h", [max(-32768, min(32767, int(round(v * gain)))) for v in samples])
    if sys.byteorder != "little":
        scaled.byteswap()
    return scaled.tobytes()


class WavFile:
    """A 16-bit PCM WAV file whose header is kept valid while it grows: the
    sizes are rewritten every few seconds and at the end, so that a player
    can read what a run has written so far."""

    PATCH_SECONDS = 2.0

    def __init__(self, path, rate, channels):
        self.f = open(path, "wb")
        self.rate, self.channels, self.data_bytes = rate, channels, 0
        self.patched = time.monotonic()
        self.f.write(self.header())

    def header(self):
        block = 2 * self.channels
        return (b"RIFF" + struct.pack("<I", 36 + self.data_bytes) + b"WAVEfmt " +
                struct.pack("<IHHIIHH", 16, 1, self.channels, self.rate, self.rate * block, block, 16) +
                b"data" + struct.pack("<I", self.data_bytes))

    def write(self, data):
        self.f.write(data)
        self.data_bytes += len(data)
        if time.monotonic() - self.patched >= self.PATCH_SECONDS:
            self.patch()

    def patch(self):
        self.f.seek(0)
        self.f.write(self.header())
        self.f.seek(0, os.SEEK_END)
        self.f.flush()
        self.patched = time.monotonic()

    def close(self):
        self.patch()
        self.f.close()


class Sound(threading.Thread):
    """Drains the sound device's FIFO into WAV files (and aplay), at the
    level the device would play them: the sandbox's mixer and amplifier-line
    stand-ins are read as the samples arrive (the engine's device is paced to
    real time, so they arrive as they would be heard). Each change of level
    is logged to ROOT/var/sound-levels.log as "SECONDS FRAME LEVEL AMP GAIN",
    the seconds and the sample frame counted in the current WAV file.

    Threading: its own thread; the main thread reads `seconds` and `files`
    and calls stop() once the programs have ended."""

    def __init__(self, root):
        super().__init__(daemon=True)
        self.root = root
        self.fifo = os.path.join(root, "dev", "sound", "dsp")
        self.log = os.path.join(root, "var", "sound.log")
        self.mixer = os.path.join(root, "dev", "sound", "mixer")
        self.amp_line = os.path.join(root, "proc", "sys", "brisval", "ucb1400", "gpio0")
        self.levels_path = os.path.join(root, "var", "sound-levels.log")
        self.files, self.seconds = [], 0.0
        self.log_size, self.log_format = None, (44100, 2)
        self.wav, self.format, self.player = None, None, None
        self.file_seconds, self.file_frames, self.shown_gain = 0.0, 0, None
        self.partial = b""
        self.stopping = threading.Event()
        self.card = shutil.which("aplay") and glob.glob("/dev/snd/pcmC*D*p")
        self.levels = open(self.levels_path, "w")
        if os.path.lexists(self.fifo) and not _is_fifo(self.fifo):
            os.unlink(self.fifo)
        if not os.path.exists(self.fifo):
            os.mkfifo(self.fifo)
        # Read-write: the engine's open never waits for a reader and this end
        # never sees an end of file between two openings.
        self.fd = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)

    def device_format(self):
        """(rate, channels) of the latest set-up in the request log."""
        try:
            size = os.path.getsize(self.log)
        except OSError:
            size = -1
        if size == self.log_size:
            return self.log_format
        rate, channels = 44100, 2
        try:
            with open(self.log, errors="replace") as f:
                for line in f:
                    words = line.split()
                    if len(words) == 3 and words[0] == "SNDCTL_DSP_SPEED":
                        rate = int(words[2])
                    elif len(words) == 2 and words[0] == "SNDCTL_DSP_CHANNELS":
                        channels = int(words[1])
        except (OSError, ValueError):
            pass
        self.log_size, self.log_format = size, (rate, channels)
        return rate, channels

    def device_level(self):
        """(mixer level, amplifier line on) as the stand-ins hold them now."""
        def read(path, default):
            try:
                with open(path) as f:
                    return int(f.read().split()[0], 16 if path == self.amp_line else 10)
            except (OSError, ValueError, IndexError):
                return default
        return read(self.mixer, 100), read(self.amp_line, 1) != 0

    def take(self, data):
        fmt = self.device_format()
        if fmt != self.format:
            self.close_outputs()
            self.format = fmt
            n = len(self.files) + 1
            path = os.path.join(self.root, "var", "sound.wav" if n == 1 else "sound-%d.wav" % n)
            self.wav = WavFile(path, fmt[0], fmt[1])
            self.files.append(path)
            self.file_seconds, self.file_frames, self.shown_gain = 0.0, 0, None
            self.partial = b""
            self.levels.write("# %s\n" % os.path.basename(path))
            if self.card:
                try:
                    self.player = subprocess.Popen(
                        ["aplay", "-q", "-t", "raw", "-f", "S16_LE", "-r", str(fmt[0]), "-c", str(fmt[1])],
                        stdin=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True)
                except OSError:
                    self.player = None
        # Whole sample frames only: a read of the FIFO may end inside one.
        data = self.partial + data
        whole = len(data) - len(data) % (2 * fmt[1])
        data, self.partial = data[:whole], data[whole:]
        if not data:
            return
        level, amp_on = self.device_level()
        gain = codec_gain(level, amp_on)
        if gain != self.shown_gain:
            self.shown_gain = gain
            self.levels.write("%.3f %d %d %d %.4f\n" % (self.file_seconds, self.file_frames, level,
                                                        int(amp_on), gain))
            self.levels.flush()
        data = scale_pcm(data, gain)
        self.wav.write(data)
        seconds = len(data) / (2.0 * fmt[1] * fmt[0])
        self.seconds += seconds
        self.file_seconds += seconds
        self.file_frames += len(data) // (2 * fmt[1])
        if self.player:
            try:
                self.player.stdin.write(data)
            except OSError:
                self.player = None

    def close_outputs(self):
        if self.wav:
            self.wav.close()
            self.wav = None
        if self.player:
            try:
                self.player.stdin.close()
            except OSError:
                pass
            self.player.terminate()
            self.player.wait()
            self.player = None

    def run(self):
        while not self.stopping.is_set():
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                self.drain()
        self.drain()
        self.close_outputs()
        self.levels.close()
        os.close(self.fd)

    def drain(self):
        while True:
            try:
                # Small reads keep the level changes close to the samples
                # they act on.
                data = os.read(self.fd, 8192)
            except BlockingIOError:
                return
            if not data:
                return
            self.take(data)

    def stop(self):
        self.stopping.set()
        self.join(5)


def _is_fifo(path):
    import stat
    return stat.S_ISFIFO(os.lstat(path).st_mode)


class Appliance:
    def __init__(self, args):
        self.args = args
        self.root = os.path.abspath(args.sandbox)
        self.bin = os.path.join(self.root, "root", "bin")
        self.var = os.path.join(self.root, "var")
        self.lcd = os.path.join(self.root, "dev", "BrisvalDriverLCD")
        self.keypad = os.path.join(self.root, "dev", "BrisvalDriverKeypad")
        self.processes, self.missing, self.notes = [], [], []
        self.env = dict(os.environ, BRISVAL_ROOT=self.root, BRISVAL_DSP_PACE="1")
        self.sound = None
        self.stop_asked = False
        self.upnp_network = False
        self.update_offered = False
        self.first_use = False
        # Restarts asked for (the "reboot" command in commands.log, read up
        # to commands_read) and the processes they ended.
        self.commands_read, self.reboots, self.restarted = 0, 0, []
        self.boot_commands = 0  # where the current boot's commands begin
        # Where the current boot's lines begin in the service's and the update
        # agent's logs, which go on across a restart.
        self.boot_service_log, self.boot_update_log = 0, 0

    # ---- start

    def spawn(self, name, argv, cwd=None, log=None, log_mode="wb"):
        log = log or os.path.join(self.var, name + ".log")
        out = open(log, log_mode)
        try:
            # A session of its own: the terminal's Ctrl-C reaches only this
            # script, which then stops everything in order.
            popen = subprocess.Popen(argv, cwd=cwd or self.root, env=self.env, stdin=subprocess.DEVNULL,
                                     stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            out.close()
        self.processes.append(Process(name, popen, log))
        return popen

    def peer(self, name, script, *args):
        self.spawn(name, [sys.executable, os.path.join(SOURCE, "tests", "peers", script)] + list(args),
                   log=os.path.join(self.var, name + ".out"))

    def built(self, program):
        return os.access(os.path.join(self.bin, program), os.X_OK)

    def upnp_interface(self):
        # The renderer needs an interface with multicast: a veth pair inside
        # this namespace, as the UPnP system test does. Without it the
        # program still runs, without a network to announce itself on.
        commands = [["ip", "link", "add", "brisval0", "type", "veth", "peer", "name", "brisval1"],
                    ["ip", "addr", "add", "10.213.9.1/24", "dev", "brisval0"],
                    ["ip", "addr", "add", "10.213.9.2/24", "dev", "brisval1"],
                    ["ip", "link", "set", "brisval0", "up"], ["ip", "link", "set", "brisval1", "up"],
                    ["ip", "route", "add", "239.0.0.0/8", "dev", "brisval0"]]
        if os.environ.get("BRISVAL_IN_NETNS") != "1":
            return
        for argv in commands:
            if subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                return
        for dev in ("all", "brisval0", "brisval1"):
            for key, value in (("rp_filter", "0"), ("accept_local", "1")):
                try:
                    with open("/proc/sys/net/ipv4/conf/%s/%s" % (dev, key), "w") as f:
                        f.write(value)
                except OSError:
                    pass
        self.env["BRISVAL_UPNP_INTERFACE"] = "10.213.9.1"
        self.upnp_network = True

    def media_server(self):
        # A local media server on the veth pair's other end, serving the
        # generated tracks of ROOT/srv/media; its database and log live in
        # ROOT/var/minidlna. Left out when minidlna is not installed.
        minidlnad = shutil.which("minidlnad")
        if not minidlnad or not self.upnp_network:
            return
        home = os.path.join(self.var, "minidlna")
        for sub in ("db", "log"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        conf = os.path.join(home, "minidlna.conf")
        with open(conf, "w") as f:
            f.write("port=8200\nnetwork_interface=brisval1\nmedia_dir=A,%s\n"
                    "friendly_name=Sandbox Media\ndb_dir=%s\nlog_dir=%s\n"
                    "inotify=no\nnotify_interval=30\nenable_tivo=no\nstrict_dlna=no\n"
                    "album_art_names=none\n" % (os.path.join(self.root, "srv", "media"),
                                                os.path.join(home, "db"), os.path.join(home, "log")))
        self.spawn("minidlna", [minidlnad, "-f", conf, "-P", os.path.join(home, "minidlna.pid"), "-S"],
                   log=os.path.join(self.var, "minidlna.out"))

    def keep_previous_run(self):
        """A sandbox kept from an earlier run: that run's sound and logs move
        to var/previous (replacing the one before), so that nothing a person
        may still want is overwritten; the LCD's last frame is cleared."""
        previous = os.path.join(self.var, "previous")
        moved = [path for pattern in PREVIOUS_RUN_FILES for path in glob.glob(os.path.join(self.var, pattern))]
        if moved:
            shutil.rmtree(previous, ignore_errors=True)
            os.makedirs(previous)
            for path in moved:
                os.replace(path, os.path.join(previous, os.path.basename(path)))
        open(self.lcd, "wb").close()

    def start(self):
        os.makedirs(self.var, exist_ok=True)
        self.keep_previous_run()
        conf = os.path.join(self.root, "root", "data", "conf")
        # Peers outside the system. The battery is monitored: its icon shows
        # where the title row has room for it (the clock screen).
        self.peer("power-service", "power_service.py", "--log", os.path.join(self.var, "power-service.log"),
                  "--battery", "95", "--seconds", FOREVER)
        # A device on its first use walks the wizard first: the update is
        # offered on a later run, once it is set up.
        self.first_use = not _contains(os.path.join(self.root, "root", "data", "sav", "BrisvalWizard.ini"),
                                       "IsConfigurated=1")
        self.update_offered = self.start_update_server(conf, offer=not self.first_use)
        # The USB key is plugged in only when asked: its notice is a popup
        # that takes the next key.
        events = "plug:/mnt/usb@%g" % self.args.usb_key if self.args.usb_key is not None else ""
        self.peer("usb-service", "usb_service.py", "--log", os.path.join(self.var, "usb-service.log"),
                  "--events", events, "--seconds", FOREVER)
        # The service keeps this sandbox's presets and favourites, and
        # answers on port 80 too, where the network diagnostic looks for its
        # web server (the sandbox's hosts file names it there,
        # tools/sandbox/make-sandbox.sh).
        self.peer("radio-service", "radio_service.py", "--port", str(SERVICE_PORT), "--also-port", "80",
                  "--fixtures", os.path.join(self.root, "srv", "service"),
                  "--device-lists", os.path.join(self.root, "srv", "device-lists.json"),
                  "--keys-ini", os.path.join(conf, "BrisvalCache.ini"),
                  "--log", os.path.join(self.var, "radio-service.jsonl"))
        self.peer("stream-server", "radio_stream_server.py", "--port", str(STREAM_PORT),
                  "--root", os.path.join(self.root, "srv", "stations"),
                  "--log", os.path.join(self.var, "stream-server.jsonl"))
        self.sound = Sound(self.root)
        self.sound.start()
        if os.path.lexists(self.keypad) and not _is_fifo(self.keypad):
            os.unlink(self.keypad)
        if not os.path.exists(self.keypad):
            os.mkfifo(self.keypad)
        if self.built("BrisvalUPnP"):
            self.upnp_interface()
            self.media_server()
        # The programs; a stand-in answers the link of one that is missing.
        ports = {SERVICE_PORT, 80, STREAM_PORT, UPDATE_PORT, 2002, 2003}
        for program, port, fixed in SERVERS:
            if not self.built(program):
                self.missing.append(program)
                args = ["--port", str(port), "--log", os.path.join(self.var, program + "-standin.log"),
                        "--seconds", FOREVER]
                if fixed:
                    args += ["--fixed", str(fixed)]
                self.peer(program + "-standin", "linkpeer.py", *args)
        if not self.built("BrisvalDNS"):
            # The controller resolves every host through it before it starts.
            self.missing.append("BrisvalDNS")
        if not self.built(KERNEL):
            self.missing.append(KERNEL)
        self.start_programs(ports)

    def start_programs(self, ports, log_mode="wb"):
        """The programs that are built, the controller last, once every link
        it connects to (and the peers' ports) listens."""
        ports = set(ports)
        for program, port, _ in SERVERS:
            ports.add(port)
            if self.built(program):
                self.spawn(program, ["./" + program], cwd=self.bin, log_mode=log_mode)
        deadline = time.monotonic() + 30
        while not ports <= listening_ports() and time.monotonic() < deadline and not self.stop_asked:
            time.sleep(0.1)
        waiting = sorted(ports - listening_ports())
        if waiting:
            self.notes.append("not listening after 30 s: port(s) %s" % ", ".join(map(str, waiting)))
        if self.built(KERNEL):
            self.spawn(KERNEL, ["./" + KERNEL], cwd=self.bin, log_mode=log_mode)

    # ---- a restart that a program asked for

    def reboot_asked(self):
        """A program has asked for a restart since the last look: the device's
        "reboot" command, which a host build only logs."""
        try:
            with open(os.path.join(self.var, "commands.log"), "rb") as f:
                f.seek(self.commands_read)
                text = f.read()
        except OSError:
            return False
        # Whole lines only: a line being written is read at the next look.
        whole = text.rfind(b"\n") + 1
        self.commands_read += whole
        return b"reboot" in text[:whole].split(b"\n")

    def reboot(self):
        """What the device does when it restarts: the programs end and start
        again, and the update server is asked afresh at boot (it has nothing
        more to offer once the flash holds its images). The peers outside
        the device keep running; each program's log goes on after a marker."""
        programs = {KERNEL} | {name for name, _, _ in SERVERS} | {"update-server"}
        ended = [p for p in self.processes if p.name in programs]
        self.end_in_order(ended)
        self.processes = [p for p in self.processes if p not in ended]
        self.restarted += ended
        self.reboots += 1
        for p in ended:
            if p.name in programs - {"update-server"}:
                with open(p.log, "ab") as f:
                    f.write(b"\n---- the device restarts (reboot %d) ----\n" % self.reboots)
        self.first_use = not _contains(os.path.join(self.root, "root", "data", "sav", "BrisvalWizard.ini"),
                                       "IsConfigurated=1")
        self.update_offered = self.start_update_server(os.path.join(self.root, "root", "data", "conf"),
                                                       offer=not self.first_use)
        # What the device shows and joins from here on is the new boot's.
        open(self.lcd, "wb").close()
        self.boot_commands = self.commands_read
        self.boot_service_log = _size(os.path.join(self.var, "radio-service.jsonl"))
        self.boot_update_log = _size(os.path.join(self.var, "BrisvalUpdate.log"))
        self.start_programs({UPDATE_PORT}, log_mode="ab")

    def start_update_server(self, conf, offer=True):
        """The stand-in update server, with an update for a sandbox whose
        flash files do not hold its images yet (when offer is set); True
        when it offers one."""
        images = os.path.join(self.root, "srv", "update")
        os.makedirs(images, exist_ok=True)
        kernel = os.path.join(images, "brisvalk.bin")
        for name, size, seed in (("brisvalk.bin", 120000, 1), ("brisvalrd.bin", 80000, 2)):
            path = os.path.join(images, name)
            if not os.path.exists(path):
                rng = random.Random(seed)
                with open(path, "wb") as f:
                    f.write(bytes(rng.getrandbits(8) for _ in range(size)))
        with open(kernel, "rb") as f:
            image = f.read()
        try:
            with open(os.path.join(self.root, "dev", "mtd3"), "rb") as f:
                flashed = f.read(len(image)) == image
        except OSError:
            flashed = False
        # The agent finds the server through the device settings.
        setup = os.path.join(self.root, "root", "data", "sav", "BrisvalSetup.ini")
        text = ""
        if os.path.exists(setup):
            with open(setup, errors="replace") as f:
                text = f.read()
        if "[Update]" not in text:
            with open(setup, "a") as f:
                f.write(("" if not text or text.endswith("\n") else "\n") +
                        "[Update]\nDNSName=127.0.0.1\nTCPPort=%d\n" % UPDATE_PORT)
        # Each file answer is held a moment, so that the update's screens can
        # be seen.
        self.peer("update-server", "update_server.py", "--port", str(UPDATE_PORT), "--images", images,
                  "--keys-ini", os.path.join(conf, "BrisvalUpdate.ini"), "--mode", "304" if flashed or not offer else "200",
                  "--hold", "0.5", "--log", os.path.join(self.var, "update-server.jsonl"))
        return offer and not flashed

    def update_over(self):
        """The agent has ended the update it offered at boot (or is not there)."""
        if not (self.update_offered and self.built("BrisvalUpdate") and self.built(KERNEL)):
            return True
        log = os.path.join(self.var, "BrisvalUpdate.log")
        return _contains(log, "--> DONE", self.boot_update_log) or \
            _contains(log, "--> FAILED", self.boot_update_log)

    # ---- keys and screen

    def open_keypad(self):
        """The keypad's pipe opened for writing: an OSError (ENXIO) while
        the controller is not reading it."""
        return os.open(self.keypad, os.O_WRONLY | os.O_NONBLOCK)

    def press(self, name):
        code, kind = key_event(name)
        try:
            fd = self.open_keypad()
        except OSError as e:
            return "key not sent: %s" % (os.strerror(e.errno) if e.errno != errno.ENXIO
                                         else "the controller is not reading keys")
        try:
            os.write(fd, key_word(code, kind))
        finally:
            os.close(fd)
        return None

    def reads_keys(self):
        """The controller has the keypad open: a key written now reaches it."""
        try:
            os.close(self.open_keypad())
        except OSError:
            return False
        return True

    def frame(self):
        """The LCD's dots, or None while there is no whole frame."""
        try:
            return lcdview.read_frame(self.lcd)
        except (SystemExit, OSError, IndexError):
            return None

    def write_png(self, path):
        dots = self.frame()
        if dots is None:
            return False
        with open(path + ".tmp", "wb") as f:
            f.write(lcdview.png_bytes(dots, 4))
        os.replace(path + ".tmp", path)
        return True

    def ended_lines(self):
        lines = []
        for p in self.processes:
            status = p.popen.poll()
            if status is not None:
                lines.append("%s ended (%s): see %s" % (p.name, describe(status), shown_path(p.log)))
        return lines

    def status_lines(self):
        lines = []
        if self.missing:
            lines.append("not built (a stand-in answers its link): " + ", ".join(self.missing))
        sound = "sound: %s, %.1f s" % (shown_path(self.sound.files[-1]), self.sound.seconds) \
            if self.sound and self.sound.files else "sound: nothing played yet"
        if self.sound and self.sound.player:
            sound += " (also on the sound card)"
        lines.append(sound)
        return lines + self.notes + self.ended_lines()

    def wait_first_screen(self, limit=300.0):
        """Until the controller's first screen is up (at most limit seconds:
        a quiet machine takes a few, a busy one minutes): the home network joined
        (the Wi-Fi set-up's last command logged), after the cache has set the
        clock from the service (when both run) and after an update offered at
        boot has ended, then a frame that stays the same for longer than the
        closing pop-up of the Wi-Fi set-up or of the update (2 s), once the
        controller reads the keypad (on a first use nothing else waits for
        it, and a first key sent before would be lost). A restart
        asked for meanwhile (after an update is written) is made, and the
        wait begins again for the restarted device's first screen."""
        deadline = time.monotonic() + limit
        service_log = os.path.join(self.var, "radio-service.jsonl")
        commands_log = os.path.join(self.var, "commands.log")
        clock_deadline = time.monotonic() + CLOCK_WAIT
        last, since = None, time.monotonic()
        while time.monotonic() < deadline and not self.stop_asked:
            if self.restart_if_asked():
                deadline = time.monotonic() + limit
                clock_deadline = time.monotonic() + CLOCK_WAIT
                last, since = None, time.monotonic()
                continue
            frame = self.frame()
            if frame != last:
                last, since = frame, time.monotonic()
            # On its first use the device joins a network from the wizard,
            # not at start.
            joined = not self.built(KERNEL) or self.first_use or \
                _contains(commands_log, "ifconfig wlan0 mtu 1500", self.boot_commands)
            clock_set = not self.built("BrisvalCache") or self.first_use or \
                time.monotonic() > clock_deadline or \
                _contains(service_log, '"request": "DateTime"', self.boot_service_log)
            if frame is not None and joined and clock_set and self.update_over() and \
                    time.monotonic() - since >= 3.0 and \
                    (not self.built(KERNEL) or self.reads_keys()):
                return True
            time.sleep(0.1)
        return False

    def scripted(self, steps):
        png = self.args.png
        if png:
            os.makedirs(png, exist_ok=True)
        if not self.wait_first_screen():
            print("appliance: the first screen did not settle in time", flush=True)
        written = 0
        if png and self.write_png(os.path.join(png, "00-start.png")):
            written += 1
        index = 0
        for name, seconds in steps:
            if self.stop_asked:
                break
            if name is None:
                self.idle(seconds)
                continue
            index += 1
            if name != "snap":
                problem = self.press(name)
                print("appliance: key %s%s" % (name, " (" + problem + ")" if problem else ""), flush=True)
                self.idle(self.args.pause)
            safe = {"+": "volup", "-": "voldown"}.get(name, name).replace(":", "-")
            if png and self.write_png(os.path.join(png, "%02d-%s.png" % (index, safe))):
                written += 1
        if png:
            print("appliance: %d PNG(s) in %s" % (written, png), flush=True)

    def idle(self, seconds):
        """Scripted mode: waits, and restarts the programs as the device
        would when one asks for it; the wait then goes on until the
        restarted device's first screen has settled (its keys would be
        lost before)."""
        deadline = time.monotonic() + seconds
        while not self.stop_asked:
            if self.restart_if_asked():
                if not self.wait_first_screen():
                    print("appliance: the first screen after the restart did not settle in time", flush=True)
                return
            left = deadline - time.monotonic()
            if left <= 0:
                return
            time.sleep(min(0.1, left))

    def restart_if_asked(self):
        if not self.reboot_asked():
            return False
        print("appliance: a program asked for a restart: the programs start again", flush=True)
        self.reboot()
        return True

    def interactive(self):
        fd = sys.stdin.fileno()
        saved = termios.tcgetattr(fd)
        out = sys.stdout
        try:
            tty.setcbreak(fd)
            out.write("\x1b[?25l\x1b[2J")
            shown, message, pending, long_next = None, "", b"", False
            redraw = True
            last_status, last_size = None, None
            while not self.stop_asked:
                ready, _, _ = select.select([fd], [], [], 0.05)
                if ready:
                    pending += os.read(fd, 64)
                    while pending:
                        if pending[:1] in (b"q", b"Q"):
                            self.stop_asked = True
                            break
                        match = next((k for k in TERMINAL_KEYS if pending.startswith(k)), None)
                        if match is None:
                            if pending[:1] == b"\x1b" and len(pending) < 3:
                                break  # the rest of an escape sequence is on its way
                            pending = pending[1:]
                            continue
                        pending = pending[len(match):]
                        name = TERMINAL_KEYS[match]
                        redraw = True
                        if name == LONG:
                            long_next = not long_next
                            message = "the next key is a long press" if long_next else ""
                            continue
                        if long_next and KEY_NAMES[name][1] == KIND_PRESS:
                            name = LONG + ":" + name
                        long_next = False
                        problem = self.press(name)
                        message = problem or "key: " + name
                if self.restart_if_asked():
                    out.write("\x1b[2J")
                    message, shown, redraw = "the device restarted", None, True
                frame = self.frame()
                if frame is not None and frame != shown:
                    shown, redraw = frame, True
                status = self.status_lines()
                if status != last_status:
                    last_status, redraw = status, True
                size = shutil.get_terminal_size((WIDE, TALL))
                if (size.columns, size.lines) != last_size:
                    last_size, redraw = (size.columns, size.lines), True
                    out.write("\x1b[2J")
                if redraw:
                    screen = lcdview.half_blocks(shown) if shown else "(no LCD frame yet)\n"
                    if size.columns < WIDE or size.lines < TALL:
                        # Wrapped lines would tear the picture apart.
                        screen = "(the terminal is %dx%d; the LCD needs %dx%d)\n" % (
                            size.columns, size.lines, WIDE, TALL)
                    text = "\x1b[H" + screen + HELP + "\n" + message + "\x1b[K\n"
                    text += "".join(line + "\x1b[K\n" for line in status)
                    out.write(text.replace("\n", "\x1b[K\r\n") + "\x1b[J")
                    out.flush()
                    redraw = False
        finally:
            termios.tcsetattr(fd, termios.TCSADRAIN, saved)
            out.write("\x1b[?25h\n")
            out.flush()

    # ---- stop

    def end_in_order(self, processes):
        """Ends the processes by process id: the controller first (it says
        goodbye to its links), then the media server, then the other
        programs, then the peers; SIGKILL for whatever has not ended within
        10 s. The names of those killed."""
        programs = {KERNEL} | {name for name, _, _ in SERVERS}
        # The media server goes before the programs: it keeps a connection
        # to the UPnP program's web server open, and the UPnP library waits
        # for that connection's time-out before it lets its program end.
        groups = [[p for p in processes if p.name == KERNEL],
                  [p for p in processes if p.name == "minidlna"],
                  [p for p in processes if p.name in programs and p.name != KERNEL],
                  [p for p in processes if p.name not in programs and p.name != "minidlna"]]
        killed = set()
        for group in groups:
            for p in group:
                if p.popen.poll() is None:
                    p.popen.send_signal(signal.SIGTERM)
            deadline = time.monotonic() + 10
            for p in group:
                try:
                    p.popen.wait(max(0.1, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    p.popen.kill()
                    p.popen.wait()
                    killed.add(p.name)
        return killed

    def stop(self):
        """Ends every process in order (end_in_order), then the sound, and
        writes how each one ended to run-summary.txt."""
        killed = self.end_in_order(self.processes)
        if self.sound:
            self.sound.stop()
        lines = []
        for p in self.restarted + self.processes:
            how = "killed after 10 s" if p.name in killed else describe(p.popen.returncode)
            if p in self.restarted:
                how += ", for a restart"
            lines.append("%s pid %d: %s" % (p.name, p.popen.pid, how))
        with open(os.path.join(self.var, "run-summary.txt"), "w") as f:
            f.write("".join(line + "\n" for line in lines))
        return lines, killed


def describe(status):
    if status is None:
        return "running"
    if status < 0:
        return "signal %s" % signal.Signals(-status).name
    return "exit %d" % status


def shown_path(path):
    """The path relative to the working folder when it lies below it."""
    rel = os.path.relpath(path, os.getcwd())
    return path if rel.startswith("..") else rel


def _size(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return 0


def _contains(path, text, offset=0):
    try:
        with open(path, "rb") as f:
            f.seek(offset)
            return text.encode() in f.read()
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sandbox", required=True)
    parser.add_argument("--source", default=SOURCE, help=argparse.SUPPRESS)
    parser.add_argument("--keys", help="scripted mode: the keys to press")
    parser.add_argument("--png", help="scripted mode: a folder for a PNG of the LCD after each key")
    parser.add_argument("--usb-key", type=float, metavar="SECONDS",
                        help="plug the USB key (ROOT/mnt/usb) in this many seconds after the start")
    # Shorter than the volume overlay's two seconds, so that a picture after
    # a volume key shows it.
    parser.add_argument("--pause", type=pause_seconds, default=1.5,
                        help="seconds after each key before its picture (default 1.5)")
    args = parser.parse_args()
    steps = parse_script(args.keys) if args.keys is not None else None
    if steps is None and not sys.stdin.isatty():
        raise SystemExit("appliance: no terminal for the keys; use --keys for a scripted run")

    app = Appliance(args)

    def on_signal(*_):
        app.stop_asked = True
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, on_signal)

    try:
        app.start()
        if app.missing:
            print("appliance: not built, left out: %s" % ", ".join(app.missing), flush=True)
        if steps is None:
            app.interactive()
        else:
            app.scripted(steps)
    finally:
        # What went wrong during the run: a port that never listened, a
        # process that ended before it was asked to.
        for line in app.notes + app.ended_lines():
            print("appliance: " + line, flush=True)
        lines, killed = app.stop()
    print("appliance: stopped every process it started (%s)" % os.path.join(app.var, "run-summary.txt"))
    for line in lines:
        print("  " + line)
    if app.sound and app.sound.files:
        print("appliance: sound in %s (%.1f s)" % (", ".join(app.sound.files), app.sound.seconds))
    print("appliance: the sandbox %s is left for inspection (logs in var/)" % app.root)
    return 1 if killed else 0


if __name__ == "__main__":
    sys.exit(main())
