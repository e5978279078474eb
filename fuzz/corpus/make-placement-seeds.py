#!/usr/bin/env python3
"""Writes the placement fuzzer's seeds: box width, box height, origin x,
origin y as little-endian doubles, then the native flag byte."""
import os
import struct
import sys

SEEDS = {
    "box-10x10": (10.0, 10.0, 0.0, 0.0, 0),
    "native": (1.0, 1.0, 3.5, -2.25, 1),
    "nan": (float("nan"), 4.0, 0.0, 0.0, 0),
    "inf": (float("inf"), 4.0, 0.0, 0.0, 0),
    "denormal": (5e-324, 1e-310, 0.1, 0.1, 0),
    "huge-origin": (20.0, 10.0, 1e300, -1e300, 0),
}

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "placement")
os.makedirs(out, exist_ok=True)
for name, values in SEEDS.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack("<4dB", *values))
