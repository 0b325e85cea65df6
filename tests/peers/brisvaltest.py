"""Helpers shared by the Python system tests and the stand-in peers: the
sandbox and the programs started in it, the client side of a link, the
stand-in services' control and request log, the one-client server loop
every stand-in on a link runs, and the threaded loop of the media servers.

A stand-in next to this file imports it directly; a system test elsewhere
puts this folder on sys.path first. Python standard library only.
"""
import json
import os
import select
import signal
import socket
import struct
import subprocess
import threading
import time
import urllib.request

HEADER = struct.Struct("<BBBBH")  # A, B, command, module, payload length


def make_sandbox(source, build, root):
    """A fresh sandbox at root with the programs of build (see tools/sandbox)."""
    subprocess.run([os.path.join(source, "tools/sandbox/make-sandbox.sh"), root, build], check=True)


def start_program(root, name, out):
    """Starts root/bin/<name> in the sandbox at root, its output into the
    open file out."""
    env = dict(os.environ, BRISVAL_ROOT=root)
    return subprocess.Popen(["./" + name], cwd=os.path.join(root, "root/bin"), env=env,
                            stdout=out, stderr=subprocess.STDOUT)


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
    urllib.request.urlopen("http://127.0.0.1:%d/__control?%s" % (port, query), timeout=5).read()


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

    def __init__(self, port, timeout=10, pause=0.1, closed="the program closed the link"):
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

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()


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
    server.listen(8)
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
