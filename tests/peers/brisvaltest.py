"""Helpers shared by the Python system tests and the stand-in peers: the
source and build folders, failing with the step that failed, waits with
upper bounds, the sandbox and the programs started in it, the client side
of a link, the stand-in services' control and request log, the one-client
server loop every stand-in on a link runs, the threaded server of the
stand-ins for web servers and the threaded loop of the media servers.

A stand-in next to this file imports it directly; a system test elsewhere
puts this folder on sys.path first. Python standard library only.
"""
import json
import os
import select
import shutil
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

HEADER = struct.Struct("<BBBBH")  # A, B, command, module, payload length

# The folders CTest names (brisval_system_test); a test run by hand from a
# checkout finds the source from here and the build in its build/.
SOURCE = os.environ.get("BRISVAL_SOURCE",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.environ.get("BRISVAL_BUILD", os.path.join(SOURCE, "build"))

# Sandboxes kept when a test fails, for the reader of its output.
KEPT = []

# Connects a stand-in for a server on the network keeps waiting to be
# accepted: a real server's few hundred. Python's default of 5 overflows
# when the device sends a burst (the cache fetches 100 menus at once), and
# each connect the kernel then drops waits for the client's retransmission
# (1 s, 3 s, 7 s...), past a fetch's time limit.
LISTEN_BACKLOG = 511


def fail(message):
    """Ends the test: the message, the test's own calls that led to it (the
    step it was at, outermost first) and the sandbox kept for a look."""
    here = os.path.abspath(__file__)
    steps = [f for f in traceback.extract_stack()[:-1]
             if os.path.abspath(f.filename) != here and f.name != "<module>"]
    print("FAIL:", message, flush=True)
    for step in steps:
        print("  at %s:%d (%s): %s" % (os.path.basename(step.filename), step.lineno, step.name,
                                       step.line), flush=True)
    for root in KEPT:
        print("  sandbox kept at", root, flush=True)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_until(predicate, what, timeout=60):
    """Polls predicate until it holds, for at most timeout seconds (an
    upper bound: a fast run goes on at once); fails saying what it waited
    for and how long. Returns the predicate's value."""
    start = time.monotonic()
    while True:
        value = predicate()
        if value:
            return value
        waited = time.monotonic() - start
        if waited >= timeout:
            fail("waited %.0f s (at most %g s) for %s" % (waited, timeout, what))
        time.sleep(0.05)


def close_and_wait(sock, what):
    """Closes sock and waits until the program at its other end has closed
    its end too (ours in TIME_WAIT): a program that serves one client at a
    time would take a client that connects before then for a second one and
    close it. what: the program, for the failure."""
    port = sock.getsockname()[1]
    sock.close()

    def closed():
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if int(fields[1].rsplit(":", 1)[1], 16) == port:
                    return fields[3] == "06"
        return True
    wait_until(closed, "%s to close its end of the old link" % what)


def make_sandbox(source, build, root):
    """A fresh sandbox at root with the programs of build (see tools/sandbox)."""
    subprocess.run([os.path.join(source, "tools/sandbox/make-sandbox.sh"), root, build], check=True,
                   stdout=subprocess.DEVNULL)


class Sandbox:
    """A fresh sandbox under the temporary folder, laid out by
    tools/sandbox/make-sandbox.sh with the programs of BUILD, or a copy of
    the sandbox at template (a test that needs many saves the layout's
    seconds each time); each name in programs must be among them. It is
    kept when the test fails (KEPT) and removed by remove() once the test
    passed.

    Threading: the test's main thread."""

    def __init__(self, prefix, programs=(), template=None):
        self.root = tempfile.mkdtemp(prefix=prefix)
        KEPT.append(self.root)
        if template:
            shutil.copytree(template, self.root, symlinks=True, dirs_exist_ok=True)
        else:
            make_sandbox(SOURCE, BUILD, self.root)
        for name in programs:
            check(os.path.exists(self.path("root/bin", name)), "%s is not built" % name)
        self.procs = []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def start(self, name, out=None, **env):
        """Starts root/bin/<name> in the sandbox, with env added to its
        environment; its output goes to the open file out, by default to
        var/<name>.out."""
        if out is None:
            out = open(self.path("var", name + ".out"), "wb")
        proc = subprocess.Popen(["./" + name], cwd=self.path("root/bin"),
                                env=dict(os.environ, BRISVAL_ROOT=self.root, **env),
                                stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def stop(self):
        stop_all(self.procs)

    def remove(self):
        KEPT.remove(self.root)
        shutil.rmtree(self.root, ignore_errors=True)


def start_program(root, name, out, **env):
    """Starts root/bin/<name> in the sandbox at root, with env added to its
    environment, its output into the open file out."""
    return subprocess.Popen(["./" + name], cwd=os.path.join(root, "root/bin"),
                            env=dict(os.environ, BRISVAL_ROOT=root, **env),
                            stdout=out, stderr=subprocess.STDOUT)


def catches(pid, signum):
    """True once the process has a handler for signum (its SigCgt mask):
    from then on the signal goes to the program, not to the default end."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (signum - 1) & 1)
    except OSError:
        pass
    return False


def cpu_seconds(pid):
    """The CPU time (user and system, all its threads) the process has used
    so far: what a test of a program at rest measures, since a busy machine
    does not raise it as it stretches the wall clock."""
    with open("/proc/%d/stat" % pid) as f:
        # The fields after the command, whose name may hold spaces.
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_upnp(root, address, out):
    """BrisvalUPnP of the sandbox at root on the interface of address. A
    sanitizer build reports leaks at exit; the UPnP library's own are known
    and suppressed."""
    return start_program(root, "BrisvalUPnP", out, BRISVAL_UPNP_INTERFACE=address,
                         LSAN_OPTIONS="suppressions=" + os.path.join(SOURCE, "tests/upnp/lsan-libupnp.supp"))


def veth_pair(device_address, peer_address):
    """A veth pair in this network namespace: veth0 the device's interface,
    veth1 the peer's, each with its address of a /24, multicast routed
    through veth0. Both ends live in the one namespace: without rp_filter
    off and accept_local on, the kernel drops the multicast that comes back
    in from the other end as a martian."""
    for argv in (["ip", "link", "set", "lo", "up"],
                 ["ip", "link", "add", "veth0", "type", "veth", "peer", "name", "veth1"],
                 ["ip", "addr", "add", device_address + "/24", "dev", "veth0"],
                 ["ip", "addr", "add", peer_address + "/24", "dev", "veth1"],
                 ["ip", "link", "set", "veth0", "up"],
                 ["ip", "link", "set", "veth1", "up"]):
        subprocess.run(argv, check=True)
    for dev in ("all", "veth0", "veth1"):
        for key, value in (("rp_filter", "0"), ("accept_local", "1")):
            with open("/proc/sys/net/ipv4/conf/%s/%s" % (dev, key), "w") as f:
                f.write(value)
    subprocess.run(["ip", "route", "add", "239.0.0.0/8", "dev", "veth0"], check=True)


def stop_program(proc, name):
    """SIGTERM to a program under test, and its exit code once it has ended;
    fails (after killing it) when it has not ended 60 s later."""
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("%s did not stop on SIGTERM" % name)


def stop_all(procs):
    """SIGTERM to every process still running, newest first; SIGKILL to one
    that has not ended 5 s later."""
    for p in reversed(procs):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def control(port, **kw):
    """Sends one /__control request to a stand-in HTTP service on port."""
    query = "&".join("%s=%s" % (k, urllib.request.quote(str(v))) for k, v in kw.items())
    urllib.request.urlopen("http://127.0.0.1:%d/__control?%s" % (port, query), timeout=60).read()


def read_jsonl(path):
    """The records of a stand-in's JSON-lines request log; none before it exists."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f]


class LinkClient:
    """The client side of one link to a program, written apart from the
    program's own codec. Connecting retries until timeout (the program may
    still be starting)."""

    def __init__(self, port, timeout=60, pause=0.1, closed="the program closed the link"):
        end = time.time() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1)
                break
            except OSError:
                if time.time() > end:
                    raise
                time.sleep(pause)
        self.buf = b""
        self.closed = closed

    def _fill(self, size, end):
        """Reads until size bytes are buffered; False at the time-out."""
        while len(self.buf) < size:
            left = end - time.time()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return False
            if not chunk:
                raise AssertionError(self.closed)
            self.buf += chunk
        return True

    def next_frame(self, timeout, fixed=False):
        """The next whole frame as (a, b, command, module, length, payload),
        or None at the time-out. fixed: records of exactly 6 bytes whose
        length field is not followed by a payload."""
        end = time.time() + timeout
        if not self._fill(HEADER.size, end):
            return None
        a, b, cmd, module, length = HEADER.unpack_from(self.buf)
        size = HEADER.size + (0 if fixed else length)
        if not self._fill(size, end):
            return None
        payload = self.buf[HEADER.size:size]
        self.buf = self.buf[size:]
        return a, b, cmd, module, length, payload

    def frames_until(self, command, timeout, fixed=False):
        """The frames up to and including the first of that command; fails
        when none came within timeout seconds, saying which did."""
        seen = []
        start = time.monotonic()
        while True:
            got = self.next_frame(max(0.0, start + timeout - time.monotonic()), fixed)
            if got is None:
                fail("no frame 0x%02x within %.0f s (at most %g s); saw %r"
                     % (command, time.monotonic() - start, timeout, [(f[2], f[1]) for f in seen]))
            seen.append(got)
            if got[2] == command:
                return seen

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()

    def close_and_wait(self, what="the program"):
        close_and_wait(self.sock, what)


class ThreadedServer(socketserver.ThreadingTCPServer):
    """The server of a stand-in for a web server (the radio service, the
    stream server, the update server): one daemon thread per connection, so
    that it ends without waiting for them, the port reusable at once, and a
    real server's backlog."""
    allow_reuse_address = True
    daemon_threads = True
    request_queue_size = LISTEN_BACKLOG


class OneClientServer:
    """The loop of a stand-in on a link: listens on 127.0.0.1:port, serves
    one client at a time (a second one is closed at once, as the programs
    do), writes "connected" and "closed" lines to the log (flushed at once)
    and ends on SIGTERM or once seconds have passed. A stand-in overrides
    on_connect, on_data and on_tick; now is the loop's monotonic time.

    Threading: one thread, the loop's."""

    def __init__(self, port, log_path, seconds, backlog=2, recv_size=4096):
        self.port, self.log_path, self.seconds = port, log_path, seconds
        self.backlog, self.recv_size = backlog, recv_size
        self.client = None
        self.log = None

    def on_connect(self, now):
        pass

    def on_data(self, data, now):
        pass

    def on_tick(self, now):
        """Called on every turn while a client is connected."""

    def send(self, data):
        """Sends to the client; False when it has gone."""
        try:
            self.client.sendall(data)
            return True
        except OSError:
            return False

    def run(self):
        stop = []
        signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
        deadline = time.monotonic() + self.seconds
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(("127.0.0.1", self.port))
        server.listen(self.backlog)
        self.log = open(self.log_path, "a", buffering=1)
        while not stop and time.monotonic() < deadline:
            watch = [server] + ([self.client] if self.client else [])
            try:
                ready, _, _ = select.select(watch, [], [], 0.05)
            except InterruptedError:
                continue
            now = time.monotonic()
            if server in ready:
                conn, _ = server.accept()
                if self.client:
                    conn.close()
                else:
                    self.client = conn
                    self.log.write("connected\n")
                    self.on_connect(now)
            if self.client and self.client in ready:
                data = self.client.recv(self.recv_size)
                if not data:
                    self.log.write("closed\n")
                    self.client.close()
                    self.client = None
                    continue
                self.on_data(data, now)
            if self.client:
                self.on_tick(now)
        self.log.close()
        return 0


def serve_sessions(log_path, port_file, session, errors=(EOFError, OSError)):
    """The loop of a stand-in media server: listens on a free port of
    127.0.0.1, writes the port to port_file (whole, by rename), and runs
    session(conn, log) on a thread of its own for every connection until the
    process is killed. log(entry) appends one JSON line, safe from every
    thread; the opening, the end (the name of an error of errors) and the
    closing of each connection are logged."""
    lock = threading.Lock()
    log_file = open(log_path, "a", buffering=1)

    def log(entry):
        with lock:
            log_file.write(json.dumps(entry) + "\n")

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(LISTEN_BACKLOG)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)

    def serve(conn):
        log({"connection": "open"})
        try:
            session(conn, log)
        except errors as error:
            log({"ended": type(error).__name__})
        finally:
            conn.close()
            log({"connection": "closed"})

    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
