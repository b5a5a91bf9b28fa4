#!/usr/bin/env python3
"""Makes the shell's pictures and texts from name tables and writes the two resource collections.

Usage: shell_art.py <output folder> <style sheet file>
Pictures are drawn plainly (PNG by a small writer of our own, SVG as text); the files are only
rewritten when their content changes, so the resource compiler reruns only when needed.
"""
import math
import os
import struct
import sys
import zlib

# Display layouts: name -> panes as (x, y, w, h) in a 4 x 4 grid.
LAYOUTS = {
    "QYR_Layout1": [(0, 0, 4, 4)],
    "QYR_Layout2H": [(0, 0, 2, 4), (2, 0, 2, 4)],
    "QYR_Layout2V": [(0, 0, 4, 2), (0, 2, 4, 2)],
    "QYR_Layout3H": [(0, 0, 2, 4), (2, 0, 2, 2), (2, 2, 2, 2)],
    "QYR_Layout3HU": [(0, 0, 2, 2), (0, 2, 2, 2), (2, 0, 2, 4)],
    "QYR_Layout3V": [(0, 0, 4, 2), (0, 2, 2, 2), (2, 2, 2, 2)],
    "QYR_Layout4": [(0, 0, 2, 2), (2, 0, 2, 2), (0, 2, 2, 2), (2, 2, 2, 2)],
    "QYR_Layout42": [(0, 0, 4, 2), (0, 2, 1, 2), (1, 2, 1, 2), (2, 2, 1, 2), (3, 2, 1, 2)],
    "QYR_Layout5": [(0, 0, 2, 2), (2, 0, 2, 2), (0, 2, 1, 2), (1, 2, 1, 2), (2, 2, 2, 2)],
    "QYR_Layout6": [(0, 0, 2, 1), (2, 0, 2, 1), (0, 1, 2, 2), (2, 1, 2, 2), (0, 3, 2, 1), (2, 3, 2, 1)],
    "QYR_LayoutToggle": [(0, 0, 4, 4), (1, 1, 2, 2)],
    "QYR_LayoutToggleB": [(0, 0, 4, 4), (0, 0, 2, 2)],
}

# SVG icons: name -> (size, body drawn in a 32 x 32 or 16 x 16 view box).
SVGS = {
    "QYR_StatusSuccessCircularColored": (16, '<circle cx="8" cy="8" r="7" fill="#2e9b4f"/>'
                                             '<path d="M4 8.5 L7 11 L12 5" stroke="white" stroke-width="2" fill="none"/>'),
    "QYR_StatusWarningCircularColored": (16, '<circle cx="8" cy="8" r="7" fill="#e0a21b"/>'
                                             '<rect x="7" y="3.5" width="2" height="6" fill="white"/>'
                                             '<rect x="7" y="11" width="2" height="2" fill="white"/>'),
    "QYR_ArrowUp": (32, '<path d="M8 20 L16 11 L24 20" stroke="#d8dde1" stroke-width="3" fill="none"/>'),
    "QYR_ArrowDown": (32, '<path d="M8 12 L16 21 L24 12" stroke="#d8dde1" stroke-width="3" fill="none"/>'),
    "QYR_Collapse": (32, '<path d="M6 16 H26" stroke="#d8dde1" stroke-width="3"/>'),
    "QYR_Uncollapse": (32, '<path d="M6 16 H26 M16 6 V26" stroke="#d8dde1" stroke-width="3"/>'),
    "QYR_Checkmark": (32, '<path d="M7 17 L13 23 L25 9" stroke="#d8dde1" stroke-width="3" fill="none"/>'),
    "QYR_AnnotationAngle": (32, '<path d="M6 26 H26 M6 26 L22 8" stroke="#d8dde1" stroke-width="2" fill="none"/>'
                                '<path d="M14 26 A8 8 0 0 0 11.5 20" stroke="#34b0ff" stroke-width="2" fill="none"/>'),
    "QYR_AnnotationArrow": (32, '<path d="M6 26 L24 8 M14 8 H24 V18" stroke="#d8dde1" stroke-width="2" fill="none"/>'),
    "QYR_AnnotationDistance": (32, '<path d="M6 16 H26 M6 10 V22 M26 10 V22" stroke="#d8dde1" stroke-width="2" fill="none"/>'),
    "QYR_AnnotationEllipse": (32, '<ellipse cx="16" cy="16" rx="11" ry="7" stroke="#d8dde1" stroke-width="2" fill="none"/>'),
    "QYR_AnnotationLine": (32, '<path d="M6 26 L26 6" stroke="#d8dde1" stroke-width="2"/>'),
    "QYR_AnnotationPolygon": (32, '<path d="M6 22 L12 6 L26 10 L22 26 Z" stroke="#d8dde1" stroke-width="2" fill="none"/>'),
    "QYR_AnnotationRectangle": (32, '<rect x="6" y="9" width="20" height="14" stroke="#d8dde1" stroke-width="2" fill="none"/>'),
    "QYR_AnnotationText": (32, '<path d="M8 8 H24 M16 8 V25" stroke="#d8dde1" stroke-width="3" fill="none"/>'),
}

