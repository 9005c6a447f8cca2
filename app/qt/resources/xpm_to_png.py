#!/usr/bin/env python3
"""Writes tarnel.png, a 4-bit indexed PNG with transparency, from tarnel.xpm (one char a pixel)."""
import re
import struct
import sys
import zlib
from pathlib import Path

here = Path(__file__).resolve().parent
rows = re.findall(r'"([^"]*)"', (here / "tarnel.xpm").read_text())
width, height, ncolours, _ = map(int, rows[0].split())
palette, keys = [], {}
for entry in rows[1:1 + ncolours]:
    key, value = entry[0], entry[1:].split()[1]  # "<char> c <colour>"
    keys[key] = len(palette)
    palette.append(None if value == "None" else bytes.fromhex(value[1:]))
if ncolours > 16:
    sys.exit("at most 16 colours")
pixels = rows[1 + ncolours:1 + ncolours + height]

raw = b""
for row in pixels:
    indices = [keys[c] for c in row] + [0]
    raw += b"\0" + bytes((indices[i] << 4) | indices[i + 1] for i in range(0, width, 2))


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
png += chunk(b"PLTE", b"".join(c or b"\0\0\0" for c in palette))
png += chunk(b"tRNS", bytes(0 if c is None else 255 for c in palette))
png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
(here / "tarnel.png").write_bytes(png)
