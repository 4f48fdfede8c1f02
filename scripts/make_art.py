#!/usr/bin/env python3
"""Draws the window art of the tool and writes it into res/.

  res/skin_background.png  800 x 320 skin of the main window (opaque RGBA)
  res/skin_close.png       114 x 25 close-button strip: three 38 x 25 frames
                           (0 idle art, 1 normal and hover, 2 pressed)
  res/Tolvane.ico          application icon, 13 sizes from 16 to 256 pixels

Standard library only. Every shape is a signed distance function; pixels on an
edge are supersampled 4 x 4, so all edges come out antialiased.

  make_art.py           write the files
  make_art.py --check   redraw in memory and fail when the committed files differ
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "res")

SKIN_W, SKIN_H = 800, 320
FRAME_W, FRAME_H = 38, 25
ICON_SIZES = (16, 20, 24, 32, 40, 48, 60, 64, 72, 80, 96, 128, 256)

# Where the window puts its own pieces on the skin (client pixels).
ICON_RECT = (20, 10, 32, 32)
CLOSE_RECT = (SKIN_W - FRAME_W - 20, 10, FRAME_W, FRAME_H)
STATUS_RECT = (30, 100, 740, 32)
PROGRESS_RECT = (30, 162, 740, 32)
BUTTON_RECT = (280, 254, 240, 32)

SUPERSAMPLE = 4


def hex_rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c0, c1, t):
    return tuple(lerp(a, b, t) for a, b in zip(c0, c1))


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


# ---------------------------------------------------------------- canvas

class Canvas:
    """Premultiplied RGBA in floats 0..255, row-major."""

    def __init__(self, width, height, fill=None):
        self.width = width
        self.height = height
        n = width * height
        if fill is None:
            self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(n)]
        else:
            self.px = [[float(fill[0]), float(fill[1]), float(fill[2]), 255.0] for _ in range(n)]

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0.0:
            return
        p = self.px[y * self.width + x]
        k = 1.0 - alpha
        p[0] = rgb[0] * alpha + p[0] * k
        p[1] = rgb[1] * alpha + p[1] * k
        p[2] = rgb[2] * alpha + p[2] * k
        p[3] = 255.0 * alpha + p[3] * k

    def _span(self, bbox, pad):
        x0, y0, x1, y1 = bbox
        return (max(0, int(math.floor(x0 - pad))), max(0, int(math.floor(y0 - pad))),
                min(self.width, int(math.ceil(x1 + pad))), min(self.height, int(math.ceil(y1 + pad))))

    def fill(self, sdf, bbox, color, opacity=1.0):
        """Fills the shape sdf <= 0; color is an (r, g, b) or a function of (x, y)."""
        ss = SUPERSAMPLE
        offsets = [(i + 0.5) / ss - 0.5 for i in range(ss)]
        total = float(ss * ss)
        x0, y0, x1, y1 = self._span(bbox, 2)
        solid = not callable(color)
        for y in range(y0, y1):
            py = y + 0.5
            for x in range(x0, x1):
                px = x + 0.5
                d = sdf(px, py)
                if d >= 0.75:
                    continue
                if d <= -0.75:
                    cover = 1.0
                else:
                    hits = 0
                    for oy in offsets:
                        for ox in offsets:
                            if sdf(px + ox, py + oy) <= 0.0:
                                hits += 1
                    if not hits:
                        continue
                    cover = hits / total
                self.blend(x, y, color if solid else color(px, py), cover * opacity)

    def glow(self, sdf, bbox, rgb, strength, radius):
        """Soft shadow or glow: full strength inside, fading out over radius."""
        x0, y0, x1, y1 = self._span(bbox, radius + 1)
        for y in range(y0, y1):
            for x in range(x0, x1):
                d = sdf(x + 0.5, y + 0.5)
                if d >= radius:
                    continue
                t = 1.0 if d <= 0 else 1.0 - d / radius
                self.blend(x, y, rgb, strength * t * t)

    @classmethod
    def from_rows(cls, width, rows):
        """An opaque canvas holding exactly the given 8-bit RGBA rows."""
        c = cls(width, len(rows))
        c.px = [[float(row[i]), float(row[i + 1]), float(row[i + 2]), 255.0]
                for row in rows for i in range(0, len(row), 4)]
        return c

    def crop(self, x, y, w, h):
        out = Canvas(w, h)
        for j in range(h):
            for i in range(w):
                out.px[j * w + i] = list(self.px[(y + j) * self.width + x + i])
        return out

    def paste(self, other, x, y):
        for j in range(other.height):
            for i in range(other.width):
                self.px[(y + j) * self.width + x + i] = list(other.px[j * other.width + i])

    def rgba_rows(self, dither=False):
        """Straight-alpha 8-bit rows; optional ordered dither against banding."""
        bayer = (0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5)
        rows = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                r, g, b, a = self.px[y * self.width + x]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                    continue
                k = 255.0 / a
                bias = (bayer[(y & 3) * 4 + (x & 3)] + 0.5) / 16.0 if dither else 0.5
                row += bytes((int(clamp(r * k + bias, 0, 255.99)), int(clamp(g * k + bias, 0, 255.99)),
                              int(clamp(b * k + bias, 0, 255.99)), int(clamp(a + 0.5, 0, 255.99))))
            rows.append(bytes(row))
        return rows


# ---------------------------------------------------------------- shapes

def sd_round_rect(x, y, w, h, r):
    cx, cy, hx, hy = x + w / 2.0, y + h / 2.0, w / 2.0 - r, h / 2.0 - r

    def f(px, py):
        qx = abs(px - cx) - hx
        qy = abs(py - cy) - hy
        ox, oy = max(qx, 0.0), max(qy, 0.0)
        return math.hypot(ox, oy) + min(max(qx, qy), 0.0) - r
    return f


def sd_circle(cx, cy, r):
    return lambda px, py: math.hypot(px - cx, py - cy) - r


def sd_outline(sdf, width):
    """A band of the given width just inside the shape's edge."""
    return lambda px, py: abs(sdf(px, py) + width / 2.0) - width / 2.0


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else clamp(((px - ax) * dx + (py - ay) * dy) / l2)
    return math.hypot(px - ax - dx * t, py - ay - dy * t)


