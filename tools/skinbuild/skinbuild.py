#!/usr/bin/env python3
"""Builds the display program's skin file "skin.data".

    skinbuild.py OUTPUT [--fonts DIR]

The skin is a sequence of records: u16 LE length (head included), u8 width,
u8 height, u8 kind, u8 code, then ceil(height / 8) bands of width column
bytes (bit n of a byte is dot row band * 8 + n; a set bit is dark).

Kinds: 1 large clock glyphs (0-9, 10 the colon's blank phase, 11 the colon),
2 font (ISO 8859-1), 3 icons, 4 second font (ISO 8859-2); both fonts also
hold the input editor's delete (8) and insert (26) marks.

The fonts come from the public-domain misc-fixed fonts of Debian's
xfonts-base package (6x9 for texts, 12x24 for the clock); the icons are
drawn here. The output is byte-for-byte reproducible.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcf  # noqa: E402

KIND_CLOCK, KIND_FONT, KIND_ICON, KIND_SECOND_FONT = 1, 2, 3, 4


class Canvas:
    """A small monochrome picture; (x, y) with y down."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0] * w for _ in range(h)]

    def set(self, x, y, v=1):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = v

    def get(self, x, y):
        return self.px[y][x] if 0 <= x < self.w and 0 <= y < self.h else 0

    def hline(self, x0, x1, y, v=1):
        for x in range(x0, x1 + 1):
            self.set(x, y, v)

    def vline(self, x, y0, y1, v=1):
        for y in range(y0, y1 + 1):
            self.set(x, y, v)

    def rect(self, x0, y0, x1, y1, v=1):
        self.hline(x0, x1, y0, v)
        self.hline(x0, x1, y1, v)
        self.vline(x0, y0, y1, v)
        self.vline(x1, y0, y1, v)

    def fill(self, x0, y0, x1, y1, v=1):
        for y in range(y0, y1 + 1):
            self.hline(x0, x1, y, v)

    def line(self, x0, y0, x1, y1, v=1):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, v)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def circle(self, cx, cy, r, v=1):
        x, y, d = r, 0, 1 - r
        while x >= y:
            for px, py in ((x, y), (y, x), (-y, x), (-x, y), (-x, -y), (-y, -x), (y, -x), (x, -y)):
                self.set(cx + px, cy + py, v)
            y += 1
            if d < 0:
                d += 2 * y + 1
            else:
                x -= 1
                d += 2 * (y - x) + 1

    def art(self, x0, y0, rows):
        for y, row in enumerate(rows):
            for x, ch in enumerate(row):
                if ch == "#":
                    self.set(x0 + x, y0 + y)

    def blit(self, x0, y0, rows):
        for y, row in enumerate(rows):
            for x, v in enumerate(row):
                if v:
                    self.set(x0 + x, y0 + y)

    def record(self, kind, code):
        bands = (self.h + 7) // 8
        body = bytearray()
        for b in range(bands):
            for x in range(self.w):
                byte = 0
                for n in range(8):
                    if self.get(x, b * 8 + n):
                        byte |= 1 << n
                body.append(byte)
        head = struct.pack("<HBBBB", 6 + len(body), self.w, self.h, kind, code)
        return head + bytes(body)


def from_art(rows):
    c = Canvas(max(len(r) for r in rows), len(rows))
    c.art(0, 0, rows)
    return c


# ---------------------------------------------------------------- fonts

def text_font_records(font, kind):
    """Proportional texts from a fixed font: each glyph is cut to its inked
    columns plus one blank column; a blank glyph is 3 dots wide."""
    out = []
    height = font.ascent + font.descent
    for code in range(32, 256):
        g = font.glyph(code)
        if g is None:
            continue
        cols = [x for x in range(g.advance) if any(row[x] for row in g.rows)]
        if not cols:
            c = Canvas(3, height)
        else:
            x0, x1 = min(cols), max(cols)
            c = Canvas(x1 - x0 + 2, height)
            for y, row in enumerate(g.rows):
                for x in range(x0, x1 + 1):
                    if row[x]:
                        c.set(x - x0, y)
        out.append(c.record(kind, code))
    return out


