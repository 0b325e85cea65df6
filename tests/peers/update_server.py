#!/usr/bin/env python3
"""Stand-in for the firmware update server.

Python 3 standard library only. It answers the device's query
(POST /<Country>/<Device>/<UpdateScript>, form fields mac, softwareVersion
and rescueBoot) with "304 Not Modified" (nothing due) or "200 OK" and a
command document (root element "msg") naming the kernel and ramdisk images
and their ".md5sum" files, and serves those files under
/Firmware/brisval/bin/ from --images DIR (brisvalk.bin, brisvalrd.bin).

A digest file is 64 hexadecimal characters: the image's plain MD5, then its
keyed MD5 (MD5 over the image, key A and a NUL, key B and a NUL, "0" and a
NUL), the keys read from the agent's factory ini ([Keys] ImageKeyA,
ImageKeyB).

Behaviour (command line at start, or GET /__control?name=value at run time;
/__control?reset=1 puts everything back):
  mode=304|200|500      the query's answer (any other status: an error
                        page of 200 bytes)
  auth=USER:PASSWORD    downloads need this HTTP Basic authorization (401
                        otherwise); the command document then carries it as
                        its "downloadLogin" parameter
  bad_digest=brisvalk   serve a digest file that does not match that image
  stall=brisvalk.bin    send the header and part of the file, then nothing
  slow=SECONDS          wait that long between pieces of a file
  hold=SECONDS          wait that long before answering a file request
  flood_header=NAME     answer NAME (a file name, or "query" for the POST) with
                        a header that never ends, as fast as it goes
  drip_header=NAME      the same, one byte every half second
  drip=NAME             a header announcing 64 KiB for NAME, then one content
                        byte every quarter second
  big_length=NAME       announce 1 GiB for NAME and send bytes until the
                        client hangs up (at most 64 MiB)
  big_digest=1          the digest files announce 100 MiB and send them
  host=HOST             the host written into the document's URLs

Log (--log FILE): one JSON object per request and line: method, path, the
headers in the order received, the body, the status answered.

Prints "READY <port>" once it listens.
"""

import argparse
import base64
import configparser
import hashlib
import json
import os
import signal
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

import brisvaltest

DEFAULTS = {"mode": "304", "auth": "", "bad_digest": "", "stall": "", "slow": "0", "hold": "0",
            "host": "127.0.0.1", "flood_header": "", "drip_header": "", "drip": "", "big_length": "",
            "big_digest": ""}


class State:
    def __init__(self, args):
        self.lock = threading.Lock()
        self.start = dict(DEFAULTS)
        for k in DEFAULTS:
            v = getattr(args, k, None)
            if v is not None:
                self.start[k] = str(v)
        self.values = dict(self.start)
        self.images = args.images
        self.log_path = args.log
        ini = configparser.ConfigParser(interpolation=None)
        ini.optionxform = str
        ini.read(args.keys_ini)
        self.key_a = ini.get("Keys", "ImageKeyA").encode()
        self.key_b = ini.get("Keys", "ImageKeyB").encode()
        self.stop = threading.Event()

    def get(self, name):
        with self.lock:
            return self.values[name]

    def log(self, record):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a") as f:
            f.write(json.dumps(record) + "\n")


def keyed_md5(data, key_a, key_b):
    return hashlib.md5(data + key_a + b"\0" + key_b + b"\0" + b"0\0").hexdigest()


