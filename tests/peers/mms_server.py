#!/usr/bin/env python3
"""Stand-in MMS-over-TCP server for the stream client tests.

Replays an ASF file (made by the ffmpeg tool at test time) the way an MMS
server does: it answers the client's handshake commands, sends the ASF
header (up to the data object's header) as header packets, then every data
packet as a media packet with its trailing padding left out (the client
pads it back), pings the client, and ends with the end-of-stream command.
Every command it receives goes to the log as one JSON line.

Modes (the file path's first folder, e.g. /ping/a.wma):
  plain      the handshake and the stream
  ping       pings during the handshake, between header packets and
             in the middle of the stream, each answer expected and logged
  split      every write cut into pieces of 37 bytes with pauses
  short      a media packet whose length is below its pre-header
  oversize   a media packet longer than the packet size
  bighead    a header of more than 8,192 bytes
  hugecmd    a command whose length field is far beyond any buffer

  mms_server.py --root DIR --log FILE --port-file FILE
"""
import argparse
import os
import struct
import sys
import time

import brisvaltest

SIGNATURE = 0xB00BFACE
FILE_PROPERTIES = bytes.fromhex("a1dcab8c47a9cf118ee400c00c205365")


def command(number, seq, arg1=0, arg2=0, payload=b""):
    """A server command: the client's layout with the server's direction."""
    units = (len(payload) + 7) // 8
    body = payload + b"\0" * (units * 8 - len(payload))
    head = struct.pack("<IIIIIIIIIIII", 1, SIGNATURE, units * 8 + 32, 0x20534D4D, units + 4, seq, 0, 0,
                       units + 2, 0x00040000 | number, arg1, arg2)
    return head + body


def data_packet(seq, kind, payload):
    return struct.pack("<IBBH", seq, kind, 0, len(payload) + 8) + payload


def read_asf(path):
    data = open(path, "rb").read()
    header_size = struct.unpack("<Q", data[16:24])[0]
    at = data.find(FILE_PROPERTIES, 30, header_size)
    packet_size = struct.unpack("<I", data[at + 92:at + 96])[0]
    data_size = struct.unpack("<Q", data[header_size + 16:header_size + 24])[0]
    header = data[:header_size + 50]
    body = data[header_size + 50:header_size + data_size]
    packets = [body[i:i + packet_size] for i in range(0, len(body) - packet_size + 1, packet_size)]
    return header, packet_size, packets


class Session:
    def __init__(self, conn, args, log):
        self.conn = conn
        self.args = args
        self.log = log
        self.seq = 0
        self.mode = "plain"
        self.split = False

    def send(self, data):
        if not self.split:
            self.conn.sendall(data)
            return
        for i in range(0, len(data), 37):
            self.conn.sendall(data[i:i + 37])
            time.sleep(0.001)

    def send_command(self, number, arg1=0, arg2=0, payload=b""):
        self.send(command(number, self.seq, arg1, arg2, payload))
        self.seq += 1

    def read_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.conn.recv(n - len(out))
            if not chunk:
                raise EOFError
            out += chunk
        return out

    def read_command(self):
        head = self.read_exact(16)
        one, sig, length = struct.unpack("<III", head[:12])
        if sig != SIGNATURE or length > 65536:
            raise EOFError
        rest = self.read_exact(length)
        whole = head + rest
        number = struct.unpack("<I", whole[36:40])[0]
        entry = {"command": number & 0xFFFF, "direction": number >> 16, "sequence": struct.unpack("<I", whole[20:24])[0],
                 "length": len(whole), "arg1": struct.unpack("<I", whole[40:44])[0],
                 "arg2": struct.unpack("<I", whole[44:48])[0], "payload": whole[48:].hex()}
        self.log(entry)
        return entry

    def expect_ping_answer(self):
        entry = self.read_command()
        if entry["command"] != 0x1B:
            raise EOFError

    def ping(self):
        self.send_command(0x1B)
        self.expect_ping_answer()

    def run(self):
        hello = self.read_command()
        if hello["command"] != 0x01:
            return
        self.send_command(0x01, 0, 0, b"\0" * 40)
        self.read_command()  # transport
        self.send_command(0x02, 0, 0, b"\0" * 8)
        opened = self.read_command()
        if opened["command"] != 0x05:
            return
        name = bytes.fromhex(opened["payload"])[8:].decode("utf-16-le").split("\0")[0]
        parts = name.split("/")
        if len(parts) > 1:
            self.mode = parts[0]
            name = "/".join(parts[1:])
        self.split = self.mode == "split"
        path = os.path.join(self.args.root, os.path.basename(name))
        self.log({"open": name, "mode": self.mode})
        header, packet_size, packets = read_asf(path)
        if self.mode == "ping":
            self.ping()
        self.send_command(0x06, 0, 0, b"\0" * 56)
        request = self.read_command()
        if request["command"] != 0x15:
            return
        self.send_command(0x11, 0, 0, b"\0" * 40)
        if self.mode == "bighead":
            header = header[:30] + b"\0" * 9000 + header[30:]
        half = len(header) // 2
        self.send(data_packet(0, 2, header[:half]))
        if self.mode == "ping":
            self.ping()
        self.send(data_packet(1, 2, header[half:]))
        selection = self.read_command()
        if selection["command"] != 0x33:
            return
        self.send_command(0x21, 0, 0, b"\0" * 8)
        start = self.read_command()
        if start["command"] != 0x07:
            return
        self.send_command(0x05)
        for i, packet in enumerate(packets):
            if self.mode == "ping" and i == len(packets) // 2:
                self.ping()
            payload = packet.rstrip(b"\0")
            if self.mode == "short" and i == 3:
                self.send(struct.pack("<IBBH", i, 4, 0, 5) + payload)
                break
            if self.mode == "oversize" and i == 3:
                payload = packet + b"\x55" * 100
            if self.mode == "hugecmd" and i == 3:
                self.send(struct.pack("<III", 1, SIGNATURE, 0x7FFFFFF0) + b"x" * 64)
                break
            self.send(data_packet(i, 4, payload))
        self.send_command(0x1E)
        self.log({"sent": len(packets)})
        # The client closes after the end of stream.
        self.conn.settimeout(10)
        try:
            while self.conn.recv(4096):
                pass
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    brisvaltest.serve_sessions(args.log, args.port_file,
                               lambda conn, log: Session(conn, args, log).run())


if __name__ == "__main__":
    sys.exit(main())
