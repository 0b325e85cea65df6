#!/usr/bin/env python3
"""Turns a codec table file (JSON: name -> {type, dims, about, values}) into a
C++ header and source, so the decoders read the format's figures from data
instead of from hand-copied arrays.

usage: GenerateCodecTables.py <tables.json> <namespace> <out-dir> <basename>

Every table becomes `extern const <type> <name>[<count>]` in the namespace,
flattened row-major, with `constexpr int <name>_rows/_cols` for 2-D tables.
Floats keep the literal text of the data with an `f` suffix, so the compiler
rounds them to single precision exactly as the format's own tables are.
"""
import json
import os
import sys

CTYPES = {"u8": "uint8_t", "u16": "uint16_t", "u32": "uint32_t", "i32": "int32_t", "f32": "float"}
LIMITS = {"u8": (0, 255), "u16": (0, 65535), "u32": (0, 2**32 - 1), "i32": (-2**31, 2**31 - 1)}


def literal(kind, value):
    if kind == "f32":
        text = str(value)
        if not any(c in text for c in ".eE"):
            text += ".0"
        return text + "f"
    lo, hi = LIMITS[kind]
    if not isinstance(value, int) or not lo <= value <= hi:
        raise SystemExit(f"value {value!r} does not fit {kind}")
    return str(value) + ("u" if kind.startswith("u") else "")


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    source, namespace, out_dir, base = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        # parse_float=str keeps the decimal text of every float as written.
        tables = json.load(f, parse_float=str)
    header = [
        "#pragma once",
        f"// Generated from {os.path.basename(source)} by GenerateCodecTables.py: do not edit.",
        "",
        "#include <cstdint>",
        "",
        f"namespace {namespace} {{",
        "",
    ]
    body = [
        f"// Generated from {os.path.basename(source)} by GenerateCodecTables.py: do not edit.",
        f'#include "audio/codecs/{base}.h"',
        "",
        f"namespace {namespace} {{",
        "",
    ]
    for name, table in tables.items():
        kind = table["type"]
        dims = table["dims"]
        values = table["values"]
        count = 1
        for d in dims:
            count *= d
        if len(values) != count:
            raise SystemExit(f"{name}: {len(values)} values for dims {dims}")
        ctype = CTYPES[kind]
        header.append(f"// {table['about']}")
        header.append(f"extern const {ctype} {name}[{count}];")
        if len(dims) == 2:
            header.append(f"constexpr int {name}_rows = {dims[0]};")
            header.append(f"constexpr int {name}_cols = {dims[1]};")
        header.append("")
        items = [literal(kind, v) for v in values]
        lines = [", ".join(items[i:i + 12]) for i in range(0, len(items), 12)]
        body.append(f"const {ctype} {name}[{count}] = {{")
        body.extend("    " + line + "," for line in lines)
        body.append("};")
        body.append("")
    header.append(f"}}  // namespace {namespace}")
    body.append(f"}}  // namespace {namespace}")
    os.makedirs(out_dir, exist_ok=True)
    for suffix, lines in ((".h", header), (".cpp", body)):
        path = os.path.join(out_dir, base + suffix)
        text = "\n".join(lines) + "\n"
        old = None
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                old = f.read()
        if old != text:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


if __name__ == "__main__":
    main()
