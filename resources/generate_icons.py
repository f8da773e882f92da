#!/usr/bin/env python3
"""Draws the program's two built-in icons and writes them next to this script.

  tray_icon.png     54 x 36 RGBA PNG, a template image for the menu bar: black emblem,
                    the shape is in the alpha channel only; 5669 pixels per metre (144 dpi).
  window_icon.rgba  32 x 32 raw RGBA pixels (4096 bytes), fully opaque: a charcoal square
                    with a light grey almond emblem, a radial pattern around a dark centre.
  icons/tray-symbolic.svg
                    the tray icon as a symbolic icon for the desktop's icon theme: the same
                    alpha, drawn in whatever colour the desktop's panel gives it.
  icons/NxN.png     the window icon's artwork as the desktop's application icon, one opaque
                    RGBA PNG per size the icon theme looks for (16 to 512 pixels), each drawn
                    from the same geometry at its own size so that small icons stay sharp.

Both emblems are the same almond (the lens where two circles overlap) with an iris.
Standard library only. Run it after changing the artwork and commit the outputs;
`--check` exits non-zero when the committed files differ from what the script draws.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = 4  # per axis, for anti-aliased edges


def almond_half_height(x, half_width, half_height):
    """Half height of the lens at horizontal offset x from its centre (0 outside)."""
    if abs(x) >= half_width:
        return 0.0
    # Two circles through (+-half_width, 0) whose overlap is 2 * half_height tall.
    radius = (half_width ** 2 + half_height ** 2) / (2 * half_height)
    centre = radius - half_height
    return math.sqrt(radius ** 2 - x ** 2) - centre


def coverage(width, height, inside):
    """Fraction of each pixel covered by the shape inside(x, y), x and y in pixel units."""
    out = []
    for py in range(height):
        row = []
        for px in range(width):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if inside(x, y):
                        hits += 1
            row.append(hits / (SAMPLES * SAMPLES))
        out.append(row)
    return out


def tray_pixels():
    width, height = 54, 36
    cx, cy = width / 2, height / 2
    half_w, half_h = 25.0, 14.0
    stroke = 3.0

    def inside(x, y):
        dx, dy = x - cx, y - cy
        outer = almond_half_height(dx, half_w, half_h)
        inner = almond_half_height(dx, half_w - stroke * 1.6, half_h - stroke)
        r = math.hypot(dx, dy)
        in_outline = abs(dy) <= outer and not abs(dy) < inner
        # Iris: a ring of twelve spokes around a solid pupil.
        angle = math.atan2(dy, dx)
        spoke = math.cos(12 * angle) > -0.2
        in_iris = (r <= 4.0) or (6.0 <= r <= 10.0 and spoke)
        return in_outline or (in_iris and abs(dy) < inner)

    cover = coverage(width, height, inside)
    rows = []
    for line in cover:
        row = bytearray()
        for c in line:
            row += bytes((0, 0, 0, round(c * 255)))
        rows.append(bytes(row))
    return width, height, rows


# The sizes a desktop's icon theme looks for first (hicolor's usual set).
APP_ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)


def window_icon_pixels(size=32):
    """The window icon's artwork drawn at size x size: raw opaque RGBA rows.

    The geometry is laid out on the 32 pixel grid of the window icon and scaled, so every
    size shows the same picture and size 32 is the window icon itself, byte for byte.
    """
    charcoal = (0x2B, 0x2C, 0x30)
    grey = (0xD6, 0xD8, 0xDC)
    dark = (0x1A, 0x1B, 0x1E)
    unit = size / 32
    cx = cy = size / 2
    half_w, half_h = 14.0 * unit, 8.5 * unit
    pupil, fade, iris = 2.6 * unit, 5.0 * unit, 7.6 * unit
    # Large icons have small pixels: fewer samples smooth their edges as well and keep the
    # generator quick.
    samples = SAMPLES if size <= 64 else SAMPLES // 2

    offsets = [(s + 0.5) / samples for s in range(samples)]
    # The almond's outline depends on x alone: one height per sample column.
    columns = [px + o for px in range(size) for o in offsets]
    outline = [almond_half_height(x - cx, half_w, half_h) for x in columns]

    def shade(column, y):
        """Colour at a point: background, or the almond's radial pattern."""
        dx, dy = columns[column] - cx, y - cy
        if abs(dy) > outline[column]:
            return charcoal
        r = math.hypot(dx, dy)
        if r >= iris:
            return grey
        if r < pupil:
            return dark
        # Rays of the iris: grey fading towards the centre, twelve darker spokes.
        angle = math.atan2(dy, dx)
        ray = 0.5 + 0.5 * math.cos(12 * angle)
        t = min(1.0, (r - pupil) / fade)
        mix = t * (0.55 + 0.45 * ray)
        return tuple(round(d + (g - d) * mix) for d, g in zip(dark, grey))

    out = bytearray()
    n = samples * samples
    for py in range(size):
        for px in range(size):
            acc = [0, 0, 0]
            for oy in offsets:
                for sx in range(samples):
                    c = shade(px * samples + sx, py + oy)
                    for i in range(3):
                        acc[i] += c[i]
            out += bytes((round(acc[0] / n), round(acc[1] / n), round(acc[2] / n), 255))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, prior, bpp):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i]
        c = prior[i - bpp] if i >= bpp else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out.append((x - predictor) & 0xFF)
    return bytes(out)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, rows, pixels_per_metre):
    prior = bytes(len(rows[0]))
    best = None
    # One filter for all rows: try each and keep the smallest stream.
    for kind in range(5):
        prior = bytes(len(rows[0]))
        raw = bytearray()
        for row in rows:
            raw += filter_row(kind, row, prior, 4)
            prior = row
        data = zlib.compress(bytes(raw), 9)
        if best is None or len(data) < len(best):
            best = data
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    phys = struct.pack(">IIB", pixels_per_metre, pixels_per_metre, 1)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"pHYs", phys) +
            chunk(b"IDAT", best) + chunk(b"IEND", b""))


