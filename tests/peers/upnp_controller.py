#!/usr/bin/env python3
"""A scripted stand-in for the controller on the UPnP link (127.0.0.1:2005).

Connects as the controller, records every frame the UPnP program sends
(command, A, B, payload), answers the renderer's queries the way the play
screen does (volume, mute, transport info, transport settings, position
info) unless told to stay silent, and sends network notices and player
status notices on request.

Used as a module by the system tests:

    c = UPnPController(port=2005); c.connect(); c.network(True)
    c.wait_for(lambda f: f.command == 0x4a, 5)

or from the command line to log frames: upnp_controller.py --log FILE.
Python standard library only.
"""
import argparse
import socket
import struct
import threading
import time

MODULE_UPNP = 6
NETWORK_STATE = 0x07
GET_VOLUME, GET_VOLUME_RES = 0x40, 0x41
GET_MUTE, GET_MUTE_RES = 0x42, 0x43
GET_TRANSPORT_INFO, GET_TRANSPORT_INFO_RES = 0x44, 0x45
GET_TRANSPORT_SETTINGS, GET_TRANSPORT_SETTINGS_RES = 0x46, 0x47
GET_POSITION_INFO, GET_POSITION_INFO_RES = 0x48, 0x49
SET_URI = 0x4a
DMR_STATUS = 0x4b


def field(payload, offset, width):
    raw = payload[offset:offset + width]
    return raw.split(b"\0", 1)[0].decode("latin-1")


def fixed(text, width):
    raw = text.encode("latin-1")[:width - 1]
    return raw + b"\0" * (width - len(raw))


def frame(command, a=0, b=0, payload=b""):
    return struct.pack("<BBBBH", a, b, command, MODULE_UPNP, len(payload)) + payload


class Frame:
    def __init__(self, data):
        self.a, self.b, self.command, self.module, self.length = struct.unpack("<BBBBH", data[:6])
        self.payload = data[6:]
        self.at = time.monotonic()

    def set_uri(self):
        """uri, title, artist of a SET_URI request."""
        return (field(self.payload, 0, 1024), field(self.payload, 1024, 128),
                field(self.payload, 1152, 128))

    def __repr__(self):
        return "%02x a%x b%x len%d" % (self.command, self.a, self.b, self.length)


class UPnPController:
    def __init__(self, port=2005):
        self.port = port
        self.sock = None
        self.frames = []
        self.cond = threading.Condition()
        self.silent = False
        self.volume = 42
        self.muted = False
        self.state = 1
        self.position = dict(track=1, duration="00:03:20", title="Title & more",
                             artist="Caf\xe9 <Band>", uri="http://radio.test/s", elapsed="00:00:07")
        self.closed = False

    def connect(self, seconds=10.0):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=2)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        self.sock.settimeout(None)
        threading.Thread(target=self._read, daemon=True).start()

    def close(self):
        if self.sock:
            try:
                self.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.sock.close()

    def send(self, data):
        self.sock.sendall(data)

    def network(self, up):
        self.send(frame(NETWORK_STATE, 0, 1 if up else 2))

    def status(self, state, uri=""):
        self.send(frame(DMR_STATUS, state, 1, fixed(uri, 1024)))

    def _answer(self, f):
        if self.silent:
            return
        if f.command == GET_VOLUME:
            self.send(frame(GET_VOLUME_RES, 0, self.volume))
        elif f.command == GET_MUTE:
            self.send(frame(GET_MUTE_RES, 0, 1 if self.muted else 0))
        elif f.command == GET_TRANSPORT_INFO:
            self.send(frame(GET_TRANSPORT_INFO_RES, 0, 0, bytes([self.state, 0]) + fixed("1", 4)))
        elif f.command == GET_TRANSPORT_SETTINGS:
            self.send(frame(GET_TRANSPORT_SETTINGS_RES, 0, 0, b"\0"))
        elif f.command == GET_POSITION_INFO:
            p = self.position
            payload = (bytes([p["track"]]) + fixed(p["duration"], 9) + fixed(p["title"], 128) +
                       fixed(p["artist"], 128) + fixed(p["uri"], 256) + fixed(p["elapsed"], 9) +
                       b"\0\0\0")
            self.send(frame(GET_POSITION_INFO_RES, 0, 0, payload))

    def _read(self):
        buf = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                with self.cond:
                    self.closed = True
                    self.cond.notify_all()
                return
            buf += chunk
            while len(buf) >= 6:
                size = 6 + struct.unpack("<H", buf[4:6])[0]
                if len(buf) < size:
                    break
                f = Frame(buf[:size])
                buf = buf[size:]
                with self.cond:
                    self.frames.append(f)
                    self.cond.notify_all()
                try:
                    self._answer(f)
                except OSError:
                    pass

    def wait_for(self, predicate, seconds):
        """The first recorded frame matching predicate, waiting at most seconds; None."""
        deadline = time.monotonic() + seconds
        with self.cond:
            while True:
                for f in self.frames:
                    if predicate(f):
                        return f
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def take(self):
        """Every frame recorded so far, and forget them."""
        with self.cond:
            out, self.frames = self.frames, []
            return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, default=2005)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--up", action="store_true", help="report the network up once connected")
    args = p.parse_args()
    c = UPnPController(args.port)
    c.connect()
    if args.up:
        c.network(True)
    end = time.monotonic() + args.seconds
    seen = 0
    while time.monotonic() < end and not c.closed:
        time.sleep(0.1)
        with c.cond:
            for f in c.frames[seen:]:
                print(f, flush=True)
            seen = len(c.frames)


if __name__ == "__main__":
    main()
