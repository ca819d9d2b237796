#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the program's icon as PNG files in the sizes of the hicolor icon theme.

Reads res/lumivane.ico (which res/make-icon.py draws): its 16 x 16 and 32 x 32 images of 16
colours with their transparency masks. Each size is one of those images scaled up by a whole
factor, pixel for pixel, so that the drawing stays as sharp as it was drawn: 16 and 48 from the
16 x 16 image, 32, 64, 128 and 256 from the 32 x 32 one. Writes
res/linux/icons/SIZExSIZE/lumivane.png; the same bytes every time.

Needs nothing but Python 3:
    python3 res/linux/make-png-icons.py
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICO = os.path.join(HERE, "..", "lumivane.ico")
SIZES = {16: (16, 1), 32: (32, 1), 48: (16, 3), 64: (32, 2), 128: (32, 4), 256: (32, 8)}


def read_images(data):
    """The icon's images as {size: rows of (r, g, b, a)}, top row first."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    images = {}
    for i in range(count):
        width, height, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        width = width or 256
        header = struct.unpack_from("<IiiHHIIiiII", data, offset)
        header_size, _, _, _, bit_count = header[:5]
        if bit_count != 4:
            raise ValueError("only 16-colour images are read")
        palette_at = offset + header_size
        palette = [struct.unpack_from("<BBBB", data, palette_at + 4 * c)[:3][::-1] for c in range(16)]
        pixels_at = palette_at + 16 * 4
        xor_stride = ((width * 4 + 31) // 32) * 4
        and_stride = ((width + 31) // 32) * 4
        mask_at = pixels_at + xor_stride * width
        rows = []
        for y in range(width):
            source_row = width - 1 - y  # Bitmaps are stored bottom row first.
            row = []
            for x in range(width):
                byte = data[pixels_at + source_row * xor_stride + x // 2]
                index = byte >> 4 if x % 2 == 0 else byte & 0x0F
                mask = data[mask_at + source_row * and_stride + x // 8] >> (7 - x % 8) & 1
                r, g, b = palette[index]
                row.append((r, g, b, 0 if mask else 255))
            rows.append(row)
        images[width] = rows
    return images


def png(rows):
    """A PNG file of 8-bit RGBA rows."""
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def scaled(rows, factor):
    return [[p for p in row for _ in range(factor)] for row in rows for _ in range(factor)]


def main():
    with open(ICO, "rb") as f:
        images = read_images(f.read())
    for size, (source, factor) in sorted(SIZES.items()):
        folder = os.path.join(HERE, "icons", "%dx%d" % (size, size))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "lumivane.png"), "wb") as f:
            f.write(png(scaled(images[source], factor)))


if __name__ == "__main__":
    main()