def sd_strokes(polylines, width):
    """Union of round-capped strokes along the polylines."""
    segs = []
    for line in polylines:
        segs.extend((a[0], a[1], b[0], b[1]) for a, b in zip(line, line[1:]))
    half = width / 2.0

    def f(px, py):
        return min(seg_dist(px, py, *s) for s in segs) - half
    return f


def sd_arc(cx, cy, r, start_deg, sweep_deg, width):
    """Round-capped arc, clockwise on screen from start_deg (0 = right, 90 = down)."""
    a0 = math.radians(start_deg)
    sweep = math.radians(sweep_deg)
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a0 + sweep)]
    half = width / 2.0

    def f(px, py):
        a = (math.atan2(py - cy, px - cx) - a0) % (2 * math.pi)
        if a <= sweep:
            return abs(math.hypot(px - cx, py - cy) - r) - half
        return min(math.hypot(px - ex, py - ey) for ex, ey in ends) - half
    return f


def bounds(points, pad):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)


# ---------------------------------------------------------------- lettering

def arc_points(cx, cy, rx, ry, a0, a1, steps=14):
    return [(cx + rx * math.cos(math.radians(lerp(a0, a1, i / steps))),
             cy + ry * math.sin(math.radians(lerp(a0, a1, i / steps)))) for i in range(steps + 1)]


