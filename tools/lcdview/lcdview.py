#!/usr/bin/env python3
"""Shows an LCD frame as a person sees it.

    lcdview.py FRAME                 terminal text, two dot rows per line (half blocks)
    lcdview.py FRAME --ascii         64 lines of 128 characters, '#' dark, '.' light
    lcdview.py FRAME --png OUT.png [--scale N]   a PNG, N x N screen pixels per dot

FRAME is a 1028-byte frame as the display program writes it (0, 0, 128, 64,
then the 1024-byte image) or the bare 1024-byte image: 8 pages of 128 column
bytes, bit n of a byte being dot row page * 8 + n, a set bit dark.
Standard library only.
"""
import argparse
import struct
import sys
import zlib

WIDTH, HEIGHT = 128, 64


def read_frame(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) == 1028 and data[2] == WIDTH and data[3] == HEIGHT:
        data = data[4:]
    if len(data) != 1024:
        raise SystemExit("lcdview: %s is not a frame (%d bytes)" % (path, len(data)))
    return [[(data[(y // 8) * WIDTH + x] >> (y % 8)) & 1 for x in range(WIDTH)]
            for y in range(HEIGHT)]


def ascii_text(dots):
    return "\n".join("".join("#" if d else "." for d in row) for row in dots) + "\n"


def half_blocks(dots):
    glyphs = {(0, 0): " ", (1, 0): "\u2580", (0, 1): "\u2584", (1, 1): "\u2588"}
    lines = []
    for y in range(0, HEIGHT, 2):
        lines.append("".join(glyphs[(dots[y][x], dots[y + 1][x])] for x in range(WIDTH)))
    border = "+" + "-" * WIDTH + "+"
    return "\n".join([border] + ["|" + line + "|" for line in lines] + [border]) + "\n"


def png_bytes(dots, scale):
    # Dark dots on the pale green-grey of a backlit LCD.
    dark, light = (24, 32, 24), (170, 196, 150)
    w, h = WIDTH * scale + 2 * scale, HEIGHT * scale + 2 * scale
    raw = bytearray()
    for py in range(h):
        raw.append(0)
        y = py // scale - 1
        for px in range(w):
            x = px // scale - 1
            on = 0 <= x < WIDTH and 0 <= y < HEIGHT and dots[y][x]
            raw.extend(dark if on else light)

    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description="Show an LCD frame.")
    parser.add_argument("frame")
    parser.add_argument("--ascii", action="store_true")
    parser.add_argument("--png")
    parser.add_argument("--scale", type=int, default=4)
    args = parser.parse_args()
    dots = read_frame(args.frame)
    if args.png:
        with open(args.png, "wb") as f:
            f.write(png_bytes(dots, max(1, args.scale)))
    elif args.ascii:
        sys.stdout.write(ascii_text(dots))
    else:
        sys.stdout.write(half_blocks(dots))


if __name__ == "__main__":
    main()
