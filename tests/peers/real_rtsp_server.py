#!/usr/bin/env python3
"""Stand-in RealMedia RTSP server for the stream client tests.

Describes a RealMedia file (made by the ffmpeg tool at test time) in the
SDP of the RealNetworks dialect (base64 texts, MLTI opaque data, an ASM
rule book) and streams its packets as interleaved RDT on the RTSP
connection after PLAY, then the end-of-stream packet, then closes. The
DESCRIBE reply is always written in three pieces. Every request goes to
the log as one JSON line (method, URL, header lines).

Modes (the path's first folder, e.g. rtsp://host:port/options/a.rm):
  plain       the set-up and the stream
  options     an OPTIONS and a SET_PARAMETER of the server's own in the
              middle of the stream, each split across two writes; the
              client's answers are logged
  short       RDT packets too short for their header among the good ones
  oversize    a packet whose length is far beyond any buffer, then the rest
  garbage     bytes that are neither packets nor requests, then the rest
  refuse      DESCRIBE refused (404)
  refusesetup SETUP refused (454)
  badsdp      an SDP whose average packet size is 0

  real_rtsp_server.py --root DIR --log FILE --port-file FILE
"""
import argparse
import base64
import os
import struct
import sys
import time

import brisvaltest

ETAG = "etag-4711"
SESSION = "31337-1"


def read_rm(path):
    """The file's header values and its packets (stream, time, flags, payload)."""
    data = open(path, "rb").read()
    at = 18
    info = {"title": b"", "author": b"", "copyright": b"", "comment": b""}
    packets = []
    while at + 10 <= len(data):
        tag = data[at:at + 4]
        size = struct.unpack(">I", data[at + 4:at + 8])[0]
        body = data[at + 10:at + size]
        if tag == b"PROP":
            (info["max_bit_rate"], info["avg_bit_rate"], info["max_packet"], info["avg_packet"], _, info["duration"],
             info["preroll"]) = struct.unpack(">IIIIIII", body[:28])
        elif tag == b"CONT":
            p = 0
            for key in ("title", "author", "copyright", "comment"):
                n = struct.unpack(">H", body[p:p + 2])[0]
                info[key] = body[p + 2:p + 2 + n]
                p += 2 + n
        elif tag == b"MDPR":
            p = 30
            n = body[p]
            info["stream_name"] = body[p + 1:p + 1 + n]
            p += 1 + n
            n = body[p]
            info["mime"] = body[p + 1:p + 1 + n]
            p += 1 + n
            n = struct.unpack(">I", body[p:p + 4])[0]
            info["type_specific"] = body[p + 4:p + 4 + n]
        elif tag == b"DATA":
            p = at + 18
            while p + 12 <= len(data) and data[p:p + 4] != b"INDX":
                version, length, stream, stamp, group, flags = struct.unpack(">HHHIBB", data[p:p + 12])
                if length < 12:
                    break
                packets.append((stream, stamp, flags, data[p + 12:p + length]))
                p += length
            break
        at += size
    if packets:
        info["duration"] = max(info.get("duration", 0), packets[-1][1] + 20)
    return info, packets