# Stroke letters on a grid 10 units high (y down), as (advance, polylines).
GLYPHS = {
    " ": (4.0, []),
    "A": (9.0, [[(0, 10), (4.5, 0), (9, 10)], [(1.7, 6.6), (7.3, 6.6)]]),
    "D": (8.0, [[(0, 0), (0, 10), (3, 10)] + arc_points(3, 5, 5, 5, 90, -90)[1:-1] + [(3, 0), (0, 0)]]),
    "E": (7.0, [[(7, 0), (0, 0), (0, 10), (7, 10)], [(0, 5), (6, 5)]]),
    "F": (7.0, [[(7, 0), (0, 0), (0, 10)], [(0, 5), (6, 5)]]),
    "G": (9.0, [arc_points(4.5, 5, 4.5, 5, -40, -360, 24) + [(5.2, 5)]]),
    "I": (0.0, [[(0, 0), (0, 10)]]),
    "L": (7.0, [[(0, 0), (0, 10), (7, 10)]]),
    "M": (10.0, [[(0, 10), (0, 0), (5, 7), (10, 0), (10, 10)]]),
    "N": (8.0, [[(0, 10), (0, 0), (8, 10), (8, 0)]]),
    "O": (9.0, [arc_points(4.5, 5, 4.5, 5, 0, 360, 28)]),
    "P": (7.5, [[(0, 10), (0, 0), (4.75, 0)] + arc_points(4.75, 2.75, 2.75, 2.75, -90, 90, 10)[1:-1]
                + [(4.75, 5.5), (0, 5.5)]]),
    "R": (8.0, [[(0, 10), (0, 0), (4.75, 0)] + arc_points(4.75, 2.75, 2.75, 2.75, -90, 90, 10)[1:-1]
                + [(4.75, 5.5), (0, 5.5)], [(4.2, 5.5), (8, 10)]]),
    "T": (8.0, [[(0, 0), (8, 0)], [(4, 0), (4, 10)]]),
    "U": (8.0, [[(0, 0), (0, 6)] + arc_points(4, 6, 4, 4, 180, 0)[1:-1] + [(8, 6), (8, 0)]]),
    "V": (9.0, [[(0, 0), (4.5, 10), (9, 0)]]),
    "W": (12.0, [[(0, 0), (3, 10), (6, 1.5), (9, 10), (12, 0)]]),
}


def text_width(text, cap, tracking):
    unit = cap / 10.0
    return sum(GLYPHS[c][0] * unit for c in text) + tracking * unit * (len(text) - 1)


def draw_text(canvas, text, x, top, cap, stroke, rgb, tracking=2.8):
    """Draws the text as strokes, one shape per letter; returns the right edge."""
    unit = cap / 10.0
    for c in text:
        advance, lines = GLYPHS[c]
        if lines:
            pts = [[(x + u * unit, top + v * unit) for u, v in line] for line in lines]
            flat = [p for line in pts for p in line]
            canvas.fill(sd_strokes(pts, stroke), bounds(flat, stroke), rgb)
        x += (advance + tracking) * unit
    return x - tracking * unit


# ---------------------------------------------------------------- skin

BG_TOP = hex_rgb(0x1D2126)
BG_BOTTOM = hex_rgb(0x111316)
TITLE_TOP = hex_rgb(0x22272D)
TITLE_BOTTOM = hex_rgb(0x1B1F24)
TITLE_H = 52
ACCENT = hex_rgb(0xD3232B)


