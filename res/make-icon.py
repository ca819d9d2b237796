#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws Lumivane's icon and writes it as res/lumivane.ico.

The icon holds images of 32, 40, 48 and 64 pixels square drawn from the big drawing and of
16, 20 and 24 from the small one (the sizes of Windows' big and small icons at the display
scales 100 to 200 %), of 16 colours (4 bits a pixel, the classic 16-colour palette), each with
its transparency mask, the way the Windows resource compiler and Qt's icon reader both take it.
The picture is a route: a winding path from a green start across two hops to a red target, on
a dark blue tile. The 32 x 32 and 16 x 16 images are the drawings at the size they were made
for; the others are the same drawing at its size, not a copy scaled pixel by pixel.

Run it from anywhere; it needs nothing but Python 3. It writes the same bytes every time, so the
committed file only changes when the picture does:
    python3 res/make-icon.py [--preview FOLDER]
--preview also writes each image as an enlarged PNG for looking at.
"""

import math
import os
import struct
import sys
import zlib

# The classic 16-colour palette, in its usual order.
PALETTE = [
    (0x00, 0x00, 0x00),  # 0 black
    (0x80, 0x00, 0x00),  # 1 maroon
    (0x00, 0x80, 0x00),  # 2 green
    (0x80, 0x80, 0x00),  # 3 olive
    (0x00, 0x00, 0x80),  # 4 navy
    (0x80, 0x00, 0x80),  # 5 purple
    (0x00, 0x80, 0x80),  # 6 teal
    (0xC0, 0xC0, 0xC0),  # 7 silver
    (0x80, 0x80, 0x80),  # 8 grey
    (0xFF, 0x00, 0x00),  # 9 red
    (0x00, 0xFF, 0x00),  # 10 lime
    (0xFF, 0xFF, 0x00),  # 11 yellow
    (0x00, 0x00, 0xFF),  # 12 blue
    (0xFF, 0x00, 0xFF),  # 13 magenta
    (0x00, 0xFF, 0xFF),  # 14 cyan
    (0xFF, 0xFF, 0xFF),  # 15 white
]
# The sizes of the images, in the order the file holds them. Windows asks for the big icon at
# 32, 40, 48 and 64 pixels and for the small one at 16, 20, 24 and 32, at the display scales 100,
# 125, 150 and 200 % (GetSystemMetrics SM_CXICON, SM_CXSMICON); an image of each size keeps any
# of them from being another size's image stretched. The small drawing, with fewer and thicker
# strokes, is for the sizes where the big one's detail would not show.
LARGE_SIZES = [32, 40, 48, 64]
SMALL_SIZES = [16, 20, 24]

BLACK, GREEN, NAVY, TEAL, SILVER, RED, LIME, YELLOW, BLUE, WHITE = 0, 2, 4, 6, 7, 9, 10, 11, 12, 15
CLEAR = None  # A transparent pixel.


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[CLEAR] * size for _ in range(size)]

    def paint(self, inside, colour):
        """Paints every pixel whose centre `inside(x, y)` accepts."""
        for row in range(self.size):
            for col in range(self.size):
                if inside(col + 0.5, row + 0.5):
                    self.pixels[row][col] = colour

    def tile(self, margin, radius, colour):
        low, high = margin, self.size - margin

        def inside(x, y):
            cx = min(max(x, low + radius), high - radius)
            cy = min(max(y, low + radius), high - radius)
            return low <= x <= high and low <= y <= high and math.hypot(x - cx, y - cy) <= radius

        self.paint(inside, colour)

    def disc(self, cx, cy, radius, colour):
        self.paint(lambda x, y: math.hypot(x - cx, y - cy) <= radius, colour)

    def line(self, points, width, colour):
        def near(x, y):
            for (ax, ay), (bx, by) in zip(points, points[1:]):
                dx, dy = bx - ax, by - ay
                t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
                if math.hypot(x - (ax + t * dx), y - (ay + t * dy)) <= width / 2:
                    return True
            return False

        self.paint(near, colour)


def large(size=32):
    """The drawing for big icons, made for 32 x 32 and scaled to `size`."""
    f = size / 32
    c = Canvas(size)
    c.tile(0.5 * f, 5 * f, BLACK)
    c.tile(1.5 * f, 4 * f, NAVY)
    route = [(7.5 * f, 24.5 * f), (16 * f, 21 * f), (11 * f, 12 * f), (23.5 * f, 8.5 * f)]
    c.line(route, 3.2 * f, BLACK)
    c.line(route, 1.6 * f, YELLOW)
    for x, y in route[1:3]:
        c.disc(x, y, 3.0 * f, BLACK)
        c.disc(x, y, 2.0 * f, WHITE)
    c.disc(7.5 * f, 24.5 * f, 3.6 * f, BLACK)
    c.disc(7.5 * f, 24.5 * f, 2.8 * f, LIME)
    c.disc(23.5 * f, 8.5 * f, 5.2 * f, BLACK)
    c.disc(23.5 * f, 8.5 * f, 4.4 * f, RED)
    c.disc(23.5 * f, 8.5 * f, 3.0 * f, WHITE)
    c.disc(23.5 * f, 8.5 * f, 1.5 * f, RED)
    return c


def small(size=16):
    """The simpler drawing for small icons, made for 16 x 16 and scaled to `size`."""
    f = size / 16
    c = Canvas(size)
    c.tile(0.0, 2.5 * f, BLACK)
    c.tile(1.0 * f, 2.0 * f, NAVY)
    route = [(3.5 * f, 12.5 * f), (9 * f, 10 * f), (6 * f, 6 * f), (12 * f, 4 * f)]
    c.line(route, 1.0 * f, YELLOW)
    c.disc(3.5 * f, 12.5 * f, 1.5 * f, LIME)
    for x, y in route[1:3]:
        c.disc(x, y, 1.0 * f, WHITE)
    c.disc(12 * f, 4 * f, 2.6 * f, RED)
    c.disc(12 * f, 4 * f, 1.0 * f, WHITE)
    return c


def bitmap(canvas):
    """The image as an icon file holds it: header, palette, colour bits, mask bits."""
    n = canvas.size
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    colours, mask = b"", b""
    for row in reversed(canvas.pixels):  # Bitmaps are stored bottom row first.
        indices = [0 if p is CLEAR else p for p in row]
        line = bytes((indices[i] << 4) | indices[i + 1] for i in range(0, n, 2))
        colours += line + b"\0" * (-len(line) % 4)
        bits = 0
        for p in row:
            bits = (bits << 1) | (1 if p is CLEAR else 0)
        pad = -n % 8  # A row that ends inside a byte fills it on the right.
        line = (bits << pad).to_bytes((n + pad) // 8, "big")
        mask += line + b"\0" * (-len(line) % 4)
    return header + palette + colours + mask


def icon_file(canvases):
    images = [bitmap(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.size, canvas.size, 16, 0, 1, 4, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def preview_png(canvas, scale, path):
    rows = b""
    for row in canvas.pixels:
        line = b""
        for p in row:
            rgba = (0xE0, 0xE0, 0xE0, 0xFF) if p is CLEAR else PALETTE[p] + (0xFF,)
            line += bytes(rgba) * scale
        rows += (b"\0" + line) * scale
    n = canvas.size * scale

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    canvases = [large(size) for size in LARGE_SIZES] + [small(size) for size in SMALL_SIZES]
    with open(os.path.join(here, "lumivane.ico"), "wb") as f:
        f.write(icon_file(canvases))
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        for canvas in canvases:
            preview_png(canvas, 256 // canvas.size,
                        os.path.join(sys.argv[2], "icon-%d.png" % canvas.size))


if __name__ == "__main__":
    main()
