#!/usr/bin/env python3
"""Stand-in stream server for the audio engine's HTTP radio client.

Serves, on 127.0.0.1, the kinds of answers an internet radio or file server
gives, chosen by the request path, and logs every request as one JSON line
(path, query, header fields, Range start) so that a test can check what the
client sent:

  /file/NAME[?drop=N][&rate=B]  NAME from --root, with Range support (206 and
                                Content-Range when asked). drop=N closes the
                                first answer to this URL (query included)
                                after N body bytes, so the client has to
                                reconnect; rate=B paces the body at B bytes
                                per second; hold=S sends a 206 answer's
                                header alone and its body S seconds later;
                                late=S sends nothing of a 206 answer, header
                                and all, until S seconds after the request;
                                lead=S holds the body of the first answer to
                                this URL, whatever its status; burst=N sends
                                the file's first N bytes unpaced and paces
                                only the rest; ranges=0 ignores Range (every
                                answer is a 200 from the first byte) and
                                announces none; chunked=1 sends the body in
                                chunked framing, without Content-Length (a
                                206 keeps its Content-Range), and tail=S
                                holds its last chunk S seconds; a Range
                                from the file's end or past it is answered
                                416 with "bytes */L"; lie=1 answers
                                every Range with a 206 (from the first byte
                                too) that claims far more than it sends
                                (Content-Range "bytes S-(L-1)/*" and a
                                Content-Length of 2,000,000,000), sends the
                                real bytes and closes; type=T sets the
                                Content-Type.
                                len=N: every answer's Content-Length says N
                                (the real bytes are sent, then the close).
                                close=1: HTTP/1.0 with neither Content-Length
                                nor Accept-Ranges, Range ignored (a 200 from
                                the first byte), the body ended by the close.
                                refuse=CODE: the first refuse_times=K
                                (default 1; "all": every one) requests to
                                this URL with a Range from a byte > 0 get
                                CODE and an empty body.
                                bad206=len|later|end: every Range from a
                                byte > 0 (short of the end) gets a lying
                                206: len a Content-Length of half what its
                                Content-Range spans; later a range and bytes
                                that start 1000 bytes after the byte asked;
                                end a Content-Range whose last byte is the
                                total (one past the real last byte).
                                cut=F: every answer's body stops, and the
                                connection closes, after the fraction F
                                (0<F<1) of what that answer would send;
                                cuts=K only the first K answers to this URL.
                                stall=header: the first half of the status
                                line and header, then nothing (the
                                connection kept open until the client
                                closes it, at most 60 s).
                                trickle=B: the whole answer, header
                                included, at B bytes per second.
                                redirect=1: the first request to this URL
                                gets a 302 to the same URL without
                                redirect=1.
  /continue                     "HTTP/1.1 100 Continue" and nothing more (the
                                connection kept open until the client closes
                                it, at most 60 s).
  /icy/NAME?metaint=N&titles=A|B&every=M[&rate=B][&charset=C]
                                ICY answer: NAME's bytes with a metadata block
                                every N audio bytes; the title changes every M
                                audio bytes, going through the list in turn.
                                Titles go out in charset C (latin-1 unless
                                given).
  /mmsh/NAME                    NAME (an ASF file) as MMS over HTTP: its header
                                object in one "$H" chunk, each data packet in
                                a "$D" chunk, then "$E".
  /redirect/K[?host=H]          302 to /redirect/K+1 (on host H when given),
                                for ever.
  /status/CODE[?type=T]         an answer with that status and content type.
  /to?url=U[&delay=S]           302 to U after S seconds (at most 10), then a
                                log record {"answered": path}.
  /auth/NAME[?newtoken=T]       the radio service's protected stream: the
                                query and header credentials must match the
                                password digest of the MAC, the password key,
                                the current token and the salt; then NAME is
                                served, with the service's proof and T as a
                                new token when asked (T becomes the current
                                token). Wrong credentials get 403.

Usage: radio_stream_server.py --root DIR --log FILE [--port P]
       [--keys INI] [--mac MAC] [--port-file F]
Prints the port on standard output (and into --port-file) once listening.
Standard library only.
"""

