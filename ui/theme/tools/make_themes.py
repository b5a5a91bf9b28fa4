#!/usr/bin/env python3
"""Writes the two themes of this system, "Dusk" and "Probe", from one table of theme names.

Dusk is a dark theme whose colours follow rules: the hue comes from the type word of a name, the
lightness from its state word and level. Probe gives every colour and every brush its own colour,
so that a pixel of a screenshot tells which theme name painted it; the generator checks that no two
values collide (derived Disabled entries and the translucent Highlight included) and writes the
table of name -> RGB that the tests read.

Usage: make_themes.py THEMES_DIR   (writes THEMES_DIR/Dusk, THEMES_DIR/Probe, THEMES_DIR/probe-table.txt)
"""
import colorsys
import os
import random
import shutil
import sys
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import paletra_art  # noqa: E402

# ---- the name table

TYPE_WORDS = ["", "Highlighted", "Status", "Priority", "Lumivo", "UserConnector", "Success", "Danger", "Warning",
              "Info", "Config", "Primary", "Secondary", "Tertiary"]
STATE_BASES = ["Unchecked", "Checked", "Default"]
STATE_SUFFIXES = ["", "Pressed", "Hover"]
STATE_WORDS = [b + s for b in STATE_BASES for s in STATE_SUFFIXES]
PARTS = ["Background", "Border", "Foreground"]

LEVELS = {
    "Background": ["SubLevel3", "SubLevel2", "SubLevel1", "", "UpLevel1", "UpLevel2", "UpLevel3"],
    "Foreground": ["SubLevel1", "", "UpLevel1"],
    "Main": ["SubLevel1", "", "UpLevel1"],
}
STATUS_WORDS = ["Success", "Danger", "Warning", "Info", "Config"]

FIXED_COLOURS = ([base + level + "Color" for base, levels in LEVELS.items() for level in levels]
                 + ["Status%sColor" % s for s in STATUS_WORDS]
                 + ["Series%02dColor" % i for i in range(1, 13)])
FIXED_BRUSHES = ([base + level + "Brush" for base, levels in LEVELS.items() for level in levels]
                 + ["Status%sBrush" % s for s in STATUS_WORDS]
                 + ["ExpanderHeaderBrush", "ListBackgroundBrush", "ListBorderBrush", "ControlBackgroundBrush",
                    "ControlBorderBrush", "InputBorderActiveBrush", "TabBackgroundActiveBrush", "TabBorderBrush",
                    "TabBorderMouseOverBrush", "ForegroundMouseOverBrush", "ForegroundDisabledBrush",
                    "PrioritySecondaryUpLevel1Brush", "WorkflowLinkBrush", "DefaultBrush", "HoverBrush",
                    "SunkenBrush", "RangeBrush"])
CONTROL_BRUSHES = ["%s%s%s%sBrush" % (kind, t, s, p) for kind in ("Button", "Input") for t in TYPE_WORDS
                   for s in STATE_WORDS for p in PARTS]
# The plain input brushes of spin-box frames and slider marks; kept last so that the Probe colours of
# the names before them stay as they were.
INPUT_BRUSHES = ["InputBorderBrush", "InputForegroundBrush"]
ALL_BRUSHES = FIXED_BRUSHES + CONTROL_BRUSHES + INPUT_BRUSHES
OPACITIES = {"RubberBandOpacity": 0.3}
FONT = {"Family": "DejaVu Sans", "Weight": "Normal", "SmallSize": 8, "BaseSize": 9, "MediumSize": 11, "LargeSize": 14}
CORNER_RADIUS = {"SmallSize": 2, "BaseSize": 3, "MediumSize": 4, "LargeSize": 6}

ROLES = ["WindowText", "Button", "Light", "Midlight", "Dark", "Mid", "Text", "BrightText", "ButtonText", "Base",
         "Window", "Shadow", "Highlight", "HighlightedText", "Link", "LinkVisited", "AlternateBase", "NoRole",
         "ToolTipBase", "ToolTipText", "PlaceholderText"]