# The input editor's two marks travel inside the text as the bytes 8 and 26;
# the fonts have no fitting glyph for them. Delete erases the character
# before it (a backspace key), insert adds one (a boxed plus). Both stand
# on the baseline, one row above the capitals, with the font's blank column.
DELETE_MARK, INSERT_MARK = 8, 26


def mark_records(font, kind):
    height = font.ascent + font.descent
    marks = {
        DELETE_MARK: ["...######.", "..#.....#.", ".#..#.#.#.", "#....#..#.",
                      ".#..#.#.#.", "..#.....#.", "...######."],
        INSERT_MARK: ["#######.", "#.....#.", "#..#..#.", "#.###.#.", "#..#..#.",
                      "#.....#.", "#######."],
    }
    out = []
    for code, rows in sorted(marks.items()):
        c = Canvas(len(rows[0]), height)
        c.art(0, font.ascent - len(rows), rows)
        out.append(c.record(kind, code))
    return out


def clock_glyph(font, ch, top, height):
    g = font.glyph(ord(ch))
    c = Canvas(g.advance, height)
    for y in range(height):
        for x in range(g.advance):
            # Emboldened: each dot also darkens its right neighbour.
            if g.rows[top + y][x]:
                c.set(x, y)
                c.set(x + 1, y)
    return c


def clock_records(font):
    top, height = 2, 20
    out = [clock_glyph(font, str(d), top, height).record(KIND_CLOCK, d) for d in range(10)]
    out.append(Canvas(font.glyph(ord(":")).advance, height).record(KIND_CLOCK, 10))
    out.append(clock_glyph(font, ":", top, height).record(KIND_CLOCK, 11))
    return out


def draw_text(canvas, font, x, y, text):
    """Fixed-font text onto a canvas; returns the x after it."""
    for ch in text:
        g = font.glyph(ord(ch))
        if g:
            canvas.blit(x, y, g.rows)
            x += g.advance
    return x


# ---------------------------------------------------------------- icons

def wifi(level):
    c = Canvas(12, 9)
    for i in range(4):
        h = 2 + 2 * i
        x = 1 + 3 * i
        if i < level:
            c.fill(x, 8 - h, x + 1, 8)
        else:
            c.hline(x, x + 1, 8)
    return c


def no_network():
    return from_art([
        "#.....#.....",
        ".#...#......",
        "..#.#.......",
        "...#........",
        "..#.#.......",
        ".#...#......",
        "#.....#.....",
        "............",
        ".#.#.#.#.#..",
    ])


def battery(fill, charging=False, alert=False):
    c = Canvas(14, 9)
    c.rect(0, 1, 11, 7)
    c.fill(12, 3, 13, 5)
    if fill:
        c.fill(2, 3, 2 + fill - 1, 5)
    if charging:
        bolt = ["...#.", "..#..", ".####", "..#..", ".#..."]
        for y, row in enumerate(bolt):
            for x, ch in enumerate(row):
                if ch == "#":
                    # Light on a filled battery, dark on an empty one.
                    c.set(3 + x, 2 + y, 0 if fill else 1)
    if alert:
        c.vline(6, 2, 4)
        c.set(6, 6)
    return c


def blank(w, h):
    return Canvas(w, h)


def arrow_left():
    return from_art(["...#...", "..##...", ".######", "#######", ".######", "..##...", "...#..."])


def arrow_right():
    return from_art(["...#...", "...##..", "######.", "#######", "######.", "...##..", "...#..."])


def play():
    return from_art(["#.....", "###...", "#####.", "######", "#####.", "###...", "#....."])


def pause():
    return from_art(["##.##", "##.##", "##.##", "##.##", "##.##", "##.##", "##.##"])


def stop():
    return from_art(["######", "######", "######", "######", "######", "######"])


def folder():
    return from_art(["###....", "#..####", "#.....#", "#.....#", "#.....#", "#######"])


def note():
    return from_art(["..####", "..#..#", "..#..#", "..#..#", "###.##", "###.##", "##...."])


def bell():
    return from_art(["...#...", "..###..", ".#####.", ".#####.", ".#####.", "#######", "...#..."])


def star():
    return from_art(["...#...", "...#...", "#######", ".#####.", "..###..", ".##.##.", "#.....#"])


