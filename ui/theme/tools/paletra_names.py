"""Name tables of the theme library's embedded icons and cursors."""

ICON_FAMILIES = {
    "action": "animation, app.close, app.maximize, app.minimize, app.restore, backward, browse, clear, click, close, close.panel, code, color.wheel, color.wheel.variant, compose, config, console, copy, crop, cut, delete, delete.children, demo, distribute, edit, edit.line, enter.left, enter.right, exit.left, exit.right, export, favorite, favorite.off, file.export, file.export.pdf, file.import, file.report, file.report.variant, file.search, filter, flip.horizontal, flip.vertical, folder.favorite, folder.new, folder.recent, forward, grip, group, group.mineral, group.off, group.off.variant, group.variant, hide, home, home.set, image, image.filled, import, intersect, landmark, layer.add, link, link.off, link.variant, list.horizontal, list.vertical, locked, mail, mail.open, maximize, menu, minimize, mouse, movie, new, next, open, panels.hide, panels.show, parameters, paste, pause, pause.colored, pin, pined, play, play.colored, preferences, previous, print, range, rasterize, record, redo, reload, reverse, rotate, save, save.as, save.image, screenshot, screenshot.camera, screenshot.photo, search, select, select.all, separate, stitch.selection, stop, stop.colored, stopwatch, undo, unlocked, user, user.admin, user.circular, user.circular.24x, view, visibility.auto, window.maximize, window.minimize, window.popin, window.popout, window.restore",
    "align": "bottom, bottom.variant, center, center.variant, left, left.variant, middle, middle.variant, right, right.variant, text.center, text.justified, text.left, text.right, top, top.variant",
    "arrow": "double.down.up, double.down.up.filled, double.horz, double.left.right, double.left.right.filled, double.right.left, double.right.left.filled, double.sign, double.up.down, double.up.down.filled, down.big, down.small, filled.down.big, filled.down.small, filled.left.big, filled.left.small, filled.right.big, filled.right.small, filled.up.big, filled.up.small, left.big, left.small, right.big, right.small, up.big, up.small",
    "chart": "curve.all, curve.follow",
    "chevron": "double.down, double.left, double.right, double.up, down, down.small, left, right, up, up.small",
    "clip": "auto, normal, normal.opposite, off, x.auto, x.normal, x.normal.opposite, x.off, y.auto, y.normal, y.normal.opposite, y.off, z.auto, z.normal, z.normal.opposite, z.off",
    "experiment": "atom, biology, biology.32x, cell, cell.32x, crystal, crystal.32x, fiber, fiber.32x, grid, grid.32x, molecule.32x, nanotube, nanotube.32x, protein, protein.32x, spectrum, spectrum.32x",
    "filter": "band.pass, band.stop, constant, pass.high, pass.low, ramp.down, ramp.up",
    "geometry": "circle, cone, cylinder, diameter, line, parallel, perpendicular, plane, point, sphere, vector",
    "grid": "@, full, halfmoon, select.gridsquare",
    "import": "nav.cam",
    "laser": "interlock",
    "layout": "@",
    "logo": "@",
    "measure": "add, caliper, caliper.2D, distance, max, min, remove",
    "message": "@, callout, happy, new, text, unhappy",
    "microscopy": "ebsd, eds, fib, fib.cleaning, fib.multi, optic, sample.3d.nand, sem, sem.multi, sem.variant, spin.mill, spin.sample, stem, tem, tem.from, tem.to",
    "mimetype": "bmp, doc, jpg, json, pdf, png, raw, tar, tif, txt, xls, xml, zip",
    "molecule": "@",
    "plot": "polygon, rectangle, triangle",
    "ratio": "1.1, 2.1, 4.1, 4.3",
    "status": "accepted, checked.circular, checked.circular.colored, checked.colored, config.circular, config.circular.colored, config.colored, danger.circular, danger.circular.colored, danger.colored, help.circular, help.circular.colored, help.colored, info.circular, info.circular.colored, info.colored, process.error, process.error.variant, process.moving, process.moving.accepted, process.moving.rejected, process.stopped, rejected, report, running.circular.colored, success.circular, success.circular.colored, success.colored, uncomplete.circular, uncomplete.circular.colored, uncomplete.colored, unknown.circular, unknown.selected.circular, waiting, waiting.colored, warning.circular, warning.circular.colored, warning.colored",
    "symbols": "backslash, divide, formula, minus, minus.plus, multiply, parenthesis.left, parenthesis.right, percentage, plus, plus.minus, slash, sum",
    "system": "cdrom, drive, network",
    "tool": "blow, brush, color.picker, color.picker.variant, colormap, colormap.variant, fastmarching, grow, hand, lasso, lasso.minus, lasso.plus, magicwand, magnet, palette, shrink, stitch, texture, tophat, watershed, weight",
    "treeview": "fiducial.layer, frame.layer, holder.layer, image.layer, preview.layer, stack.layer, stack.layer.acquired, stack.layer.registred, stack.multi.layer, stack.multi.layer.acquired, stack.multi.layer.registred, tile.layer, tile.layer.acquired, tile.layer.registred, tile.multi.layer, tile.multi.layer.acquired, tile.multi.layer.registred, unaligned.layer",
    "view": "all, axis, axis.origin, axis.settings, border.off, border.on, boundingBox, calendar, chart, chart.variant, crosshair, histogram, layer, list, list.filled, orthoslices.all, orthoslices.none, orthoslices.origin, orthoslices.x, orthoslices.y, orthoslices.z, panel.left, panel.right, stack, surface, thumb, thumb.filled, workflow",
    "viewer": "antialiasing, camera.ortho, camera.perspective, center.view, fit, fit.height, fit.width, fov.center, fov.move, interact, layout.active.bottom, layout.active.bottom.left, layout.active.bottom.right, layout.active.left, layout.active.right, layout.active.single, layout.active.top, layout.active.top.left, layout.active.top.left.right, layout.active.top.right, layout.add, layout.fullscreen, layout.single, layout.split.four, layout.split.horizontal, layout.split.three, layout.split.vertical, layout.three.horizontal, layout.three.vertical, levels, maximize.view, measure, measure.angle, measure.angle.2D, measure.distance.2D, navigate, pan, position.restore, position.save, seek, seek.variant, stereo, transparency, view.XY, view.XZ, view.YZ, view.all, view.from.above, view.from.below, view.from.east, view.from.north, view.from.south, view.from.west, view.link, view.medical.XY, view.medical.XZ, view.medical.YZ, view.medical.all, zoom, zoom.Z, zoom.minus, zoom.plus",
}