def command_document(host, login):
    files = [("001", "1 Firmware updgrade", "brisvalk.bin"),
             ("003", "3 Firmware updgrade", "brisvalk.md5sum"),
             ("002", "2 Firmware updgrade", "brisvalrd.bin"),
             ("004", "3 Firmware updgrade", "brisvalrd.md5sum")]
    parts = ["<?xml version=\"1.0\"?>", "<msg>"]
    for key, kind, name in files:
        parts.append("<download><commandKey>%s</commandKey><fileType>%s</fileType>"
                     "<url>http://%s/Firmware/brisval/bin/%s</url></download>" % (key, kind, host, name))
    if login:
        parts.append("<setParameterValue><parameterValueStruct><name>downloadLogin</name>"
                     "<value>%s</value></parameterValueStruct></setParameterValue>" % login)
    parts.append("</msg>")
    return "\n".join(parts).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "UpdateStandIn/1.0"

    def log_message(self, *args):
        pass

    def handle(self):
        # The agent's sizes pass hangs up after the first bytes of a file.
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def record(self, status, body=b""):
        self.server.state.log({"method": self.command, "path": self.path,
                               "headers": [[k, v] for k, v in self.headers.items()],
                               "body": body.decode("latin-1"), "status": status})

    def answer(self, status, body=b"", content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def endless_header(self, flood):
        """A status line, then header bytes that never end the header."""
        st = self.server.state
        self.wfile.write(b"HTTP/1.0 200 OK\r\n")
        deadline = time.monotonic() + 60
        try:
            while time.monotonic() < deadline and not st.stop.is_set():
                if flood:
                    self.wfile.write(b"X-Pad: " + b"a" * 1000 + b"\r\n")
                else:
                    self.wfile.write(b"a")
                    self.wfile.flush()
                    st.stop.wait(0.5)
        except OSError:
            pass

    def endless_body(self, length, piece, pause, limit):
        """A header announcing length, then pieces until the client hangs up."""
        st = self.server.state
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.end_headers()
        sent = 0
        try:
            while sent < limit and not st.stop.is_set():
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                if pause:
                    st.stop.wait(pause)
        except OSError:
            pass

    def hostile(self, name):
        """Answers name the hostile way asked for; False when none is."""
        st = self.server.state
        if name and st.get("flood_header") == name:
            self.endless_header(True)
        elif name and st.get("drip_header") == name:
            self.endless_header(False)
        elif name and st.get("drip") == name:
            self.endless_body(65536, b"x", 0.25, 65536)
        elif name and st.get("big_length") == name:
            self.endless_body(1 << 30, b"x" * 65536, 0, 64 << 20)
        elif name.endswith(".md5sum") and st.get("big_digest"):
            self.endless_body(100 << 20, b"0" * 65536, 0, 100 << 20)
        else:
            return False
        self.record(200)
        return True

    def do_POST(self):
        st = self.server.state
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if self.hostile("query"):
            return
        mode = st.get("mode")
        self.record(int(mode), body)
        if mode == "304":
            self.send_response(304)
            self.end_headers()
        elif mode == "200":
            self.answer(200, command_document(st.get("host"), st.get("auth")), "text/xml")
        else:
            # 200 bytes, so the header carries "Content-Length: 200": a
            # "200" outside the status line must not read as an update.
            self.answer(int(mode), b"e" * 200)

    def do_GET(self):
        st = self.server.state
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__control":
            q = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            with st.lock:
                if "reset" in q:
                    st.values = dict(st.start)
                for k, v in q.items():
                    if k in st.values:
                        st.values[k] = v[0]
            return self.answer(200, b"ok")
        prefix = "/Firmware/brisval/bin/"
        name = url.path[len(prefix):] if url.path.startswith(prefix) else ""
        auth = st.get("auth")
        if auth:
            want = "Basic " + base64.b64encode(auth.encode()).decode()
            if self.headers.get("Authorization") != want:
                self.record(401)
                return self.answer(401, b"authorization needed")
        if self.hostile(name):
            return
        if name in ("brisvalk.bin", "brisvalrd.bin"):
            data = self.read_image(name)
        elif name in ("brisvalk.md5sum", "brisvalrd.md5sum"):
            image = self.read_image(name.replace(".md5sum", ".bin"))
            if image is None:
                data = None
            else:
                plain = hashlib.md5(image).hexdigest()
                keyed = keyed_md5(image, st.key_a, st.key_b)
                if st.get("bad_digest") and name.startswith(st.get("bad_digest") + "."):
                    keyed = keyed_md5(image + b"x", st.key_a, st.key_b)
                data = (plain + keyed).encode()
        else:
            data = None
        if data is None:
            self.record(404)
            return self.answer(404, b"not found")
        self.record(200)
        if float(st.get("hold")):
            st.stop.wait(float(st.get("hold")))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if st.get("stall") == name:
            self.wfile.write(data[:len(data) // 4])
            self.wfile.flush()
            st.stop.wait(120)
            return
        slow = float(st.get("slow"))
        piece = 16384
        for i in range(0, len(data), piece):
            self.wfile.write(data[i:i + piece])
            if slow:
                self.wfile.flush()
                time.sleep(slow)

    def read_image(self, name):
        path = os.path.join(self.server.state.images, name)
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=8080)
    p.add_argument("--images", required=True)
    p.add_argument("--keys-ini", required=True)
    p.add_argument("--log")
    for k in DEFAULTS:
        p.add_argument("--" + k.replace("_", "-"), dest=k)
    args = p.parse_args()
    server = brisvaltest.ThreadedServer(("127.0.0.1", args.port), Handler)
    server.state = State(args)

    def stop(*_):
        server.state.stop.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    print("READY %d" % server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
