#!/usr/bin/env python3
"""Makes the theme library's embedded pictures from the name tables.

Icons are SVG drawings composed from a small vocabulary of shapes chosen by the words of the name
(arrows, chevrons, circles, squares, lines, crosses, ticks, letters); where no shape fits, a framed
abbreviation of the name. Cursors are 32x32 Windows cursor files drawn from the same kind of
vocabulary, with the hot spots of the table.

Usage: paletra_art.py OUTPUT_DIR   (writes Icons/, Cursors/ and embedded.qrc there)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paletra_names  # noqa: E402

INK = "#DDE3E8"          # the drawing colour of single-colour icons, replaced when recoloured
HIGHLIGHT = "#F6B436"    # the fixed highlight colour of "status.checked.circular.colored"
STATUS_COLOURS = {
    "checked": HIGHLIGHT, "success": "#3FA34D", "accepted": "#3FA34D", "danger": "#D83B3B",
    "warning": "#E39A1C", "info": "#2F7FD8", "help": "#8A5BD6", "config": "#6F7F8F", "running": "#2F7FD8",
    "uncomplete": "#E06F1F", "unknown": "#8A5BD6", "waiting": "#2FA7A0", "play": "#3FA34D", "pause": "#E39A1C",
    "stop": "#D83B3B",
}
PALETTE = ["#D83B3B", "#3FA34D", "#2F7FD8", "#E39A1C", "#8A5BD6"]
DIRECTIONS = ("up", "down", "left", "right")
ROTATION = {"up": 0, "right": 90, "down": 180, "left": 270}
STROKE = 1.6


# ---- shapes (16 x 16 units, pointing up before rotation)

def rotated(element, direction, cx=8, cy=8):
    return f'<g transform="rotate({ROTATION[direction]} {cx} {cy})">{element}</g>'


def stroke_attrs(colour, width=STROKE):
    return (f'fill="none" stroke="{colour}" stroke-width="{width}" stroke-linecap="round" '
            f'stroke-linejoin="round"')


def chevron(colour, direction, small=False, offset=0):
    half, depth = (3, 1.8) if small else (4.5, 2.6)
    y = 8 + depth / 2 + offset
    points = f"{8 - half},{y} 8,{y - depth * 1.6} {8 + half},{y}"
    return rotated(f'<polyline points="{points}" {stroke_attrs(colour, 2)}/>', direction)


def arrow(colour, direction, filled=False, small=False, dx=0):
    top, bottom, head = (4.5, 11.5, 3) if small else (2, 14, 4.5)
    cx = 8 + dx
    if filled:
        body = (f'<polygon points="{cx - head},{top + head + 1} {cx},{top} {cx + head},{top + head + 1}" '
                f'fill="{colour}"/>'
                f'<line x1="{cx}" y1="{top + head}" x2="{cx}" y2="{bottom}" {stroke_attrs(colour, 2.2)}/>')
    else:
        body = (f'<line x1="{cx}" y1="{top + 0.5}" x2="{cx}" y2="{bottom}" {stroke_attrs(colour, 2)}/>'
                f'<polyline points="{cx - head},{top + head} {cx},{top} {cx + head},{top + head}" '
                f'{stroke_attrs(colour, 2)}/>')
    return rotated(body, direction)


def cross(colour, inset=3.5):
    a, b = inset, 16 - inset
    return (f'<line x1="{a}" y1="{a}" x2="{b}" y2="{b}" {stroke_attrs(colour, 2)}/>'
            f'<line x1="{b}" y1="{a}" x2="{a}" y2="{b}" {stroke_attrs(colour, 2)}/>')


def tick(colour):
    return f'<polyline points="3.5,8.5 6.8,11.8 12.5,4.5" {stroke_attrs(colour, 2.2)}/>'


def plus(colour, inset=3):
    return (f'<line x1="8" y1="{inset}" x2="8" y2="{16 - inset}" {stroke_attrs(colour, 2)}/>'
            f'<line x1="{inset}" y1="8" x2="{16 - inset}" y2="8" {stroke_attrs(colour, 2)}/>')


def minus(colour, inset=3):
    return f'<line x1="{inset}" y1="8" x2="{16 - inset}" y2="8" {stroke_attrs(colour, 2)}/>'


def ring(colour, r=6.2):
    return f'<circle cx="8" cy="8" r="{r}" {stroke_attrs(colour, 1.6)}/>'


def disc(colour, r=7.5):
    return f'<circle cx="8" cy="8" r="{r}" fill="{colour}"/>'


def square(colour, inset=3, filled=False):
    size = 16 - 2 * inset
    if filled:
        return f'<rect x="{inset}" y="{inset}" width="{size}" height="{size}" fill="{colour}"/>'
    return f'<rect x="{inset}" y="{inset}" width="{size}" height="{size}" {stroke_attrs(colour)}/>'


def bars(colour):
    return (f'<rect x="4" y="3" width="3" height="10" fill="{colour}"/>'
            f'<rect x="9" y="3" width="3" height="10" fill="{colour}"/>')


def triangle(colour):
    return f'<polygon points="4.5,3 13,8 4.5,13" fill="{colour}"/>'


def lines(colour, count=3):
    step = 10 / (count - 1) if count > 1 else 0
    return "".join(f'<line x1="3" y1="{3 + i * step}" x2="13" y2="{3 + i * step}" {stroke_attrs(colour, 1.8)}/>'
                   for i in range(count))


def grid(colour):
    return (square(colour, 2) + f'<line x1="8" y1="2" x2="8" y2="14" {stroke_attrs(colour)}/>'
            f'<line x1="2" y1="8" x2="14" y2="8" {stroke_attrs(colour)}/>')


def magnifier(colour, inner=""):
    return (f'<circle cx="6.5" cy="6.5" r="4.3" {stroke_attrs(colour, 1.8)}/>'
            f'<line x1="9.8" y1="9.8" x2="14" y2="14" {stroke_attrs(colour, 2.4)}/>' + inner)


def letters(colour, text, size=7.5, y=10.8):
    return (f'<text x="8" y="{y}" font-family="DejaVu Sans" font-weight="bold" font-size="{size}" '
            f'text-anchor="middle" fill="{colour}">{text}</text>')


def frame(colour):
    return f'<rect x="1" y="1" width="14" height="14" rx="2.5" {stroke_attrs(colour, 1.5)}/>'


def abbreviation(name):
    words = [w for w in name.split(".") if w not in ("variant", "32x", "24x", "colored", "filled")]
    last = words[-1] if len(words) > 1 else words[0]
    text = (last[:2] if len(last) > 1 else last).capitalize()
    return text.replace("&", "")


# ---- composing an icon from its name

GLYPH_WORDS = [
    (("close", "delete", "rejected", "danger", "multiply", "error", "off", "clear"), lambda c: cross(c)),
    (("checked", "accepted", "success", "select"), lambda c: tick(c)),
    (("warning",), lambda c: letters(c, "!", 11, 12.5)),
    (("info",), lambda c: letters(c, "i", 11, 12.5)),
    (("help", "unknown"), lambda c: letters(c, "?", 10, 12)),
    (("plus", "add", "new"), lambda c: plus(c)),
    (("minus", "remove", "minimize", "hide"), lambda c: minus(c)),
    (("maximize", "restore", "fullscreen", "border", "rectangle", "boundingBox"), lambda c: square(c)),
    (("play", "forward", "next", "running"), lambda c: triangle(c)),
    (("pause",), lambda c: bars(c)),
    (("stop", "stopped"), lambda c: square(c, 4, filled=True)),
    (("record", "point"), lambda c: disc(c, 4)),
    (("search", "zoom", "magnify", "seek"), lambda c: magnifier(c)),
    (("circle", "sphere", "atom", "cell", "molecule"), lambda c: ring(c)),
    (("grid", "layout", "split", "table"), lambda c: grid(c)),
    (("list", "menu", "text", "justified", "levels", "histogram"), lambda c: lines(c)),
    (("line", "vector", "edit", "slash", "diameter"),
     lambda c: f'<line x1="3" y1="13" x2="13" y2="3" {stroke_attrs(c, 2)}/>'),
    (("calendar",), lambda c: square(c, 2) + f'<line x1="2" y1="5.5" x2="14" y2="5.5" {stroke_attrs(c, 2)}/>'
     + letters(c, "31", 6, 12.5)),
]


def glyph_for(name, colour):
    tokens = name.split(".")
    family = tokens[0]
    rest = tokens[1:]
    direction = next((t for t in rest if t in DIRECTIONS), None)
    small = "small" in rest
    if family == "chevron" and direction:
        if "double" in rest:
            return chevron(colour, direction, small, -2.2) + chevron(colour, direction, small, 2.2)
        return chevron(colour, direction, small)
    if family == "arrow":
        filled = "filled" in rest
        if "double" in rest:
            dirs = [t for t in rest if t in DIRECTIONS]
            if "horz" in rest or "sign" in rest:
                dirs = ["left", "right"]
            first, second = (dirs + ["down"])[:2]
            if first in ("left", "right"):
                return (arrow(colour, first, filled, False, -3.2 if first == "left" else 3.2)
                        + arrow(colour, second, filled, False, 3.2 if first == "left" else -3.2))
            return arrow(colour, first, filled, False, -3.2) + arrow(colour, second, filled, False, 3.2)
        if direction:
            return arrow(colour, direction, filled, small)
    for words, make in GLYPH_WORDS:
        if any(w in rest or w == family for w in words):
            return make(colour)
    if direction:
        return arrow(colour, direction)
    return frame(colour) + letters(colour, abbreviation(name), 6.8, 10.6)


def status_colour(name):
    for word in name.split("."):
        if word in STATUS_COLOURS:
            return STATUS_COLOURS[word]
    return None


def icon_svg(name):
    width, height = paletra_names.icon_size(name)
    if name == "logo":
        body = (f'<circle cx="11" cy="11" r="8" {stroke_attrs(INK, 2.4)}/>'
                f'<circle cx="11" cy="11" r="3" fill="{INK}"/>'
                f'<text x="26" y="17.5" font-family="DejaVu Sans" font-weight="bold" font-size="17" '
                f'fill="{INK}">Lumivo</text>')
        return svg_document(width, height, f"0 0 {width} {height}", body)
    circular = "circular" in name.split(".")
    if paletra_names.is_multi_coloured(name):
        base = status_colour(name)
        if base is not None:
            glyph = glyph_for(name, "#FFFFFF")
            body = disc(base) + f'<g transform="translate(2.4 2.4) scale(0.7)">{glyph}</g>'
        else:
            # Several colours for drawings that are not meant for recolouring.
            body = (f'<rect x="1" y="1" width="14" height="14" rx="2.5" fill="{PALETTE[2]}"/>'
                    f'<circle cx="12" cy="4" r="2.6" fill="{PALETTE[0]}"/>'
                    f'<circle cx="4" cy="12" r="2.6" fill="{PALETTE[1]}"/>'
                    + letters("#FFFFFF", abbreviation(name), 6.8, 10.6))
        return svg_document(width, height, "0 0 16 16", body)
    glyph = glyph_for(name, INK)
    if circular:
        body = ring(INK, 7) + f'<g transform="translate(2.4 2.4) scale(0.7)">{glyph}</g>'
    else:
        body = glyph
    return svg_document(width, height, "0 0 16 16", body)


def svg_document(width, height, view_box, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" viewBox="{view_box}">'
            f'{body}</svg>\n')


# ---- cursors

class Raster:
    def __init__(self, size=32):
        self.size = size
        self.core = set()

    def dot(self, x, y, r=0):
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                if 0 <= x + dx < self.size and 0 <= y + dy < self.size:
                    self.core.add((x + dx, y + dy))

    def line(self, x0, y0, x1, y1, r=0):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.dot(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), r)

    def circle(self, cx, cy, radius):
        for y in range(self.size):
            for x in range(self.size):
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if abs(d - radius) < 0.7:
                    self.core.add((x, y))

    def rect(self, x0, y0, x1, y1):
        self.line(x0, y0, x1, y0)
        self.line(x1, y0, x1, y1)
        self.line(x1, y1, x0, y1)
        self.line(x0, y1, x0, y0)

    def pixels(self):
        """White core with a black outline; everything else transparent (BGRA rows top-down)."""
        outline = set()
        for (x, y) in self.core:
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    p = (x + dx, y + dy)
                    if p not in self.core and 0 <= p[0] < self.size and 0 <= p[1] < self.size:
                        outline.add(p)
        rows = []
        for y in range(self.size):
            row = []
            for x in range(self.size):
                if (x, y) in self.core:
                    row.append((255, 255, 255, 255))
                elif (x, y) in outline:
                    row.append((0, 0, 0, 255))
                else:
                    row.append((0, 0, 0, 0))
            rows.append(row)
        return rows


def cursor_raster(name, hx, hy, variant=0):
    r = Raster()
    words = name.split(".")
    if name == "_blank":
        return r
    if words[0] == "pick" or name in ("tool.pen", "tool.brush"):
        # A pointer from the hot spot down to the right, with a mark for the tool.
        r.line(hx, hy, hx + 12, hy + 12 if hy < 16 else hy - 12, 0)
        r.line(hx, hy, hx + 6, hy)
        r.line(hx, hy, hx, hy + 6 if hy < 16 else hy - 6)
        mx, my = min(hx + 16, 26), min(hy + 16, 26) if hy < 16 else max(hy - 16, 5)
        if "plus" in words:
            r.line(mx - 3, my, mx + 3, my)
            r.line(mx, my - 3, mx, my + 3)
        elif "minus" in words:
            r.line(mx - 3, my, mx + 3, my)
        elif "circle" in words or "contrast" in words or "neighborhood" in words:
            r.circle(mx, my, 4)
        elif "lasso" in words:
            r.circle(mx, my, 3)
        return r
    if words[0] == "hand":
        # An open (or, for the second image, closed) hand: a palm and fingers.
        r.rect(hx - 4, hy, hx + 6, hy + 9)
        for i in range(4):
            r.line(hx - 3 + 3 * i, hy, hx - 3 + 3 * i, hy - (6 if variant == 0 else 2))
        return r
    if name == "tool.magnify":
        r.circle(hx, hy, 7)
        r.line(hx + 5, hy + 5, hx + 12, hy + 12, 1)
        return r
    if name == "tool.eraser":
        r.rect(hx, hy - 8, hx + 12, hy)
        return r
    if name == "tool.camera":
        r.rect(hx - 10, hy - 7, hx + 8, hy + 5)
        r.circle(hx - 1, hy - 1, 3)
        return r
    # Crosshair at the hot spot, with a mark for the action.
    r.line(hx - 7, hy, hx - 2, hy)
    r.line(hx + 2, hy, hx + 7, hy)
    r.line(hx, hy - 7, hx, hy - 2)
    r.line(hx, hy + 2, hx, hy + 7)
    if "add" in words:
        r.line(hx + 9, hy + 11, hx + 13, hy + 11)
        r.line(hx + 11, hy + 9, hx + 11, hy + 13)
    elif "delete" in words:
        r.line(hx + 9, hy + 9, hx + 13, hy + 13)
        r.line(hx + 13, hy + 9, hx + 9, hy + 13)
    elif "rotate" in words or "blow" in words:
        r.circle(hx, hy, 10)
    elif "grid" in words or "image" in words or "rectangle" in words:
        r.rect(hx + 4, hy + 4, hx + 12, hy + 12)
    elif "zoom" in words:
        r.circle(hx, hy, 9)
    return r


def bmp_image(raster):
    size = raster.size
    rows = raster.pixels()
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(rows):
        for (b, g, r, a) in ((p[2], p[1], p[0], p[3]) for p in row):
            xor += bytes((b, g, r, a))
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for x, p in enumerate(row):
            if p[3] == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    return header + bytes(xor) + bytes(mask)


def cursor_file(name, hx, hy):
    images = [bmp_image(cursor_raster(name, hx, hy, 0))]
    if name == "hand.grab":
        images.append(bmp_image(cursor_raster(name, hx, hy, 1)))
    data = struct.pack("<HHH", 0, 2, len(images))
    offset = 6 + 16 * len(images)
    for image in images:
        data += struct.pack("<BBBBHHII", 32, 32, 0, 0, hx, hy, len(image), offset)
        offset += len(image)
    return data + b"".join(images)


# ---- output

# ---- the incompatible-tool cursor: a PNG picture (QPixmap loads it) of 64 x 64 pixels whose
# centre, (32, 32), is the hot spot: a red ring with a slash, outlined in white.

def incompatible_cursor_png(size=64):
    import math
    import struct
    import zlib
    centre = size / 2.0
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            dx, dy = x + 0.5 - centre, y + 0.5 - centre
            r = math.hypot(dx, dy)
            slash = abs(dx + dy) / math.sqrt(2.0)
            ring = 17.0 <= r <= 22.0
            bar = slash <= 2.5 and r < 17.0
            edge = (15.5 <= r < 17.0 or 22.0 < r <= 23.5 or (2.5 < slash <= 4.0 and r < 17.0))
            if ring or bar:
                row += bytes([204, 40, 40, 255])
            elif edge:
                row += bytes([255, 255, 255, 255])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
            chunk(b"IEND", b""))


def write_if_changed(path, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == data:
                return
    with open(path, "wb") as f:
        f.write(data)


def main(out):
    os.makedirs(os.path.join(out, "Icons"), exist_ok=True)
    os.makedirs(os.path.join(out, "Cursors"), exist_ok=True)
    qrc = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '<qresource prefix="/Icons">']
    for name in paletra_names.icon_names():
        write_if_changed(os.path.join(out, "Icons", name + ".svg"), icon_svg(name))
        qrc.append(f'    <file alias="{name}.svg">Icons/{name}.svg</file>')
    qrc += ['</qresource>', '<qresource prefix="/Cursors">']
    for name, hx, hy in paletra_names.CURSORS:
        write_if_changed(os.path.join(out, "Cursors", name + ".cur"), cursor_file(name, hx, hy))
        qrc.append(f'    <file alias="{name}.cur">Cursors/{name}.cur</file>')
    write_if_changed(os.path.join(out, "Cursors", "QYR_Incompatible.png"), incompatible_cursor_png())
    qrc.append('    <file alias="QYR_Incompatible">Cursors/QYR_Incompatible.png</file>')
    qrc += ['</qresource>', '</RCC>', '']
    write_if_changed(os.path.join(out, "embedded.qrc"), "\n".join(qrc))


if __name__ == "__main__":
    main(sys.argv[1])