# Multi-coloured drawings besides the ".colored" names.
MULTI_COLOURED = {
    "action.color.wheel", "action.color.wheel.variant", "geometry.cone", "geometry.sphere", "microscopy.eds",
    "microscopy.fib", "microscopy.fib.multi", "status.unknown.circular", "status.unknown.selected.circular",
    "tool.colormap.variant", "viewer.layout.active.single",
}

CURSORS = [
    ("_blank", 15, 15), ("action.add", 15, 16), ("action.delete", 15, 16), ("action.rotate.clockwise", 16, 15),
    ("hand.grab", 9, 10), ("hand.pan", 15, 16), ("pick.circle", 4, 1), ("pick.contrast", 4, 1),
    ("pick.lasso", 4, 1), ("pick.lasso.minus", 4, 1), ("pick.lasso.plus", 4, 1), ("pick.mangicwand", 4, 1),
    ("pick.neighborhood", 4, 1), ("pick.plus", 4, 1), ("select.grid", 15, 15), ("select.image", 15, 15),
    ("select.rectangle", 15, 15), ("tool.blow", 15, 16), ("tool.brush", 1, 22), ("tool.camera", 18, 20),
    ("tool.eraser", 4, 19), ("tool.magnify", 14, 13), ("tool.pen", 1, 22), ("viewer.interact", 8, 3),
    ("viewer.navigate", 15, 15), ("viewer.pan", 15, 15), ("viewer.zoom.z", 16, 16),
]


def icon_names():
    names = []
    for family, parts in ICON_FAMILIES.items():
        for part in (p.strip() for p in parts.split(",")):
            names.append(family if part == "@" else family + "." + part)
    return names


def is_multi_coloured(name):
    return name.endswith(".colored") or name in MULTI_COLOURED or name.startswith("view.orthoslices") or (
        name.startswith("treeview.") and (name.endswith(".acquired") or name.endswith(".registred")))


def icon_size(name):
    if name == "logo":
        return 182, 22
    if name.endswith(".32x"):
        return 32, 32
    if name == "action.user.circular.24x":
        return 24, 24
    return 16, 16