def draw_skin():
    c = Canvas(SKIN_W, SKIN_H)
    cx, cy, reach = 400.0, 150.0, 460.0
    for y in range(SKIN_H):
        base = mix(BG_TOP, BG_BOTTOM, y / (SKIN_H - 1.0))
        if y < TITLE_H:
            base = mix(TITLE_TOP, TITLE_BOTTOM, y / (TITLE_H - 1.0))
        for x in range(SKIN_W):
            # a faint light in the middle keeps the large dark area from looking flat
            t = clamp(1.0 - math.hypot((x - cx) * 0.8, (y - cy) * 1.6) / reach)
            lift = 9.0 * t * t if y >= TITLE_H else 0.0
            c.px[y * SKIN_W + x] = [base[0] + lift, base[1] + lift * 1.05, base[2] + lift * 1.15, 255.0]

    # etched line under the title band
    for x in range(SKIN_W):
        c.blend(x, TITLE_H, hex_rgb(0x0B0D0F), 1.0)
        c.blend(x, TITLE_H + 1, hex_rgb(0x2C3238), 1.0)
    # red accent along the top edge, fading to the right
    for x in range(SKIN_W):
        fade = clamp(1.0 - x / 620.0)
        for y in range(2):
            c.blend(x, y, ACCENT, 0.15 + 0.85 * fade * fade)

    # title: product name, a divider, then what the tool does
    right = draw_text(c, "TOLVANE", 66, 19, 14, 2.1, hex_rgb(0xEDF0F3), tracking=3.2)
    div_x = right + 14
    c.fill(sd_round_rect(div_x, 16, 1.2, 20, 0.6), (div_x, 16, div_x + 2, 36), hex_rgb(0x3C434B))
    draw_text(c, "FIRMWARE UPGRADE", div_x + 14, 21.5, 9, 1.35, hex_rgb(0x8D97A1), tracking=3.0)

    # content panel behind the status line and the progress bar
    px, py, pw, ph = 16, 78, SKIN_W - 32, 140
    panel = sd_round_rect(px, py, pw, ph, 10)
    c.glow(sd_round_rect(px, py + 3, pw, ph, 10), (px, py, px + pw, py + ph + 3), (0, 0, 0), 0.45, 12)
    c.fill(panel, (px, py, px + pw, py + ph),
           lambda _x, y: mix(hex_rgb(0x262B31), hex_rgb(0x1F2328), clamp((y - py) / ph)))
    c.fill(sd_outline(panel, 1.0), (px, py, px + pw, py + ph), hex_rgb(0x343A42))
    # a hairline of light along the panel's upper edge
    c.fill(sd_round_rect(px + 10, py + 1, pw - 20, 1, 0.5), (px, py, px + pw, py + 3), hex_rgb(0x3E454D), 0.8)

    # recessed track for the progress bar; the control paints its own face inside
    bx, by, bw, bh = PROGRESS_RECT
    c.fill(sd_round_rect(bx - 2, by - 2, bw + 4, bh + 4, 3), (bx - 2, by - 2, bx + bw + 2, by + bh + 2),
           hex_rgb(0x0E1013))
    c.fill(sd_round_rect(bx - 2, by + bh + 1, bw + 4, 1.4, 0.7), (bx - 2, by + bh, bx + bw + 2, by + bh + 4),
           hex_rgb(0x363C44), 0.9)
    c.fill(sd_round_rect(bx, by, bw, bh, 0.01), (bx, by, bx + bw, by + bh), hex_rgb(0x282828))

    # raised seat for the upgrade button; the button paints its own face inside
    ux, uy, uw, uh = BUTTON_RECT
    c.glow(sd_round_rect(ux, uy + 3, uw, uh, 4), (ux, uy, ux + uw, uy + uh + 3), (0, 0, 0), 0.55, 10)
    c.fill(sd_round_rect(ux - 1, uy - 1, uw + 2, uh + 2, 2), (ux - 1, uy - 1, ux + uw + 1, uy + uh + 1),
           hex_rgb(0x15181B))
    c.fill(sd_round_rect(ux, uy, uw, uh, 0.01), (ux, uy, ux + uw, uy + uh), hex_rgb(0x404040))

    # window edge: a thin light frame, since the window has no border of its own
    edge = sd_round_rect(0, 0, SKIN_W, SKIN_H, 0.01)
    c.fill(sd_outline(edge, 1.0), (0, 0, SKIN_W, SKIN_H), hex_rgb(0x3A4148))
    return c