GROUPS = ["Active", "Disabled", "Inactive"]

# Icons a theme draws itself (over the embedded ones), the pre-coloured ones and the theme's cursor.
OVERRIDDEN_ICONS = ["action.close", "action.app.minimize", "status.info"]
PRECOLOURED_ICON = "action.close"          # Images/<name>/scalable/action.close.MainBrush.svg
RCC_ICON = "action.delete"                 # ":/icons/action.delete.MainBrush.svg" in the theme's .rcc
THEME_CURSOR = ("tool.pen", 3, 20)


def hsl(h, s, l, a=1.0):
    r, g, b = colorsys.hls_to_rgb((h % 360) / 360.0, l / 100.0, s / 100.0)
    return (round(r * 255), round(g * 255), round(b * 255))


def hex_rgb(rgb):
    return "#%02X%02X%02X" % rgb


# ---- Dusk: colours by rule

TYPE_HUES = {"": (215, 10), "Highlighted": (200, 65), "Status": (260, 40), "Priority": (30, 60), "Lumivo": (190, 60),
             "UserConnector": (280, 40), "Success": (130, 45), "Danger": (0, 60), "Warning": (38, 70),
             "Info": (210, 60), "Config": (220, 20), "Primary": (200, 65), "Secondary": (170, 40),
             "Tertiary": (240, 35)}
STATE_LIGHTNESS = {"Unchecked": 24, "Checked": 40, "Default": 34}
SUFFIX_SHIFT = {"": 0, "Pressed": -6, "Hover": 6}
LEVEL_LIGHTNESS = {"SubLevel3": 8, "SubLevel2": 11, "SubLevel1": 14, "": 17, "UpLevel1": 21, "UpLevel2": 25,
                   "UpLevel3": 30}