import argparse
import configparser
import hashlib
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

import brisvaltest

ASF_FILE_PROPERTIES = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")
ASF_DATA = bytes.fromhex("3626b2758e66cf11a6d900aa0062ce6c")


def md5_upper(*parts):
    return hashlib.md5("".join(parts).encode("latin-1")).hexdigest().upper()


class State:
    """What the server remembers between requests."""

    def __init__(self, args):
        self.root = args.root
        self.log_path = args.log
        self.lock = threading.Lock()
        self.dropped = set()
        self.led = set()
        self.counts = {}
        self.password_key = ""
        self.proof_key = ""
        if args.keys:
            ini = configparser.ConfigParser(strict=False, interpolation=None)
            ini.read(args.keys)
            self.password_key = ini.get("Keys", "PasswordKey", fallback="")
            self.proof_key = ini.get("Keys", "ProofKey", fallback="")
        self.token = self.proof_key
        self.mac = args.mac

    def take(self, what, target, limit):
        """Counts one more of what for target (a URL, query included);
        whether it is within the first limit of them (None: no limit)."""
        with self.lock:
            seen = self.counts.get((what, target), 0)
            self.counts[(what, target)] = seen + 1
        return limit is None or seen < limit

    def log(self, record):
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(record) + "\n")


def read_file(state, name):
    path = os.path.normpath(os.path.join(state.root, name))
    if not path.startswith(os.path.normpath(state.root) + os.sep) or not os.path.isfile(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def range_start(headers):
    value = headers.get("range", "")
    if value.startswith("bytes=") and value.endswith("-"):
        try:
            return int(value[6:-1])
        except ValueError:
            return None
    return None


def asf_chunks(data):
    """Splits an ASF file into its header object and its data packets."""
    header_size = struct.unpack_from("<Q", data, 16)[0]
    header = data[:header_size]
    pos = header.find(ASF_FILE_PROPERTIES)
    packet_size = struct.unpack_from("<I", header, pos + 92)[0] if pos >= 0 else 0
    packets = []
    data_pos = data.find(ASF_DATA, header_size)
    if data_pos >= 0 and packet_size > 0:
        data_size = struct.unpack_from("<Q", data, data_pos + 16)[0]
        start = data_pos + 50
        end = min(len(data), data_pos + data_size)
        while start + packet_size <= end:
            packets.append(data[start:start + packet_size])
            start += packet_size
    return header, packets


def mmsh_chunk(letter, body, seq):
    length = len(body) + 8
    return (b"$" + letter + struct.pack("<H", length) + struct.pack("<I", seq) +
            b"\x00\x00" + struct.pack("<H", length) + body)


class Trickle:
    """A writer that passes everything on at rate bytes per second."""

    def __init__(self, raw, rate):
        self.raw = raw
        self.rate = max(1, rate)

    def write(self, data):
        step = max(1, self.rate // 10)
        for pos in range(0, len(data), step):
            self.raw.write(data[pos:pos + step])
            self.raw.flush()
            time.sleep(step / self.rate)

    def flush(self):
        self.raw.flush()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        state = self.server.state
        self.out = self.wfile
        request = b""
        while b"\r\n\r\n" not in request:
            piece = self.request.recv(4096)
            if not piece:
                return
            request += piece
            if len(request) > 65536:
                return
        head = request.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) < 2:
            return
        target = parts[1]
        headers = {}
        for line in lines[1:]:
            if ":" in line:
                name, value = line.split(":", 1)
                headers.setdefault(name.strip().lower(), value.strip())
        url = urllib.parse.urlsplit(target)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        state.log({"path": url.path, "query": query, "headers": headers,
                   "range": range_start(headers), "time": time.time()})
        segments = url.path.strip("/").split("/", 1)
        kind = segments[0]
        arg = segments[1] if len(segments) > 1 else ""
        try:
            if kind == "file":
                self.serve_file(state, target, arg, query, headers)
            elif kind == "icy":
                self.serve_icy(state, arg, query)
            elif kind == "mmsh":
                self.serve_mmsh(state, arg)
            elif kind == "redirect":
                self.serve_redirect(arg, query)
            elif kind == "to":
                time.sleep(min(float(query.get("delay", "0")), 10.0))
                self.answer("HTTP/1.0 302 Found", {"Location": query.get("url", "/")})
                self.wfile.flush()
                state.log({"answered": url.path, "path": "/answered" + url.path})
            elif kind == "status":
                self.serve_status(arg, query)
            elif kind == "auth":
                self.serve_auth(state, arg, query, headers)
            elif kind == "continue":
                self.out.write(b"HTTP/1.1 100 Continue\r\n\r\n")
                self.out.flush()
                self.wait_for_close()
            else:
                self.answer("HTTP/1.0 404 Not Found", {"Content-Type": "text/plain"}, b"unknown\n")
        except (BrokenPipeError, ConnectionResetError):
            pass

    @staticmethod
    def head(status, fields):
        text = status + "\r\n" + "".join("%s: %s\r\n" % kv for kv in fields.items()) + "\r\n"
        return text.encode("latin-1")

    def answer(self, status, fields, body=b""):
        self.out.write(self.head(status, fields) + body)

    def wait_for_close(self, seconds=60):
        """Keeps the connection open until the client closes it, at most
        seconds."""
        deadline = time.monotonic() + seconds
        self.request.settimeout(1)
        while time.monotonic() < deadline:
            try:
                if not self.request.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def send_paced(self, body, rate, limit=None, unpaced=0, write=None):
        """Sends body at rate bytes per second (at once when 0), its first
        unpaced bytes at once; at most limit bytes; each piece through
        write (the socket's own, unless given)."""
        write = write or self.out.write
        if limit is not None:
            body = body[:limit]
        if unpaced > 0 and rate:
            write(body[:unpaced])
            body = body[unpaced:]
        if not rate:
            write(body)
            return
        step = max(1, rate // 10)
        for pos in range(0, len(body), step):
            write(body[pos:pos + step])
            self.out.flush()
            time.sleep(step / rate)

    def write_chunked(self, data):
        """Writes data in chunked framing, in chunks of changing sizes."""
        pos = 0
        while pos < len(data):
            piece = data[pos:pos + self.chunk_size]
            self.out.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            pos += len(piece)
            self.chunk_size = self.chunk_size * 3 % 7919 + 1

    def serve_file(self, state, target, name, query, headers):
        data = read_file(state, name)
        if data is None:
            self.answer("HTTP/1.0 404 Not Found", {"Content-Type": "text/plain"})
            return
        if "trickle" in query:
            self.out = Trickle(self.wfile, int(query["trickle"]))
        if query.get("redirect") == "1" and state.take("redirect", target, 1):
            rest = [kv for kv in urllib.parse.parse_qsl(urllib.parse.urlsplit(target).query,
                                                        keep_blank_values=True)
                    if kv[0] != "redirect"]
            location = urllib.parse.urlsplit(target).path
            if rest:
                location += "?" + urllib.parse.urlencode(rest)
            self.answer("HTTP/1.0 302 Found", {"Location": "http://%s%s" % (self.headers_host(),
                                                                            location),
                                               "Content-Length": "0"})
            return
        asked = range_start(headers)
        if "refuse" in query and asked:
            times = query.get("refuse_times", "1")
            if state.take("refuse", target, None if times == "all" else int(times)):
                self.answer("HTTP/1.1 %s Stand-in" % query["refuse"], {"Content-Length": "0"})
                return
        whole = query.get("close") == "1"
        ranges = query.get("ranges", "1") != "0" and not whole
        start = (asked or 0) if ranges else 0
        if start > 0 and start >= len(data) and "lie" not in query:
            # As a web server answers a range that starts at the end.
            self.answer_file("HTTP/1.1 416 Range Not Satisfiable",
                             {"Content-Type": "text/html", "Content-Range": "bytes */%d" % len(data),
                              "Content-Length": "0"}, query)
            return
        start = min(start, len(data))
        fields = {"Content-Type": query.get("type", "audio/mpeg"),
                  "Content-Length": str(len(data) - start)}
        if ranges:
            fields["Accept-Ranges"] = "bytes"
        status = "HTTP/1.0 200 OK"
        if whole:
            del fields["Content-Length"]
        # A lying server answers every Range, from the first byte too, with
        # a 206.
        partial = asked is not None and (start > 0 or "lie" in query)
        if partial:
            status = "HTTP/1.1 206 Partial Content"
            fields["Content-Range"] = "bytes %d-%d/%d" % (start, len(data) - 1, len(data))
            if "lie" in query:
                fields["Content-Range"] = "bytes %d-%d/*" % (start, len(data) - 1)
                fields["Content-Length"] = "2000000000"
            lie = query.get("bad206")
            if lie == "len":
                fields["Content-Length"] = str((len(data) - start) // 2)
            elif lie == "later":
                start = min(start + 1000, len(data) - 1)
                fields["Content-Range"] = "bytes %d-%d/%d" % (start, len(data) - 1, len(data))
                fields["Content-Length"] = str(len(data) - start)
            elif lie == "end":
                fields["Content-Range"] = "bytes %d-%d/%d" % (start, len(data), len(data))
            if "late" in query:
                time.sleep(min(float(query["late"]), 10.0))
        write = None
        if "chunked" in query:
            # An HTTP/1.1 server's chunked answer.
            del fields["Content-Length"]
            fields["Transfer-Encoding"] = "chunked"
            status = status.replace("HTTP/1.0", "HTTP/1.1")
            self.chunk_size = 1000
            write = self.write_chunked
        if not self.answer_file(status, fields, query):
            return
        hold = query.get("hold") if partial else None
        if "lead" in query:
            with state.lock:
                if target not in state.led:
                    state.led.add(target)
                    hold = query["lead"]
        if hold is not None:
            self.out.flush()
            time.sleep(min(float(hold), 10.0))
        limit = None
        if "drop" in query:
            with state.lock:
                if target not in state.dropped:
                    state.dropped.add(target)
                    limit = int(query["drop"])
        if "cut" in query and state.take("cut", target, int(query["cuts"]) if "cuts" in query else None):
            cut = int(float(query["cut"]) * (len(data) - start))
            limit = cut if limit is None else min(limit, cut)
        self.send_paced(data[start:], int(query.get("rate", "0")), limit,
                        max(0, int(query.get("burst", "0")) - start), write)
        if write is not None and limit is None:
            if "tail" in query:
                self.out.flush()
                time.sleep(min(float(query["tail"]), 10.0))
            self.out.write(b"0\r\n\r\n")

    def answer_file(self, status, fields, query):
        """Sends the header of an answer of /file: its Content-Length as
        len= says, or the first half of it and nothing more when stall=
        says so. Whether the body is to follow."""
        if "len" in query and "Content-Length" in fields:
            fields["Content-Length"] = query["len"]
        if query.get("stall") == "header":
            text = self.head(status, fields)
            self.out.write(text[:len(text) // 2])
            self.out.flush()
            self.wait_for_close()
            return False
        self.answer(status, fields)
        return True

    def serve_icy(self, state, name, query):
        data = read_file(state, name)
        if data is None:
            self.answer("HTTP/1.0 404 Not Found", {"Content-Type": "text/plain"})
            return
        metaint = int(query.get("metaint", "8192"))
        titles = query.get("titles", "").split("|") if query.get("titles") else []
        every = int(query.get("every", str(metaint * 4)))
        self.answer("ICY 200 OK", {"icy-name": "Stand-in", "icy-metaint": str(metaint),
                                   "Content-Type": "audio/mpeg"})
        out = bytearray()
        sent_title = None
        for pos in range(0, len(data), metaint):
            out += data[pos:pos + metaint]
            if len(data[pos:pos + metaint]) < metaint:
                break
            title = titles[((pos + metaint) // every) % len(titles)] if titles else None
            if title is not None and title != sent_title:
                text = ("StreamTitle='%s';" % title).encode(query.get("charset", "latin-1"))
                units = (len(text) + 15) // 16
                out += bytes([units]) + text + b"\x00" * (units * 16 - len(text))
                sent_title = title
            else:
                out += b"\x00"
        self.send_paced(bytes(out), int(query.get("rate", "0")))

    def serve_mmsh(self, state, name):
        data = read_file(state, name)
        if data is None:
            self.answer("HTTP/1.0 404 Not Found", {"Content-Type": "text/plain"})
            return
        header, packets = asf_chunks(data)
        self.answer("HTTP/1.0 200 OK", {"Content-Type": "application/x-mms-framed",
                                        "Server": "Cougar/9.01.01.3841"})
        out = bytearray(mmsh_chunk(b"H", header, 0))
        for seq, packet in enumerate(packets, start=1):
            out += mmsh_chunk(b"D", packet, seq)
        out += b"$E" + struct.pack("<H", 0)
        self.wfile.write(bytes(out))

    def serve_redirect(self, arg, query):
        try:
            k = int(arg)
        except ValueError:
            k = 0
        host = query.get("host") or self.headers_host()
        self.answer("HTTP/1.0 302 Found", {"Location": "http://%s/redirect/%d" % (host, k + 1)})

    def headers_host(self):
        return "127.0.0.1:%d" % self.server.server_address[1]

    def serve_status(self, arg, query):
        code = int(arg) if arg.isdigit() else 500
        self.answer("HTTP/1.0 %d Stand-in" % code, {"Content-Type": query.get("type", "audio/mpeg")},
                    b"not audio\r\n\r\nmore\n")

    def serve_auth(self, state, name, query, headers):
        mac = query.get("MAC_ADDRESS", "")
        password = query.get("HTTP_SONARET_PASSWORD", "")
        salt = query.get("HTTP_SONARET_SALT", "")
        with state.lock:
            token = state.token
        expected = md5_upper(mac, state.password_key, token, salt)
        same_lines = (headers.get("http_sonaret_password") == password and
                      headers.get("http_sonaret_salt") == salt)
        if not state.password_key or mac != state.mac or password != expected or not same_lines:
            self.answer("HTTP/1.0 403 Forbidden", {"Content-Type": "text/plain"}, b"forbidden\n")
            return
        data = read_file(state, name)
        if data is None:
            self.answer("HTTP/1.0 404 Not Found", {"Content-Type": "text/plain"})
            return
        fields = {"Content-Type": "audio/mpeg"}
        new_token = query.get("newtoken")
        if new_token:
            fields["Sonaret-Default-Sonaret-Password"] = md5_upper(
                mac, state.password_key, state.proof_key, "0")
            fields["Sonaret-Set-New-Sonaret-Token"] = new_token
            with state.lock:
                state.token = new_token
        self.answer("HTTP/1.0 200 OK", fields)
        self.wfile.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--keys", help="ini file with [Keys] PasswordKey and ProofKey")
    parser.add_argument("--mac", default="00:00:00:00:00:00")
    args = parser.parse_args()
    server = brisvaltest.ThreadedServer(("127.0.0.1", args.port), Handler)
    server.state = State(args)
    port = server.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    print(port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