# ---------------------------------------------------------------- close strip

def draw_close_strip(skin):
    """Three frames, each with the very skin pixels behind the button baked in,
    so the frames are opaque and look the same however they are blended."""
    x, y, w, h = CLOSE_RECT
    behind = skin.crop(x, y, w, h)
    strip = Canvas(3 * w, h)
    looks = (
        (None, hex_rgb(0x8D97A1)),                  # idle art (not shown by the window)
        (hex_rgb(0x2B3138), hex_rgb(0xE8EBEE)),     # normal and hover
        (hex_rgb(0xC42129), hex_rgb(0xFFFFFF)),     # pressed
    )
    for k, (plate, glyph) in enumerate(looks):
        frame = Canvas(w, h)
        frame.paste(behind, 0, 0)
        if plate:
            frame.fill(sd_round_rect(1, 1, w - 2, h - 2, 4), (0, 0, w, h), plate)
        mx, my, arm = w / 2.0, h / 2.0, 4.6
        frame.fill(sd_strokes([[(mx - arm, my - arm), (mx + arm, my + arm)],
                               [(mx - arm, my + arm), (mx + arm, my - arm)]], 1.6),
                   (mx - arm - 2, my - arm - 2, mx + arm + 2, my + arm + 2), glyph)
        strip.paste(frame, k * w, 0)
    return strip


# ---------------------------------------------------------------- icon

def draw_icon(size):
    """A dark tile with a red progress ring around a white upward arrow."""
    s = float(size)
    c = Canvas(size, size)
    margin = max(0.5, s * 0.06) if size >= 24 else 0.5
    tile = (margin, margin, s - 2 * margin, s - 2 * margin)
    radius = max(2.5, s * 0.2)
    tile_sdf = sd_round_rect(tile[0], tile[1], tile[2], tile[3], radius)
    if size >= 48:
        c.glow(sd_round_rect(tile[0], tile[1] + s * 0.012, tile[2], tile[3], radius),
               (0, 0, s, s), (0, 0, 0), 0.35, s * 0.03)
    c.fill(tile_sdf, (0, 0, s, s), lambda _x, y: mix(hex_rgb(0x48505A), hex_rgb(0x1E2227), clamp(y / s)))
    c.fill(sd_outline(tile_sdf, max(1.0, s / 64.0)), (0, 0, s, s), hex_rgb(0x68717B), 0.55)

    stroke = max(1.5, s * 0.085)
    ring_r = s * 0.29
    c.fill(sd_circle(s / 2, s / 2, ring_r + stroke / 2), (0, 0, s, s), hex_rgb(0x121417), 0.55)
    c.fill(sd_outline(sd_circle(s / 2, s / 2, ring_r + stroke / 2), stroke), (0, 0, s, s), hex_rgb(0x15181B))
    c.fill(sd_arc(s / 2, s / 2, ring_r, -90, 270, stroke), (0, 0, s, s), hex_rgb(0xE3262F))

    arrow = max(1.4, s * 0.08)
    tip, tail, wing = s * 0.335, s * 0.665, s * 0.13
    c.fill(sd_strokes([[(s / 2, tail), (s / 2, tip + arrow * 0.3)],
                       [(s / 2 - wing, tip + wing), (s / 2, tip), (s / 2 + wing, tip + wing)]], arrow),
           (0, 0, s, s), hex_rgb(0xF4F6F8))
    return c


# ---------------------------------------------------------------- encoders