def dusk_theme():
    colours = {}
    for level, l in LEVEL_LIGHTNESS.items():
        colours["Background%sColor" % level] = hsl(215, 18, l)
    for level, l in zip(LEVELS["Foreground"], (72, 86, 95)):
        colours["Foreground%sColor" % level] = hsl(210, 12, l)
    for level, l in zip(LEVELS["Main"], (40, 50, 60)):
        colours["Main%sColor" % level] = hsl(200, 70, l)
    for word in STATUS_WORDS:
        h, s = TYPE_HUES[word]
        colours["Status%sColor" % word] = hsl(h, max(s, 45), 50)
    for i in range(1, 13):
        colours["Series%02dColor" % i] = hsl(i * 30, 55, 55)
    internal = set()
    brushes = []  # (name, kind, payload)
    fixed_map = {
        "ExpanderHeaderBrush": None, "ListBackgroundBrush": "BackgroundSubLevel1Color",
        "ListBorderBrush": "BackgroundSubLevel2Color", "ControlBackgroundBrush": "BackgroundSubLevel1Color",
        "ControlBorderBrush": "ForegroundSubLevel1Color", "InputBorderActiveBrush": "MainColor",
        "TabBackgroundActiveBrush": None, "TabBorderBrush": "BackgroundSubLevel2Color",
        "TabBorderMouseOverBrush": "MainUpLevel1Color", "ForegroundMouseOverBrush": "ForegroundUpLevel1Color",
        "ForegroundDisabledBrush": "ForegroundSubLevel1Color", "PrioritySecondaryUpLevel1Brush": "Series02Color",
        "WorkflowLinkBrush": "MainSubLevel1Color", "DefaultBrush": "ForegroundSubLevel1Color",
        "HoverBrush": "MainUpLevel1Color", "SunkenBrush": "MainSubLevel1Color", "RangeBrush": "MainColor",
    }
    for name in FIXED_BRUSHES:
        if name in fixed_map:
            target = fixed_map[name]
            if target is None:
                brushes.append((name, "gradient", ("BackgroundUpLevel2Color", "BackgroundUpLevel1Color")))
            else:
                brushes.append((name, "solid", target))
        else:
            brushes.append((name, "solid", name[:-len("Brush")] + "Color"))
    brushes.append(("InputBorderBrush", "solid", "ForegroundSubLevel1Color"))
    brushes.append(("InputForegroundBrush", "solid", "ForegroundColor"))
    for kind in ("Button", "Input"):
        for t in TYPE_WORDS:
            h, s = TYPE_HUES[t]
            for state in STATE_WORDS:
                base = next(b for b in STATE_BASES if state.startswith(b))
                shift = SUFFIX_SHIFT[state[len(base):]]
                l = STATE_LIGHTNESS[base] + shift - (10 if kind == "Input" else 0)
                values = {"Background": hsl(h, s, l), "Border": hsl(h, s, l + 12),
                          "Foreground": hsl(h, min(s, 20), 92 if t else 88)}
                for part in PARTS:
                    brush = "%s%s%s%sBrush" % (kind, t, state, part)
                    colour = brush[:-len("Brush")] + "Color"
                    colours[colour] = values[part]
                    internal.add(colour)
                    if kind == "Button" and t in ("Highlighted", "Primary") and part == "Background":
                        light = colour.replace("BackgroundColor", "BackgroundLightColor")
                        colours[light] = hsl(h, s, l + 8)
                        internal.add(light)
                        brushes.append((brush, "gradient", (light, colour)))
                    else:
                        brushes.append((brush, "solid", colour))
    mapping = {
        "WindowText": "ForegroundColor", "Button": "BackgroundUpLevel1Color", "Light": "BackgroundUpLevel3Color",
        "Midlight": "BackgroundUpLevel2Color", "Dark": "BackgroundSubLevel2Color", "Mid": "BackgroundSubLevel1Color",
        "Text": "ForegroundColor", "BrightText": "ForegroundUpLevel1Color", "ButtonText": "ForegroundColor",
        "Base": "BackgroundSubLevel1Color", "Window": "BackgroundColor", "Shadow": "BackgroundSubLevel3Color",
        "Highlight": "MainColor", "HighlightedText": "ForegroundUpLevel1Color", "Link": "MainUpLevel1Color",
        "LinkVisited": "MainSubLevel1Color", "AlternateBase": "BackgroundSubLevel2Color", "NoRole": "BackgroundColor",
        "ToolTipBase": "BackgroundUpLevel2Color", "ToolTipText": "ForegroundColor",
        "PlaceholderText": "ForegroundSubLevel1Color",
    }
    return colours, internal, brushes, mapping


# ---- Probe: one colour per name, no collisions

def darker(rgb, factor):
    h, s, v = colorsys.rgb_to_hsv(*(c / 255.0 for c in rgb))
    r, g, b = colorsys.hsv_to_rgb(h, s, v * 100.0 / factor)
    return (round(r * 255), round(g * 255), round(b * 255))


def blend(top, bottom, alpha):
    return tuple(round(alpha * t + (1 - alpha) * b) for t, b in zip(top, bottom))


