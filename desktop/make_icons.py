#!/usr/bin/env python3
"""Draws ZORPA's icon and writes every file the desktop needs from that one drawing.

    python3 desktop/make_icons.py [OUTPUT_FOLDER]     (default: the folder of this script)

The drawing is the window in small: a navy square, a white field, a yellow Z and the green
navigation bar with its dark-red arrows. It is made of a few shapes on a 32 × 32 grid, so that the
same shapes give the crisp small images of zorpa.ico (32 × 32 in 2 colours, 32 × 32 and 16 × 16 in
the 16 standard colours), smoothed PNGs for the hicolor theme, and an SVG.

Only the standard library is used: the PNG and ICO files are put together byte by byte.
"""

import os
import struct
import sys
import zlib

GRID = 32

NAVY = (0x00, 0x00, 0x80)
WHITE = (0xFF, 0xFF, 0xFF)
YELLOW = (0xFF, 0xFF, 0x00)
GREEN = (0x00, 0xFF, 0x00)
DARK_RED = (0xC0, 0x00, 0x00)
BLACK = (0x00, 0x00, 0x00)

# The 16 colours every screen of the old days had, in their usual order: the 16-colour images use
# these indexes.
STANDARD_16 = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# How each colour of the drawing is shown with two colours: the light parts white on black.
IN_TWO_COLOURS = {NAVY: BLACK, WHITE: WHITE, YELLOW: WHITE, GREEN: WHITE, DARK_RED: BLACK}


# --- The drawing: shapes in grid units, later ones painted over earlier ones -------------------

def rounded_square(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    svg = f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="{r}"'
    return inside, svg


def rectangle(x0, y0, x1, y1):
    def inside(x, y):
        return x0 <= x < x1 and y0 <= y < y1
    svg = f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}"'
    return inside, svg


def polygon(*points):
    def inside(x, y):
        # Even-odd rule: count the edges a ray to the right crosses.
        crossings = False
        for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                crossings = not crossings
        return crossings
    svg = '<polygon points="' + " ".join(f"{px},{py}" for px, py in points) + '"'
    return inside, svg


SHAPES = [
    (NAVY, rounded_square(0, 0, 32, 32, 5)),
    # Text1, white on the navy window.
    (WHITE, rectangle(6, 3, 26, 7)),
    # The Z of ZORPA, in the labels' yellow.
    (YELLOW, polygon((8, 9), (24, 9), (24, 13), (14, 19), (24, 19), (24, 23),
                     (8, 23), (8, 19), (18, 13), (8, 13))),
    # The navigation bar and its arrows, the tips on even units so both ends look alike.
    (GREEN, rectangle(4, 25, 28, 30)),
    (DARK_RED, polygon((6, 27), (10, 25), (10, 29))),
    (DARK_RED, polygon((26, 27), (22, 25), (22, 29))),
]


def colour_at(x, y):
    """The drawing's colour at a point of the grid, or None outside it."""
    found = None
    for colour, (inside, _) in SHAPES:
        if inside(x, y):
            found = colour
    return found


def crisp_image(size):
    """One colour (or None) a pixel, sampled at the pixel's centre: for the small images."""
    scale = GRID / size
    return [[colour_at((col + 0.5) * scale, (row + 0.5) * scale) for col in range(size)]
            for row in range(size)]


def smooth_image(size, samples=4):
    """RGBA rows, each pixel the average of samples × samples points: for the large images."""
    scale = GRID / size
    rows = []
    for row in range(size):
        line = []
        for col in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((col + (sx + 0.5) / samples) * scale,
                                  (row + (sy + 0.5) / samples) * scale)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a:
                line.append((r // a, g // a, b // a, 255 * a // (samples * samples)))
            else:
                line.append((0, 0, 0, 0))
        rows.append(line)
    return rows


# --- PNG ------------------------------------------------------------------------------------

def png_bytes(rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    height, width = len(rgba_rows), len(rgba_rows[0])
    raw = b"".join(b"\0" + bytes(v for px in line for v in px) for line in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def crisp_to_rgba(pixels):
    return [[(*c, 255) if c is not None else (0, 0, 0, 0) for c in line] for line in pixels]


# --- ICO: each image a bottom-up bitmap with its palette, then the transparency mask -----------

def padded_row(bits_per_pixel, values):
    bits = "".join(format(v, f"0{bits_per_pixel}b") for v in values)
    bits += "0" * (-len(bits) % 32)
    return int(bits, 2).to_bytes(len(bits) // 8, "big") if bits else b""


def ico_image(pixels, palette, to_palette_colour):
    size = len(pixels)
    bits_per_pixel = 1 if len(palette) == 2 else 4
    colour_rows, mask_rows = [], []
    for line in reversed(pixels):
        # Transparent pixels are index 0 (black) under a set mask bit, so the screen shows through.
        colour_rows.append(padded_row(bits_per_pixel, [
            0 if c is None else palette.index(to_palette_colour(c)) for c in line]))
        mask_rows.append(padded_row(1, [1 if c is None else 0 for c in line]))
    bitmap = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits_per_pixel, 0, len(bitmap),
                         0, 0, len(palette), 0)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return size, len(palette), bits_per_pixel, header + colours + bitmap


def nearest_standard(colour):
    # The window's dark red (C00000) sits between maroon and red: maroon keeps it dark.
    if colour == DARK_RED:
        return (0x80, 0x00, 0x00)
    return min(STANDARD_16, key=lambda s: sum((a - b) ** 2 for a, b in zip(s, colour)))


def ico_bytes():
    images = [
        ico_image(crisp_image(32), [BLACK, WHITE], lambda c: IN_TWO_COLOURS[c]),
        ico_image(crisp_image(32), STANDARD_16, nearest_standard),
        ico_image(crisp_image(16), STANDARD_16, nearest_standard),
    ]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, colours, bits, data in images:
        out += struct.pack("<BBBBHHII", size, size, colours % 256, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for *_, data in images)


# --- SVG ------------------------------------------------------------------------------------

def svg_text():
    lines = [f'<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
             f'viewBox="0 0 {GRID} {GRID}">']
    for colour, (_, element) in SHAPES:
        lines.append(f'  {element} fill="#{colour[0]:02x}{colour[1]:02x}{colour[2]:02x}"/>')
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    icons = os.path.join(out, "icons")
    os.makedirs(icons, exist_ok=True)
    files = {os.path.join(out, "zorpa.ico"): ico_bytes(),
             os.path.join(icons, "zorpa.svg"): svg_text().encode()}
    # Small sizes from the crisp drawing, as in the .ico; larger ones smoothed.
    for size in (16, 32):
        files[os.path.join(icons, f"zorpa-{size}.png")] = png_bytes(crisp_to_rgba(crisp_image(size)))
    for size in (48, 64, 128, 256):
        files[os.path.join(icons, f"zorpa-{size}.png")] = png_bytes(smooth_image(size))
    for path, data in files.items():
        with open(path, "wb") as f:
            f.write(data)
        print(path)


if __name__ == "__main__":
    main()
