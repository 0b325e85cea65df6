#!/usr/bin/env python3
"""Derives the fixed-point cook decoder's own tables from the format's
tables (cook.json) and writes them in the same JSON layout, so that
GenerateCodecTables.py turns them into C++ like every other codec table.

usage: DeriveCookFixedTables.py <cook.json> <cook_fixed.json>

The decoder runs without floating point; every value that needs a real
number is made here, at build time, with the rounding the decoder's number
formats state:
- centroid and dither pairs: (A, B) with A the single-precision value times
  2^28 and B the single-precision product of that value and sqrt(1/2), times
  2^28 (both exact integers, as single precision has 24 significant bits);
- coupling scales: the single-precision value times 65536, rounded, as
  unsigned 16-bit fractions;
- gain fractions: round(32768 * 2^(f/128)) for f = 0..127.
"""
import json
import math
import struct
import sys


def f32(value):
    return struct.unpack("<f", struct.pack("<f", float(value)))[0]


SQRT_HALF = f32(math.sqrt(0.5))


def pair(value):
    a = f32(value)
    b = f32(a * SQRT_HALF)
    out = []
    for v in (a, b):
        scaled = v * 2**28
        if scaled != int(scaled):
            raise SystemExit(f"{value}: {scaled} is not an integer")
        out.append(int(scaled))
    return out


def round_half_up(v):
    return int(math.floor(v + 0.5))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        src = json.load(f)
    out = {}
    rows, cols = src["quant_centroids"]["dims"]
    centroids = []
    for v in src["quant_centroids"]["values"]:
        centroids.extend(pair(v))
    out["centroid_pairs"] = {
        "type": "i32", "dims": [rows, cols * 2],
        "about": "Per category 0-6 and quantised magnitude 0-13: (A, B) = centroid x 2^28 "
                 "and centroid x sqrt(1/2) x 2^28, interleaved (even/odd shift counts).",
        "values": centroids,
    }
    dither = []
    for v in src["dither_amplitude"]["values"]:
        dither.extend(pair(v))
    out["dither_pairs"] = {
        "type": "i32", "dims": [len(src["dither_amplitude"]["values"]), 2],
        "about": "Per category 0-7: (A, B) = dither x 2^28 and dither x sqrt(1/2) x 2^28.",
        "values": dither,
    }
    for bits in range(2, 7):
        name = f"coupling_scale_{bits}bit"
        values = [round_half_up(f32(v) * 65536) for v in src[name]["values"]]
        if any(not 0 <= v <= 65535 for v in values):
            raise SystemExit(f"{name}: a scale does not fit 16 bits")
        out[f"coupling_scale_q16_{bits}bit"] = {
            "type": "u16", "dims": [len(values)],
            "about": f"Joint-stereo decoupling gains for {bits}-bit coupling indices, "
                     "unsigned Q16 fractions.",
            "values": values,
        }
    out["gain_fraction_q15"] = {
        "type": "u16", "dims": [128],
        "about": "round(32768 x 2^(f/128)) for f = 0..127: the fractional part of the "
                 "gain compensation's exponent, as a Q16 fraction of one half.",
        "values": [round_half_up(32768 * 2 ** (f / 128)) for f in range(128)],
    }
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(out, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
