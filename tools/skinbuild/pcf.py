"""Reader of X11 PCF bitmap fonts (the misc-fixed fonts of xfonts-base).

Only what a skin needs: per character code, its advance width, the font's
ascent and descent, and the glyph's dots placed in a cell of advance x
(ascent + descent) rows.
"""
import gzip
import struct

PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8

PCF_COMPRESSED_METRICS = 0x100


class Glyph:
    def __init__(self, advance, rows):
        self.advance = advance  # dot columns
        self.rows = rows        # list of lists of 0/1, ascent + descent rows


class PcfFont:
    def __init__(self, path):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"\x01fcp":
            raise ValueError("%s: not a PCF font" % path)
        (count,) = struct.unpack_from("<I", self.data, 4)
        self.tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from("<IIII", self.data, 8 + 16 * i)
            self.tables[kind] = (fmt, size, offset)
        self._read_accelerators()
        self._read_metrics()
        self._read_bitmaps()
        self._read_encodings()

    def _fmt(self, kind):
        fmt, _, offset = self.tables[kind]
        (fmt2,) = struct.unpack_from("<I", self.data, offset)
        endian = ">" if fmt2 & (1 << 2) else "<"
        return fmt2, endian, offset + 4

    def _read_accelerators(self):
        kind = PCF_BDF_ACCELERATORS if PCF_BDF_ACCELERATORS in self.tables else PCF_ACCELERATORS
        _, e, at = self._fmt(kind)
        self.ascent, self.descent = struct.unpack_from(e + "ii", self.data, at + 8)

    def _read_metrics(self):
        fmt, e, at = self._fmt(PCF_METRICS)
        self.metrics = []
        if fmt & PCF_COMPRESSED_METRICS:
            (n,) = struct.unpack_from(e + "H", self.data, at)
            at += 2
            for i in range(n):
                b = self.data[at + 5 * i: at + 5 * i + 5]
                self.metrics.append(tuple(x - 0x80 for x in b))
        else:
            (n,) = struct.unpack_from(e + "I", self.data, at)
            at += 4
            for i in range(n):
                self.metrics.append(struct.unpack_from(e + "hhhhh", self.data, at + 12 * i))

    def _read_bitmaps(self):
        fmt, e, at = self._fmt(PCF_BITMAPS)
        (n,) = struct.unpack_from(e + "I", self.data, at)
        at += 4
        self.offsets = struct.unpack_from(e + "%dI" % n, self.data, at)
        at += 4 * n
        sizes = struct.unpack_from(e + "4I", self.data, at)
        at += 16
        self.pad = 1 << (fmt & 3)
        self.msb_bit = bool(fmt & (1 << 3))
        self.bitmap_base = at
        self.bitmap_size = sizes[fmt & 3]

    def _read_encodings(self):
        _, e, at = self._fmt(PCF_BDF_ENCODINGS)
        min2, max2, min1, max1, _default = struct.unpack_from(e + "5h", self.data, at)
        at += 10
        n = (max2 - min2 + 1) * (max1 - min1 + 1)
        indices = struct.unpack_from(e + "%dH" % n, self.data, at)
        self.encoding = {}
        cols = max2 - min2 + 1
        for i, g in enumerate(indices):
            if g == 0xFFFF:
                continue
            code = ((i // cols) + min1) * 256 + (i % cols) + min2
            self.encoding[code] = g

    def glyph(self, code):
        """The glyph of a character code in a cell of advance x height, or None."""
        g = self.encoding.get(code)
        if g is None:
            return None
        lsb, rsb, advance, ascent, descent = self.metrics[g]
        width = rsb - lsb
        height = ascent + descent
        stride = ((width + 7) // 8 + self.pad - 1) // self.pad * self.pad
        base = self.bitmap_base + self.offsets[g]
        cell_h = self.ascent + self.descent
        rows = [[0] * advance for _ in range(cell_h)]
        for y in range(height):
            row = self.data[base + y * stride: base + (y + 1) * stride]
            for x in range(width):
                byte = row[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if self.msb_bit else (byte >> (x % 8)) & 1
                cx, cy = lsb + x, self.ascent - ascent + y
                if bit and 0 <= cx < advance and 0 <= cy < cell_h:
                    rows[cy][cx] = 1
        return Glyph(advance, rows)