def png_bytes(width, height, rows):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = bytearray()
    for row in rows:
        # Sub filter: the gradients compress far better as differences
        raw.append(1)
        raw += bytes(row[i] if i < 4 else (row[i] - row[i - 4]) & 0xFF for i in range(len(row)))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def bmp_icon_image(size, rows):
    """32-bit icon image: header with doubled height, bottom-up BGRA, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            xor += bytes((b, g, r, a))
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x in range(size):
            if row[x * 4 + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: (size, data) pairs; the 256-pixel one is PNG, the rest BMP."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(body))
        body += data
    return out + body


def build():
    skin_rows = draw_skin().rgba_rows(dither=True)
    # the strip takes the skin as it is stored, so the two meet without a seam
    strip = draw_close_strip(Canvas.from_rows(SKIN_W, skin_rows))
    images = []
    for size in ICON_SIZES:
        rows = draw_icon(size).rgba_rows()
        images.append((size, png_bytes(size, size, rows) if size >= 256 else bmp_icon_image(size, rows)))
    return {
        "skin_background.png": png_bytes(SKIN_W, SKIN_H, skin_rows),
        "skin_close.png": png_bytes(strip.width, strip.height, strip.rgba_rows()),
        "Tolvane.ico": ico_bytes(images),
    }


# ---------------------------------------------------------------- check

def png_pixels(data):
    """IHDR and the inflated image data: equal for equal pictures whatever zlib packed."""
    pos, ihdr, idat = 8, b"", b""
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            ihdr = body
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    return ihdr, zlib.decompress(idat)


def png_rows(data):
    """Decoded 8-bit RGBA rows of a PNG that this script wrote (filters None and Sub)."""
    ihdr, raw = png_pixels(data)
    width, height = struct.unpack(">II", ihdr[:8])
    stride = width * 4
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind not in (0, 1):
            raise ValueError("unexpected PNG filter %d" % kind)
        if kind == 1:
            for i in range(4, stride):
                line[i] = (line[i] + line[i - 4]) & 0xFF
        rows.append(bytes(line))
    return rows


def verify_layout(skin_png, strip_png):
    """What the window relies on: both pictures opaque, three distinct frames,
    and each frame's rim the very skin pixels behind the close button."""
    problems = []
    skin, strip = png_rows(skin_png), png_rows(strip_png)
    if any(row[i] != 255 for row in skin + strip for i in range(3, len(row), 4)):
        problems.append("skin or close strip is not opaque")
    x0, y0, w, h = CLOSE_RECT
    frames = [[row[k * w * 4:(k + 1) * w * 4] for row in strip] for k in range(3)]
    if len(set(tuple(f) for f in frames)) != 3:
        problems.append("close strip frames are not three different pictures")
    for k, frame in enumerate(frames):
        rim = [(0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)]
        for x, y in rim:
            if frame[y][x * 4:x * 4 + 4] != skin[y0 + y][(x0 + x) * 4:(x0 + x) * 4 + 4]:
                problems.append("frame %d does not meet the skin at (%d, %d)" % (k, x, y))
    return problems


def canonical(name, data):
    if name.endswith(".png"):
        return png_pixels(data)
    count = struct.unpack("<H", data[4:6])[0]
    parts = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        _, _, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", entry)
        image = data[offset:offset + length]
        parts.append((entry[:8], png_pixels(image) if image.startswith(b"\x89PNG") else image))
    return parts


def main(argv):
    outputs = build()
    if "--check" in argv:
        stale = []
        for name, data in sorted(outputs.items()):
            path = os.path.join(RES, name)
            if not os.path.exists(path):
                stale.append(name + " (missing)")
                continue
            with open(path, "rb") as f:
                if canonical(name, f.read()) != canonical(name, data):
                    stale.append(name)
        for name in stale:
            print("out of date: res/%s (run scripts/make_art.py)" % name)
        problems = verify_layout(outputs["skin_background.png"], outputs["skin_close.png"])
        for problem in problems:
            print("art: " + problem)
        print("art: %s" % ("ok" if not stale and not problems else "%d stale, %d problems" % (len(stale), len(problems))))
        return 1 if stale or problems else 0
    for name, data in sorted(outputs.items()):
        with open(os.path.join(RES, name), "wb") as f:
            f.write(data)
        print("wrote res/%s (%d bytes)" % (name, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