def lock():
    return from_art([".###.", "#...#", "#...#", "#####", "##.##", "##.##", "#####"])


def coin():
    return from_art([".###.", "#.#.#", "#.#..", ".###.", "..#.#", "#.#.#", ".###."])


def repeat():
    return from_art([".####.", "#....#", "#...###", "#....#.", ".#....", "..###."])


def shuffle():
    return from_art(["##...##", "..#.#..", "...#...", "..#.#..", "##...##"])


def server():
    return from_art(["#######", "#.....#", "#######", "#.....#", "#######", "...#...", ".#####."])


def container():
    return from_art(["###....", "#######", "#.....#", "#.###.#", "#.....#", "#######"])


def playlist():
    return from_art(["###....", "#######", "#.....#", "#.#.#.#", "#.....#", "#.#.#.#", "#######"])


def media_item():
    return from_art(["#####.", "#...##", "#.#..#", "#.##.#", "#.#..#", "#....#", "######"])


def dot_marker():
    return from_art([".##.", "####", "####", ".##."])


def selection_marker():
    return from_art(["#...", "##..", "###.", "##..", "#..."])


def list_marker():
    # The list scrolls both ways (and wraps): an arrow up over an arrow down,
    # as tall as the counter's digits.
    return from_art(["..#..", ".###.", "#####", ".....", "#####", ".###.", "..#.."])


def ok_mark():
    return from_art(["......#", ".....##", "#...##.", "##.##..", ".###...", "..#...."])


def cross_mark():
    return from_art(["#....#", ".#..#.", "..##..", "..##..", ".#..#.", "#....#"])


def popup_frame():
    c = Canvas(48, 32)
    c.rect(0, 0, 47, 31)
    return c


def popup_info():
    c = popup_frame()
    c.circle(24, 15, 11)
    c.art(18, 10, ["...........#", "..........##", ".........##.", "#.......##..",
                   "##.....##...", ".##...##....", "..##.##.....", "...###......",
                   "....#......."])
    return c


def popup_warning():
    c = popup_frame()
    c.line(24, 4, 11, 27)
    c.line(24, 4, 37, 27)
    c.hline(11, 37, 27)
    c.fill(23, 11, 25, 20)
    c.fill(23, 23, 25, 25)
    return c


def popup_error():
    c = popup_frame()
    c.circle(24, 15, 11)
    for d in range(-1, 2):
        c.line(19 + d, 10, 29 + d, 20)
        c.line(29 + d, 10, 19 + d, 20)
    return c


def popup_wait():
    c = popup_frame()
    c.hline(16, 32, 5)
    c.hline(16, 32, 26)
    for y in range(6, 16):
        half = (15 - y) * 7 // 10
        c.set(24 - half - 1, y)
        c.set(24 + half + 1, y)
        if y >= 12:
            c.hline(24 - half, 24 + half, y)
    for y in range(16, 26):
        half = (y - 16) * 7 // 10
        c.set(24 - half - 1, y)
        c.set(24 + half + 1, y)
        if y >= 22:
            c.hline(24 - half, 24 + half, y)
    c.vline(24, 16, 21)
    return c


def volume(step, steps=15):
    c = popup_frame()
    c.art(4, 9, ["....##", "...###", "######", "######", "######", "######", "######",
                 "...###", "....##"])
    x0, x1 = 14, 43
    c.rect(x0, 11, x1, 19)
    filled = min(step, steps) * (x1 - x0 - 3) // steps
    if filled > 0:
        c.fill(x0 + 2, 13, x0 + 1 + filled, 17)
    return c