def app_icon_png(size):
    pixels = window_icon_pixels(size)
    stride = size * 4
    rows = [pixels[y * stride:(y + 1) * stride] for y in range(size)]
    return encode_png(size, size, rows, 2835)  # 72 dpi: one icon pixel per screen pixel


def symbolic_svg(width, height, rows):
    """The tray icon's alpha as a symbolic icon: a square canvas with the image centred, one
    rectangle per run of equal alpha in a row, each the coverage of its pixels. Desktops
    colour symbolic icons to their panel: GTK gives rect elements its own fill, KDE sets the
    ColorScheme-Text colour; what stays is the shape, and at the image's own size rendering
    gives back its alpha exactly."""
    side = max(width, height)
    left, top = (side - width) // 2, (side - height) // 2
    shapes = []
    for y, row in enumerate(rows):
        x = 0
        while x < width:
            alpha = row[x * 4 + 3]
            run = 1
            while x + run < width and row[(x + run) * 4 + 3] == alpha:
                run += 1
            if alpha:
                opacity = "" if alpha == 255 else f' fill-opacity="{alpha / 255:.4f}"'
                shapes.append(f'<rect x="{left + x}" y="{top + y}" width="{run}" height="1"{opacity}/>')
            x += run
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            '<style id="current-color-scheme" type="text/css">.ColorScheme-Text { color:#232629; }</style>\n'
            '<g class="ColorScheme-Text" fill="currentColor" shape-rendering="crispEdges">\n%s\n</g>\n</svg>\n'
            % (side, side, side, side, "\n".join(shapes))).encode()


def outputs():
    width, height, rows = tray_pixels()
    files = {
        "tray_icon.png": encode_png(width, height, rows, 5669),
        "icons/tray-symbolic.svg": symbolic_svg(width, height, rows),
        "window_icon.rgba": window_icon_pixels(),
    }
    for size in APP_ICON_SIZES:
        files[f"icons/{size}x{size}.png"] = app_icon_png(size)
    return files


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in outputs().items():
        path = os.path.join(HERE, name)
        if check:
            with open(path, "rb") as f:
                if f.read() != data:
                    stale.append(name)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            print(f"{name}: {len(data)} bytes")
    if stale:
        print("differs from the generator's output: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