COPYRIGHT = "Copyright \u00a9 %1 Qyr Microscopy. All rights reserved."
POLICY = ("<html><body><h3>Usage data</h3><p>When the usage log is enabled, Lumivo records which of its "
          "functions are used and how long operations take. It records no images, spectra, file names or "
          "personal data. The log stays on this computer until you choose to send it to Qyr Microscopy.</p>"
          "</body></html>")
EULA = ("<html><body><h3>Usage data agreement</h3><p>By enabling the usage log you agree that Lumivo "
        "records anonymous information about the use of its functions. Qyr Microscopy uses this "
        "information only to improve its products. You can disable the usage log at any time in the "
        "about box; the records made until then stay on this computer unless you send them.</p>"
        "</body></html>")


def write_if_changed(path, data):
    if os.path.exists(path):
        with open(path, "rb") as existing:
            if existing.read() == data:
                return
    with open(path, "wb") as out:
        out.write(data)


def png(width, height, pixel):
    """PNG bytes of an RGBA picture whose pixels come from pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def layout_icon(panes):
    def pixel(x, y):
        for (px, py, pw, ph) in panes:
            x0, y0 = 2 + px * 7, 2 + py * 7
            x1, y1 = x0 + pw * 7, y0 + ph * 7
            if x0 <= x <= x1 and y0 <= y <= y1:
                if x in (x0, x1) or y in (y0, y1):
                    return (216, 221, 225, 255)
        for (px, py, pw, ph) in panes:
            if 2 + px * 7 < x < 2 + (px + pw) * 7 and 2 + py * 7 < y < 2 + (py + ph) * 7:
                return (52, 176, 255, 90)
        return (0, 0, 0, 0)
    return png(32, 32, pixel)


def question_mark(x, y):
    cx, cy = x - 255.5, y - 255.5
    r = math.hypot(cx, cy)
    if r > 250:
        return (0, 0, 0, 0)
    # The hook: a ring segment above, a stem below, and the dot.
    ring = abs(math.hypot(cx, cy + 70) - 95) < 32 and not (cx < 0 and cy > -70)
    stem = abs(cx) < 32 and 20 < cy < 95
    dot = math.hypot(cx, cy - 160) < 36
    if ring or stem or dot:
        return (255, 255, 255, 255)
    return (46, 162, 236, 255)


def about_background(x, y):
    # A dark left band fading into a light field on the right, where the text column sits.
    t = x / 649.0
    shade = int(40 + 200 * min(1.0, max(0.0, (t - 0.15) / 0.35)))
    wave = 18 * math.sin(y / 38.0 + x / 90.0)
    base = (shade, min(255, shade + 8), min(255, shade + 14))
    # The glow fades out before the band ends, so it has no edge.
    glow = max(0.0, 1.0 - math.hypot(x - 130, y - 245 + wave) / 125.0)
    return (min(255, int(base[0] + 30 * glow)), min(255, int(base[1] + 90 * glow)), min(255, int(base[2] + 140 * glow)), 255)


def app_icon(x, y):
    # The application's small icon: a blue disc with a lighter ring, transparent around it.
    dx, dy = x - 15.5, y - 15.5
    r = (dx * dx + dy * dy) ** 0.5
    if r > 15:
        return (0, 0, 0, 0)
    if r > 11:
        return (120, 180, 235, 255)
    return (30, 80, 160, 255)


def small_toggle_icon(x, y):
    # 16 x 16: an outer frame with a smaller pane in its top-left quarter (single <-> multiple).
    if x in (1, 14) and 1 <= y <= 14 or y in (1, 14) and 1 <= x <= 14:
        return (216, 221, 225, 255)
    if x in (3, 8) and 3 <= y <= 8 or y in (3, 8) and 3 <= x <= 8:
        return (216, 221, 225, 255)
    if 3 < x < 8 and 3 < y < 8:
        return (52, 176, 255, 90)
    return (0, 0, 0, 0)


def svg(size, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">%s</svg>\n'
            % (size, size, size, size, body)).encode()


def main():
    out, style_sheet = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    entries = []
    for name, panes in LAYOUTS.items():
        write_if_changed(os.path.join(out, name + ".png"), layout_icon(panes))
        entries.append(("image/" + name, name + ".png", False))
    for name, (size, body) in SVGS.items():
        write_if_changed(os.path.join(out, name + ".svg"), svg(size, body))
        entries.append(("image/" + name, name + ".svg", False))
    write_if_changed(os.path.join(out, "QYR_QuestionMark.png"), png(512, 512, question_mark))
    entries.append(("image/QYR_QuestionMark", "QYR_QuestionMark.png", False))
    write_if_changed(os.path.join(out, "LumivoAboutBackground.png"), png(650, 490, about_background))
    entries.append(("image/LumivoAboutBackground", "LumivoAboutBackground.png", False))
    write_if_changed(os.path.join(out, "View_layout_toggle_16.png"), png(16, 16, small_toggle_icon))
    entries.append(("image/Resources/View_layout_toggle_16.png", "View_layout_toggle_16.png", False))
    write_if_changed(os.path.join(out, "lumivo_32.png"), png(32, 32, app_icon))
    entries.append(("image/Resources/lumivo_32.png", "lumivo_32.png", False))
    write_if_changed(os.path.join(out, "Copyright.txt"), b"\xef\xbb\xbf" + COPYRIGHT.encode("utf-8"))
    entries.append(("info/Copyright", "Copyright.txt", False))
    write_if_changed(os.path.join(out, "DataAnalyticsPolicy.html"), POLICY.encode("utf-8"))
    entries.append(("info/DataAnalyticsPolicy", "DataAnalyticsPolicy.html", False))
    write_if_changed(os.path.join(out, "DataAnalyticsEula.html"), EULA.encode("utf-8"))
    entries.append(("info/DataAnalyticsEula", "DataAnalyticsEula.html", True))

    def qrc(items):
        lines = ['<!DOCTYPE RCC><RCC version="1.0">', '<qresource prefix="/">']
        for alias, path, compressed in items:
            attrs = ' compression-algorithm="zlib" threshold="0"' if compressed else ' compression-algorithm="none"'
            lines.append('    <file alias="%s"%s>%s</file>' % (alias, attrs, path))
        lines += ["</qresource>", "</RCC>", ""]
        return "\n".join(lines).encode()
    write_if_changed(os.path.join(out, "shell.qrc"), qrc(entries))
    write_if_changed(os.path.join(out, "shellstyle.qrc"), qrc([("qss/LumivoNewStyle", style_sheet, True)]))


if __name__ == "__main__":
    main()