def letter(font, ch):
    c = popup_frame()
    g = font.glyph(ord(ch))
    c.blit(24 - g.advance // 2, 8, g.rows)
    return c


def form_level(value):
    """A 12-step level bar between the "-" and "+" of a form row."""
    c = Canvas(49, 7)
    c.rect(0, 0, 48, 6)
    for i in range(12):
        x = 2 + 4 * i
        if i < value:
            c.fill(x, 2, x + 2, 4)
    return c


def gauge(percent):
    """The bottom-line progress gauge, 100 dots long."""
    c = Canvas(102, 8)
    c.rect(0, 0, 101, 7)
    filled = min(percent, 100)
    if filled:
        c.fill(1, 2, filled, 5)
    return c


def start_picture(big, small):
    c = Canvas(128, 64)
    c.rect(0, 0, 127, 63)
    c.rect(2, 2, 125, 61)
    title = "Brisval"
    width = sum(big.glyph(ord(ch)).advance for ch in title)
    x = (128 - width) // 2
    for ch in title:
        g = big.glyph(ord(ch))
        rows = g.rows
        # Emboldened like the clock digits.
        for y, row in enumerate(rows):
            for gx, v in enumerate(row):
                if v:
                    c.set(x + gx, 10 + y)
                    c.set(x + gx + 1, 10 + y)
        x += g.advance
    sub = "Internet Radio"
    width = sum(small.glyph(ord(ch)).advance for ch in sub)
    draw_text(c, small, (128 - width) // 2, 44, sub)
    # A little sound wave on each side of the subtitle.
    for i, r in enumerate((3, 6, 9)):
        for dy in range(-r, r + 1):
            c.set(14 - i * 3, 48 + dy)
            c.set(113 + i * 3, 48 + dy)
    return c


def icon_records(small, big, digits):
    icons = {}
    for level in range(1, 5):
        icons[level] = wifi(level)
    icons[15] = no_network()
    # Status icons (battery and charger states). The display draws 5 to 8
    # for the power monitor's four level steps, lowest first.
    icons[5] = battery(0, alert=True)
    icons[6] = battery(3)
    icons[7] = battery(6)
    icons[8] = battery(9)
    icons[9] = battery(0, charging=True)
    icons[10] = battery(9, charging=True)
    icons[85] = battery(9, charging=True)
    icons[11] = pause()
    icons[12] = play()
    icons[13] = arrow_left()
    icons[14] = arrow_right()
    icons[16] = folder()
    icons[17] = note()
    icons[18] = bell()
    icons[19] = lock()
    icons[20] = blank(10, 10)   # erases 18, 97 and 98
    icons[22] = star()
    icons[23] = stop()
    icons[24] = repeat()
    icons[25] = shuffle()
    icons[26] = star()
    icons[27] = popup_error()
    icons[28] = popup_info()
    icons[29] = popup_warning()
    icons[30] = popup_wait()
    for step in range(1, 20):
        icons[30 + step] = volume(step)
    icons[50] = start_picture(big, small)
    icons[51] = list_marker()
    icons[52] = coin()
    for value in range(13):
        icons[60 + value] = form_level(value)
    icons[80] = selection_marker()
    icons[83] = ok_mark()
    icons[84] = cross_mark()
    icons[90] = container()
    icons[91] = server()
    icons[92] = playlist()
    icons[93] = media_item()
    icons[97] = dot_marker()
    icons[98] = bell()
    for p in range(101):
        icons[100 + p] = gauge(p)
    for i, ch in enumerate("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"):
        icons[201 + i] = letter(digits, ch)
    return [icons[code].record(KIND_ICON, code) for code in sorted(icons)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("output")
    parser.add_argument("--fonts", default="/usr/share/fonts/X11/misc")
    args = parser.parse_args()

    def font(name):
        path = os.path.join(args.fonts, name)
        if not os.path.exists(path):
            sys.exit("skinbuild: %s is missing (install the xfonts-base package)" % path)
        return pcf.PcfFont(path)

    latin1 = font("6x9-ISO8859-1.pcf.gz")
    latin2 = font("6x9-ISO8859-2.pcf.gz")
    clock = font("12x24.pcf.gz")
    letters = font("10x20-ISO8859-1.pcf.gz")
    title = font("9x18B-ISO8859-1.pcf.gz")

    records = []
    records += clock_records(clock)
    records += mark_records(latin1, KIND_FONT)
    records += text_font_records(latin1, KIND_FONT)
    records += icon_records(latin1, title, letters)
    records += mark_records(latin2, KIND_SECOND_FONT)
    records += text_font_records(latin2, KIND_SECOND_FONT)
    data = b"".join(records)
    tmp = args.output + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, args.output)
    print("skinbuild: %d records, %d bytes -> %s" % (len(records), len(data), args.output))


if __name__ == "__main__":
    main()
