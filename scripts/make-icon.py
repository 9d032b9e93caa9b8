#!/usr/bin/env python3
"""Draws the program's icon, a clock face, as src/resources/Tavrel.ico.

Three 32-bit images (48, 32 and 16 pixels) with straight alpha, each supersampled
4 x 4 for smooth edges. Needs nothing beyond the standard library; run it again only
when the drawing changes, and commit the result.
"""

import math
import struct
import sys
from pathlib import Path

SIZES = (48, 32, 16)
SAMPLES = 4

RIM = (0x1F, 0x4E, 0x8C)    # dark blue
FACE = (0xFA, 0xFA, 0xF5)   # off-white
MARK = (0x30, 0x30, 0x30)   # hour marks and hands
SECOND = (0xC8, 0x28, 0x28)  # second hand


def segment_distance(px, py, ax, ay, bx, by):
    """Distance of point p from the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def hand(angle_deg, length):
    """End point of a hand, 0 degrees at twelve o'clock, clockwise; unit radius."""
    a = math.radians(angle_deg)
    return math.sin(a) * length, -math.cos(a) * length


def colour_at(x, y, size):
    """Colour and coverage of one sample; x, y in [-1, 1], y downwards."""
    r = math.hypot(x, y)
    if r > 0.96:
        return None
    if r > 0.80:
        return RIM
    pixel = 2.0 / size  # one pixel in unit lengths, to keep thin lines visible
    width = max(0.05, pixel * 0.9)
    hour = hand(305, 0.42)    # ten past ten: the hands frame the centre
    minute = hand(60, 0.66)
    second = hand(180, 0.70)
    if segment_distance(x, y, 0, 0, *hour) < width * 1.6:
        return MARK
    if segment_distance(x, y, 0, 0, *minute) < width * 1.1:
        return MARK
    if size >= 32 and segment_distance(x, y, 0, 0, *second) < width * 0.6:
        return SECOND
    for h in range(12):
        mx, my = hand(h * 30, 1.0)
        inner = 0.58 if h % 3 == 0 else 0.66
        if size < 32 and h % 3 != 0:
            continue
        if segment_distance(x, y, mx * inner, my * inner, mx * 0.74, my * 0.74) < width:
            return MARK
    return FACE


def render(size):
    """BGRA rows, top row first."""
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = ((px + (sx + 0.5) / SAMPLES) / size) * 2 - 1
                    y = ((py + (sy + 0.5) / SAMPLES) / size) * 2 - 1
                    c = colour_at(x, y, size)
                    if c is None:
                        continue
                    covered += 1
                    for i in range(3):
                        acc[i] += c[i]
            if covered == 0:
                row += bytes(4)
                continue
            red, green, blue = (round(v / covered) for v in acc)
            alpha = round(255 * covered / (SAMPLES * SAMPLES))
            row += bytes((blue, green, red, alpha))
        rows.append(bytes(row))
    return rows


def dib(size):
    """One icon image: BITMAPINFOHEADER, XOR pixels bottom-up, then the AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(reversed(rows))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for px in range(size):
            if row[px * 4 + 3] == 0:  # fully transparent: let the background through
                bits[px // 8] |= 0x80 >> (px % 8)
        mask += bits
    return header + pixels + bytes(mask)


def icon():
    images = [dib(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else (
        Path(__file__).resolve().parent.parent / "src" / "resources" / "Tavrel.ico")
    target.write_bytes(icon())
    print(f"wrote {target}")


if __name__ == "__main__":
    main()