class DistinctColours:
    """Hands out colours whose value and darker forms keep a distance of 4 from every other."""

    def __init__(self, seed):
        self.random = random.Random(seed)
        self.taken = {}

    def _cells(self, rgb):
        return [(rgb[0] // 4 + dr, rgb[1] // 4 + dg, rgb[2] // 4 + db)
                for dr in (-1, 0, 1) for dg in (-1, 0, 1) for db in (-1, 0, 1)]

    def _free(self, rgb):
        for cell in self._cells(rgb):
            for other in self.taken.get(cell, ()):
                if max(abs(a - b) for a, b in zip(rgb, other)) < 4:
                    return False
        return True

    def _take(self, rgb):
        self.taken.setdefault((rgb[0] // 4, rgb[1] // 4, rgb[2] // 4), []).append(rgb)

    def next(self, extra=()):
        while True:
            h, s, v = self.random.random(), 0.25 + 0.75 * self.random.random(), 0.55 + 0.45 * self.random.random()
            rgb = tuple(round(c * 255) for c in colorsys.hsv_to_rgb(h, s, v))
            values = [rgb, darker(rgb, 150), darker(rgb, 125)] + [f(rgb) for f in extra]
            if len(set(values)) == len(values) and all(self._free(x) for x in values):
                for x in values:
                    self._take(x)
                return rgb


def probe_theme():
    picker = DistinctColours(20261217)
    colours = {}
    internal = set()
    for name in FIXED_COLOURS:
        colours[name] = picker.next()
    role_colours = {}
    window = picker.next()
    for role in ROLES:
        name = "Palette%sColor" % role
        if role == "Window":
            colours[name] = window
        elif role == "Highlight":
            colours[name] = picker.next(extra=(lambda rgb: blend(rgb, window, 0.6),))
        else:
            colours[name] = picker.next()
        internal.add(name)
        role_colours[role] = name
    brushes = []
    for brush in ALL_BRUSHES:
        colour = brush + "Color"
        colours[colour] = picker.next()
        internal.add(colour)
        brushes.append((brush, "solid", colour))
    return colours, internal, brushes, role_colours


def check_probe(colours, brushes):
    """Every value names one theme entry, apart from a brush and the colour made for it."""
    owner = {}
    entries = {}
    for name, rgb in colours.items():
        fg = "Foreground" in name
        entries[name] = rgb
        entries[name + "Disabled"] = darker(rgb, 150 if fg else 125)
    for brush, _, colour in brushes:
        fg = "Foreground" in brush
        entries[brush] = colours[colour]
        entries[brush + "Disabled"] = darker(colours[colour], 150 if fg else 125)
    pair = {b: c for b, _, c in brushes}
    pair.update({b + "Disabled": c + "Disabled" for b, _, c in brushes})
    for name, rgb in entries.items():
        key = pair.get(name, name)
        if rgb in owner and owner[rgb] != key:
            raise SystemExit("probe colours collide: %s and %s" % (name, owner[rgb]))
        owner[rgb] = key
    return entries


# ---- writing a theme

def config_xml(colours, internal, brushes):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<Config>", "  <Palette>", "    <ColorsList>"]
    for name, rgb in colours.items():
        flag = ' internal="true"' if name in internal else ""
        out.append('      <Color name="%s"%s>%s</Color>' % (name, flag, hex_rgb(rgb)))
    out += ["    </ColorsList>", "    <BrushesList>"]
    for name, kind, payload in brushes:
        if kind == "solid":
            out.append('      <SolidBrush name="%s">%s</SolidBrush>' % (name, payload))
        else:
            out.append('      <LinearGradientBrush name="%s" startPoint="0,0" endPoint="0,1">' % name)
            out.append('        <GradientStop offset="0">%s</GradientStop>' % payload[0])
            out.append('        <GradientStop offset="1">%s</GradientStop>' % payload[1])
            out.append("      </LinearGradientBrush>")
    out += ["    </BrushesList>", "  </Palette>", "  <Font>"]
    out += ["    <%s>%s</%s>" % (k, v, k) for k, v in FONT.items()]
    out += ["  </Font>", "  <Opacities>"]
    out += ['    <Opacity name="%s">%s</Opacity>' % (k, v) for k, v in OPACITIES.items()]
    out += ["  </Opacities>", "  <CornerRadius>"]
    out += ["    <%s>%s</%s>" % (k, v, k) for k, v in CORNER_RADIUS.items()]
    out += ["  </CornerRadius>", "</Config>", ""]
    return "\n".join(out)


def mapping_xml(mapping):
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<QPalette>"]
    for role in ROLES:
        out.append('  <ColorRole role="%s">' % role)
        for group in GROUPS:
            out.append('    <ColorGroup group="%s">@%s</ColorGroup>' % (group, mapping[role]))
        out.append("  </ColorRole>")
    out += ["</QPalette>", ""]
    return "\n".join(out)


def index_theme(name):
    return "\n".join([
        "[Icon Theme]",
        "Name=%s" % name,
        "Comment=Icons of the %s theme: its own drawings first, then the library's." % name,
        "Directories=../scalable,../standard",
        "",
        "[../scalable]",
        "Size=16",
        "MinSize=8",
        "MaxSize=512",
        "Type=Scalable",
        "",
        "[../standard]",
        "Size=16",
        "MinSize=8",
        "MaxSize=512",
        "Type=Scalable",
        "",
    ])


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def write_theme(root, name, colours, internal, brushes, mapping, accent):
    directory = os.path.join(root, name)
    if os.path.isdir(directory):
        shutil.rmtree(directory)
    write(os.path.join(directory, "theme.xml"),
          '<?xml version="1.0" encoding="UTF-8"?>\n<theme>\n  <name>%s</name>\n</theme>\n' % name)
    write(os.path.join(directory, "config.xml"), config_xml(colours, internal, brushes))
    write(os.path.join(directory, "qpaletteMapping.xml"), mapping_xml(mapping))
    images = os.path.join(directory, "Images", name)
    write(os.path.join(images, name, "index.theme"), index_theme(name))
    for icon in OVERRIDDEN_ICONS:
        # The theme's own drawing: the library's glyph inside a frame.
        glyph = paletra_art.glyph_for(icon, paletra_art.INK)
        body = paletra_art.frame(paletra_art.INK) + '<g transform="translate(2.4 2.4) scale(0.7)">%s</g>' % glyph
        write(os.path.join(images, "scalable", icon + ".svg"), paletra_art.svg_document(16, 16, "0 0 16 16", body))
    main = hex_rgb(accent)
    write(os.path.join(images, "scalable", PRECOLOURED_ICON + ".MainBrush.svg"),
          paletra_art.svg_document(16, 16, "0 0 16 16", paletra_art.glyph_for(PRECOLOURED_ICON, main)))
    write(os.path.join(images, "rcc", "icons", RCC_ICON + ".MainBrush.svg"),
          paletra_art.svg_document(16, 16, "0 0 16 16", paletra_art.glyph_for(RCC_ICON, main)))
    write(os.path.join(images, "rcc", "icons.qrc"),
          '<!DOCTYPE RCC>\n<RCC version="1.0">\n<qresource prefix="/icons">\n'
          '    <file alias="%s.MainBrush.svg">icons/%s.MainBrush.svg</file>\n</qresource>\n</RCC>\n'
          % (RCC_ICON, RCC_ICON))
    cursor, hx, hy = THEME_CURSOR
    os.makedirs(os.path.join(images, "Cursors"), exist_ok=True)
    with open(os.path.join(images, "Cursors", cursor + ".cur"), "wb") as f:
        f.write(paletra_art.cursor_file(cursor, hx, hy))
    write(os.path.join(images, "theme_resources", "about.txt"),
          "%s theme resources: files a program reads through the \"resources:\" search path.\n" % name)


def main(root):
    colours, internal, brushes, mapping = dusk_theme()
    write_theme(root, "Dusk", colours, internal, brushes, mapping, colours["MainColor"])

    colours, internal, brushes, mapping = probe_theme()
    entries = check_probe(colours, brushes)
    write_theme(root, "Probe", colours, internal, brushes, mapping, colours["MainBrushColor"])
    lines = ["# Probe theme: theme name -> RGB of its value. A brush and the colour made for it (the brush",
             "# name followed by \"Color\") share a value; every other value belongs to one name.",
             "# \"Highlight@Window\" is the palette's Highlight (alpha 0.6) painted over its Window colour."]
    for name in sorted(entries):
        lines.append("%s %s" % (name, hex_rgb(entries[name])))
    highlight = blend(colours["PaletteHighlightColor"], colours["PaletteWindowColor"], 0.6)
    lines.append("Highlight@Window %s" % hex_rgb(highlight))
    write(os.path.join(root, "probe-table.txt"), "\n".join(lines) + "\n")
    names = ["# Theme names every theme defines (colours, then brushes)."] + list(FIXED_COLOURS) + ALL_BRUSHES
    write(os.path.join(root, "theme-names.txt"), "\n".join(names) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