def sdp_for(info, mode):
    b64 = lambda b: base64.b64encode(b).decode()
    # Two rules; the client's bandwidth takes the second, which the MLTI
    # table maps to the real codec data (the first block is a decoy).
    mlti = (b"MLTI" + struct.pack(">H", 2) + struct.pack(">HH", 0, 1) + struct.pack(">H", 2) +
            struct.pack(">I", 4) + b"junk" + struct.pack(">I", len(info["type_specific"])) + info["type_specific"])
    avg_packet = 0 if mode == "badsdp" else 20
    lines = [
        "v=0",
        "o=- 1 1 IN IP4 127.0.0.1",
        "s=stand-in",
        "a=StreamCount:integer;1",
        'a=Title:buffer;"%s"' % b64(info["title"]),
        'a=Author:buffer;"%s"' % b64(info["author"]),
        'a=Copyright:buffer;"%s"' % b64(info["copyright"]),
        "a=Flags:integer;2",
        "a=length:npt=%d.%03d" % (info["duration"] // 1000, info["duration"] % 1000),
        "m=audio 0 RTP/AVP 101",
        "a=control:streamid=0",
        "a=MaxBitRate:integer;%d" % info["avg_bit_rate"],
        "a=MaxPacketSize:integer;%d" % avg_packet,
        "a=StartTime:integer;0",
        "a=Preroll:integer;%d" % info["preroll"],
        'a=StreamName:string;"%s"' % info["stream_name"].decode("latin-1"),
        'a=mimetype:string;"%s"' % info["mime"].decode("latin-1"),
        'a=OpaqueData:buffer;"%s"' % b64(mlti),
        'a=ASMRuleBook:string;"#($Bandwidth < 6000),AverageBandwidth=4000,Priority=5;'
        '#($Bandwidth >= 6000),AverageBandwidth=8000,Priority=5;"',
    ]
    return ("\r\n".join(lines) + "\r\n").encode()


def rdt(stream, stamp, flags, payload, seq):
    marker = 0 if flags & 2 else 1
    d = len(payload) + 10
    return (b"$" + struct.pack(">I", d)[1:] + bytes([0x40 | (stream << 1)]) + struct.pack(">H", seq & 0xFFFF) +
            bytes([marker]) + struct.pack(">I", stamp) + b"\0\0" + payload)


class Session:
    def __init__(self, conn, args, log):
        self.conn = conn
        self.args = args
        self.log = log
        self.buffer = b""
        self.mode = "plain"
        self.file = None

    def read_message(self):
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.conn.recv(4096)
            if not chunk:
                raise EOFError
            self.buffer += chunk
        end = self.buffer.index(b"\r\n\r\n") + 4
        head, self.buffer = self.buffer[:end].decode("latin-1"), self.buffer[end:]
        lines = head.split("\r\n")
        return lines[0], [line for line in lines[1:] if line]

    def field(self, lines, name):
        for line in lines:
            if line.lower().startswith(name.lower() + ":"):
                return line.split(":", 1)[1].strip()
        return ""

    def reply(self, cseq, status="200 OK", extra="", body=b"", pieces=1):
        text = ("RTSP/1.0 %s\r\nCSeq: %s\r\nServer: stand-in\r\n%s" % (status, cseq, extra)).encode()
        if body:
            text += ("content-length: %d\r\n" % len(body)).encode()
        text += b"\r\n" + body
        if pieces == 1:
            self.conn.sendall(text)
            return
        step = len(text) // pieces + 1
        for i in range(0, len(text), step):
            self.conn.sendall(text[i:i + step])
            time.sleep(0.05)

    def run(self):
        while True:
            first, lines = self.read_message()
            method, url = first.split(" ")[:2]
            self.log({"method": method, "url": url, "headers": lines})
            cseq = self.field(lines, "CSeq")
            if method == "OPTIONS":
                self.reply(cseq, extra="Public: OPTIONS, DESCRIBE, SETUP, PLAY, SET_PARAMETER\r\n")
            elif method == "DESCRIBE":
                path = url.split("://", 1)[1].split("/", 1)[1]
                parts = path.split("/")
                if len(parts) > 1:
                    self.mode = parts[0]
                self.file = os.path.join(self.args.root, os.path.basename(parts[-1]))
                self.log({"mode": self.mode})
                if self.mode == "refuse" or not os.path.exists(self.file):
                    self.reply(cseq, "404 Not Found")
                    continue
                self.info, self.packets = read_rm(self.file)
                self.reply(cseq, extra="ETag: %s\r\nContent-Type: application/sdp\r\n" % ETAG,
                           body=sdp_for(self.info, self.mode), pieces=3)
            elif method == "SETUP":
                if self.mode == "refusesetup":
                    self.reply(cseq, "454 Session Not Found")
                    continue
                self.reply(cseq, extra="Session: %s\r\nTransport: x-pn-tng/tcp;interleaved=0\r\n" % SESSION)
            elif method == "SET_PARAMETER":
                self.reply(cseq, extra="Session: %s\r\n" % SESSION)
            elif method == "PLAY":
                self.reply(cseq, extra="Session: %s\r\nRTP-Info: url=%s;seq=0;rtptime=0\r\n" % (SESSION, url))
                self.stream()
                return
            else:
                self.reply(cseq, "501 Not Implemented")

    def server_request(self, text, cseq):
        half = len(text) // 2
        self.conn.sendall(text[:half])
        time.sleep(0.05)
        self.conn.sendall(text[half:])
        first, lines = self.read_message()
        self.log({"answer": first, "headers": lines, "to": cseq})

    def stream(self):
        out = []
        for i, (stream, stamp, flags, payload) in enumerate(self.packets):
            if self.mode == "options" and i == len(self.packets) // 3:
                self.conn.sendall(b"".join(out))
                out = []
                self.server_request(b"OPTIONS * RTSP/1.0\r\nCSeq: 90\r\nSession: %s\r\n\r\n" % SESSION.encode(), 90)
            if self.mode == "options" and i == 2 * len(self.packets) // 3:
                self.conn.sendall(b"".join(out))
                out = []
                self.server_request(b"SET_PARAMETER * RTSP/1.0\r\nCSeq: 91\r\nContent-Length: 10\r\n\r\nPing: Pong",
                                    91)
            if self.mode == "short" and i % 10 == 5:
                out.append(b"$\0\0\x03\x40\0\0")
            if self.mode == "oversize" and i == 5:
                out.append(b"$\xff\xff\xff\x40\0\0\0" + b"\0" * 100)
                break
            if self.mode == "garbage" and i == 5:
                out.append(b"this is neither a packet nor a request")
                break
            out.append(rdt(stream, stamp, flags, payload, i))
        out.append(b"$\0\0\x03\x00\0\x06")
        self.conn.sendall(b"".join(out))
        self.log({"sent": len(self.packets)})
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    brisvaltest.serve_sessions(args.log, args.port_file,
                               lambda conn, log: Session(conn, args, log).run(),
                               errors=(EOFError, OSError, ValueError))


if __name__ == "__main__":
    sys.exit(main())
