#!/usr/bin/python3
"""The drift measure's wider run: series of frames of many specimens, doses and motions with
known shifts, made here (numpy, independently of the code under test), measured by the shift
measure with both correlation functions (`platform_pipeline_drift_run`) and, beside it, by an
outside registration (scikit-image's phase_cross_correlation). A development tool, not a test:
it needs python3-numpy and python3-skimage, which the build never does.

    drift_classes.py make FOLDER [PART]     writes FOLDER/manifest.txt and FOLDER/frames.f32 (of the
                                            classes whose name holds PART, or all)
    platform_pipeline_drift_run FOLDER      writes FOLDER/measured.txt (both functions)
    drift_classes.py table FOLDER [LABEL]   tabulates right (within 1 px) / undecided / wrong
"""
import math
import os
import sys

import numpy as np

TWO_PI = 2 * math.pi


# ---- scenes: exact at every shift -------------------------------------------------------------

class Lattice:
    """Atoms (Gaussians of width sigma, weights w at fractional positions of the cell) on the
    lattice (a1, a2), as the Fourier series over the reciprocal lattice."""

    def __init__(self, a1, a2, sigma, basis=((0.0, 0.0, 1.0),), rotate_deg=0.0):
        c, s = math.cos(math.radians(rotate_deg)), math.sin(math.radians(rotate_deg))
        rot = lambda v: (c * v[0] - s * v[1], s * v[0] + c * v[1])
        self.a1, self.a2 = rot(a1), rot(a2)
        self.sigma = sigma
        (a1x, a1y), (a2x, a2y) = self.a1, self.a2
        det = a1x * a2y - a1y * a2x
        b1 = (TWO_PI * a2y / det, -TWO_PI * a2x / det)
        b2 = (-TWO_PI * a1y / det, TWO_PI * a1x / det)
        self.waves = []
        for h in range(0, 9):
            for k in range(-8, 9):
                if h == 0 and k <= 0:
                    continue
                gx, gy = h * b1[0] + k * b2[0], h * b1[1] + k * b2[1]
                envelope = math.exp(-sigma * sigma * (gx * gx + gy * gy) / 2)
                # structure factor of the basis
                f = sum(w * complex(math.cos(gx * (u * a1x + v * a2x) + gy * (u * a1y + v * a2y)),
                                    -math.sin(gx * (u * a1x + v * a2x) + gy * (u * a1y + v * a2y)))
                        for (u, v, w) in basis)
                amp = 2 * envelope * f
                if abs(amp) >= 0.005:
                    self.waves.append((gx, gy, amp))

    def seen(self, w, h, sx, sy, view=None):
        """The frame of w x h that sees the scene moved by (sx, sy), turned and with its rows
        displaced as the view says (see View)."""
        view = view or View()
        c, s = math.cos(view.turn), math.sin(view.turn)
        cx, cy = view.centre(w, h)
        out = np.zeros((h, w))
        x = np.arange(w)
        y = np.arange(h)
        rows = view.rows if view.rows is not None else np.zeros(h)
        for gx, gy, amp in self.waves:
            # frame(p) = scene(R(-t) (p - c - s) + c): the wave's vector turns with the scene.
            tx, ty = c * gx - s * gy, s * gx + c * gy
            phase = amp * np.exp(1j * ((gx * cx + gy * cy) - (tx * (cx + sx) + ty * (cy + sy))))
            ex = np.exp(1j * tx * x)
            ey = phase * np.exp(1j * ty * y) * np.exp(-1j * tx * rows)
            out += np.real(np.outer(ey, ex))
        return out


class View:
    """How the camera sees the scene beyond its shift: turned by `turn` radians about `about`
    (fractions of the frame; the middle by default), and each row y displaced along x by
    rows[y] pixels (a scan's row error, the same in every frame)."""

    def __init__(self, turn=0.0, about=(0.5, 0.5), rows=None):
        self.turn, self.about, self.rows = turn, about, rows

    def centre(self, w, h):
        return self.about[0] * (w - 1), self.about[1] * (h - 1)


class Particles:
    def __init__(self, w, h, count, sigma_range, seed, height_range=(0.3, 1.0), margin=15):
        r = np.random.default_rng(seed)
        self.p = [(r.uniform(-margin, w + margin), r.uniform(-margin, h + margin), r.uniform(*sigma_range),
                   r.uniform(*height_range)) for _ in range(count)]

    def seen(self, w, h, sx, sy, view=None):
        view = view or View()
        x = np.arange(w)
        y = np.arange(h)
        out = np.zeros((h, w))
        c, sn = math.cos(view.turn), math.sin(view.turn)
        cx, cy = view.centre(w, h)
        for px, py, s, a in self.p:
            # Where the particle is seen: turned about the centre, then moved.
            qx = c * (px - cx) - sn * (py - cy) + cx + sx
            qy = sn * (px - cx) + c * (py - cy) + cy + sy
            ey = a * np.exp(-(y - qy) ** 2 / (2 * s * s))
            if view.rows is None:
                out += np.outer(ey, np.exp(-(x - qx) ** 2 / (2 * s * s)))
            else:
                out += ey[:, None] * np.exp(-(x[None, :] - view.rows[:, None] - qx) ** 2 / (2 * s * s))
        return out


class Sum:
    def __init__(self, *parts):
        self.parts = parts  # (scene, weight)

    def seen(self, w, h, sx, sy, view=None):
        return sum(weight * s.seen(w, h, sx, sy, view) for s, weight in self.parts)


class Gradient:
    """A lattice seen through a smooth thickness ramp that moves with the specimen: the lattice's
    contrast and a background both grow with the thickness."""

    def __init__(self, lattice, w, h, angle_deg, low=0.25):
        self.lattice, self.w, self.h, self.low = lattice, w, h, low
        self.c, self.s = math.cos(math.radians(angle_deg)), math.sin(math.radians(angle_deg))

    def seen(self, w, h, sx, sy, view=None):
        x = np.arange(w)[None, :] - sx
        y = np.arange(h)[:, None] - sy
        u = (self.c * (x - self.w / 2) + self.s * (y - self.h / 2)) / max(self.w, self.h) + 0.5
        t = self.low + (1 - self.low) * np.clip(u, -0.5, 1.5)
        return t * self.lattice.seen(w, h, sx, sy, view) + 0.6 * t


def spacing(scene):
    if isinstance(scene, Lattice):
        return scene.a1
    if isinstance(scene, Gradient):
        return scene.lattice.a1
    if isinstance(scene, Sum):
        for s, _ in scene.parts:
            if isinstance(s, Lattice):
                return s.a1
    return (8.0, 0.0)


def nearest_lookalike(scene):
    """The distance to the nearest exact look-alike (the shortest lattice vector), inf without."""
    lattices = []
    if isinstance(scene, Lattice):
        lattices = [scene]
    elif isinstance(scene, Gradient):
        lattices = [scene.lattice]
    elif isinstance(scene, Sum):
        lattices = [s for s, _ in scene.parts if isinstance(s, Lattice)]
    if not lattices:
        return math.inf
    l = lattices[0]
    best = math.inf
    for i in range(-3, 4):
        for j in range(-3, 4):
            if i or j:
                best = min(best, math.hypot(i * l.a1[0] + j * l.a2[0], i * l.a1[1] + j * l.a2[1]))
    return best


# ---- cameras: how a frame is made from the scene ------------------------------------------------

def correlated(white, length, along):
    """White noise averaged over `length` pixels along the rows, the columns or in square blocks
    (a running mean, so that neighbours share all but one of their pixels)."""
    out = white
    if along in ("rows", "blocks"):
        out = sum(np.roll(out, k, axis=1) for k in range(length)) / length
    if along in ("columns", "blocks"):
        out = sum(np.roll(out, k, axis=0) for k in range(length)) / length
    return out


class Camera:
    """noise: Gaussian deviation in units of the scene's span; dose: electrons a pixel at the scene's
    mean (Poisson; 0 none); gain: a fixed per-pixel gain pattern's deviation; offset: fixed
    column stripes' deviation (both in the frame's units); pattern: a fixed pattern correlated
    over a few pixels, (kind, deviation, length, along): kind "gain" or "offset", white noise
    averaged over `length` pixels along "rows", "columns" or in square "blocks", scaled to the
    deviation; rows: each row's displacement along x in pixels, the same in every frame (a scan's
    row error)."""

    def __init__(self, w, h, noise=0.0, dose=0, gain=0.0, offset=0.0, seed=1, contrast=0.0, pattern=None, rows=None):
        self.w, self.h, self.noise, self.dose, self.contrast = w, h, noise, dose, contrast
        r = np.random.default_rng(1000 + seed)
        self.gain = 1 + gain * r.standard_normal((h, w)) if gain else None
        self.offset = offset * np.tile(r.standard_normal(w), (h, 1)) if offset else None
        self.rows = rows
        if pattern:
            kind, deviation, length, along = pattern
            p = correlated(r.standard_normal((h + length, w + length)), length, along)[:h, :w]
            p = deviation * (p - p.mean()) / p.std()
            if kind == "gain":
                self.gain = 1 + p if self.gain is None else self.gain * (1 + p)
            else:
                self.offset = p if self.offset is None else self.offset + p

    def frame(self, scene, norm, sx, sy, seed, turn=0.0, about=(0.5, 0.5), change=None, index=0):
        lo, hi = norm
        v = (scene.seen(self.w, self.h, sx, sy, View(turn, about, self.rows)) - lo) / (hi - lo)  # 0 .. 1 over the reference
        if change and change[0] == "invert":
            v = 1 - v
        if change and change[0] == "light":
            # Illumination falling across the frame, fixed to the camera.
            v = (1 + v) * (1 + change[1] * (np.arange(self.w)[None, :] / (self.w - 1) - 0.5)) - 1
        r = np.random.default_rng(seed)
        if self.dose:
            mean = self.mean(v)
            f = r.poisson(np.clip(mean, 0, None)).astype(np.float64)
        else:
            f = 1 + v
            if self.noise:
                f = f + self.noise * r.standard_normal(f.shape)
        if self.gain is not None:
            f = f * self.gain
        if self.offset is not None:
            f = f + self.offset * (self.dose if self.dose else 1)
        return f

    def mean(self, v):
        """Electrons a pixel: about `dose` at the middle of the span; with a contrast c, dose (1 + c (v - 1/2))."""
        if self.contrast:
            return self.dose * (1 + self.contrast * (v - 0.5))
        return self.dose * (0.25 + v) / 0.75

    def noise_variance(self, v):
        """The variance of the noise at each pixel of a frame whose normalised scene is v."""
        if self.dose:
            return self.mean(v)
        return np.full(v.shape, self.noise ** 2)

    def scale(self):
        if self.dose:
            return self.dose * self.contrast if self.contrast else self.dose / 0.75
        return 1.0


class RawCamera(Camera):
    """A camera's raw frames as they come off the sensor, in counts (`counts` at the middle of the
    specimen's span), with the imperfections `effects` names on top of the Camera's noise:
      ("hits", least, most, low, high, streaks): least to most hits a frame, new in each, of low to
          high times the counts (log-uniform), a share `streaks` of them short streaks of 2 to 6 px,
          each with a little of its charge in its neighbours;
      ("hot", n, low, high): n hot pixels fixed to the camera, low to high times the counts added;
      ("cluster", n, size, times): n square clusters of size x size hot pixels (a binned hot pixel);
      ("envelope", width, dx, dy): the illumination, a centred Gaussian `width` frame widths wide
          (its deviation), moving by (dx, dy) px a frame;
      ("line", column, at, kind, value, count, start): `count` adjacent columns (rows) from `at`,
          from row (column) `start` on: "offset" by value (of the span), "hot" (value times the
          counts added) or "dead" (0);
      ("dust", n, low, high, shallow, deep): n blobs of low to high px (their width, twice the
          deviation), shallow to deep (a share of the light lost at their middle), fixed;
      ("grain", x, y, sigma, times, full): a grain of the specimen at (x, y) of the reference, of
          times the counts at its middle, moving with it, on a sensor whose wells hold `full` times
          the counts: what a well cannot hold spills up and down its column (blooming);
      ("seams", ports, step): read-out ports (2 halves side by side, or 4 quadrants), each with a
          gain of its own, `step` apart.
    The specimen spans `floor` to `floor` + 1 of the Camera's units (1: a bright field, 0: atoms on
    a dark one); with a dose the frame is the Camera's electrons."""

    def __init__(self, w, h, counts=100.0, effects=(), floor=1.0, **kw):
        super().__init__(w, h, **kw)
        self.counts, self.effects, self.floor = counts, effects, floor
        r = np.random.default_rng(7000 + kw.get("seed", 1))
        self.fixed = np.ones((h, w))
        self.added = np.zeros((h, w))
        self.lines = []
        self.grain = None
        self.full = None
        for e in effects:
            if e[0] == "hot":
                _, n, low, high = e
                for _ in range(n):
                    self.added[r.integers(2, h - 2), r.integers(2, w - 2)] += counts * math.exp(r.uniform(math.log(low), math.log(high)))
            elif e[0] == "cluster":
                _, n, size, times = e
                for _ in range(n):
                    y, x = r.integers(2, h - 2 - size), r.integers(2, w - 2 - size)
                    self.added[y:y + size, x:x + size] += counts * times
            elif e[0] == "dust":
                _, n, low, high, shallow, deep = e
                yy, xx = np.mgrid[0:h, 0:w]
                for _ in range(n):
                    s = r.uniform(low, high) / 2
                    cx, cy = r.uniform(0, w), r.uniform(0, h)
                    self.fixed *= 1 - r.uniform(shallow, deep) * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * s * s))
            elif e[0] == "seams":
                _, ports, step = e
                gains = 1 + step * (np.arange(ports) - (ports - 1) / 2)
                r.shuffle(gains)
                if ports == 2:
                    self.fixed[:, : w // 2] *= gains[0]
                    self.fixed[:, w // 2:] *= gains[1]
                else:
                    self.fixed[: h // 2, : w // 2] *= gains[0]
                    self.fixed[: h // 2, w // 2:] *= gains[1]
                    self.fixed[h // 2:, : w // 2] *= gains[2]
                    self.fixed[h // 2:, w // 2:] *= gains[3]
            elif e[0] == "line":
                self.lines.append(e[1:])
            elif e[0] == "grain":
                self.grain = e[1:5]
                self.full = e[5]

    def frame(self, scene, norm, sx, sy, seed, turn=0.0, about=(0.5, 0.5), change=None, index=0):
        # (The specimen spans floor to floor + 1 of the Camera's units; its middle is `counts`.)
        f = super().frame(scene, norm, sx, sy, seed, turn, about, change)
        if not self.dose:
            f = (f - 1 + self.floor) * (self.counts / (self.floor + 0.5))
        h, w = f.shape
        r = np.random.default_rng(seed + 31)
        for e in self.effects:
            if e[0] == "envelope":
                _, width, dx, dy = e
                s = width * w
                x = np.arange(w)[None, :] - (w - 1) / 2 - dx * index
                y = np.arange(h)[:, None] - (h - 1) / 2 - dy * index
                f = f * np.exp(-(x * x + y * y) / (2 * s * s))
        if self.grain:
            gx, gy, gs, times = self.grain
            x = np.arange(w)[None, :] - gx - sx
            y = np.arange(h)[:, None] - gy - sy
            f = f + self.counts * times * np.exp(-(x * x + y * y) / (2 * gs * gs))
        f = f * self.fixed + self.added
        for column, at, kind, value, count, start in self.lines:
            for k in range(count):
                sl = (slice(start, None), at + k) if column else (at + k, slice(start, None))
                if kind == "offset":
                    f[sl] += value * self.counts / 1.5
                elif kind == "hot":
                    f[sl] += value * self.counts
                else:
                    f[sl] = 0
        for e in self.effects:
            if e[0] != "hits":
                continue
            _, least, most, low, high, streaks = e
            for _ in range(int(r.integers(least, most + 1))):
                amount = self.counts * math.exp(r.uniform(math.log(low), math.log(high)))
                y, x = int(r.integers(1, h - 1)), int(r.integers(1, w - 1))
                length = int(r.integers(2, 7)) if r.uniform() < streaks else 1
                a = r.uniform(0, math.pi)
                for j in range(length):
                    px, py = int(round(x + j * math.cos(a))), int(round(y + j * math.sin(a)))
                    if 1 <= px < w - 1 and 1 <= py < h - 1:
                        f[py, px] += amount / length
                        f[py - 1:py + 2, px - 1:px + 2] += amount / length * r.uniform(0, 0.08, (3, 3)) * (1 - np.pad([[1]], 1) )
        if self.full:
            # What a well cannot hold spills up and down its column, half each way.
            full = self.full * self.counts
            for x in np.nonzero((f > full).any(axis=0))[0]:
                col = f[:, x]
                for y in np.nonzero(col > full)[0]:
                    spill = col[y] - full
                    col[y] = full
                    for d in (-1, 1):
                        left, yy = spill / 2, y + d
                        while left > 0 and 0 <= yy < h:
                            room = full - col[yy]
                            take = min(room, left) if room > 0 else 0
                            col[yy] += take
                            left -= take
                            yy += d
                f[:, x] = col
        return f


# ---- series --------------------------------------------------------------------------------------

class Series:
    def __init__(self, klass, name, scene, camera, shifts, follow, turn=0.0, about=(0.5, 0.5), change=None):
        self.klass, self.name, self.scene, self.camera = klass, name, scene, camera
        self.shifts = shifts  # list of (reset, x, y): reset means a new reference before this frame
        self.follow = follow  # each measured frame must be decided
        # The specimen turns by `turn` degrees a frame about `about` (fractions of the frame) as
        # it moves; its truth is then the shift of what the reference shows at the frame's middle.
        self.turn, self.about = turn, about
        # (first frame, change): from that frame on the camera sees the scene changed (see
        # Camera.frame: "invert", or ("light", strength)).
        self.change = change

    def view(self, i):
        """Frame i's turn (radians), the change it sees, and its truth: the shift of the frame's middle."""
        reset, x, y = self.shifts[i]
        turn = math.radians(self.turn * i)
        w, h = self.camera.w, self.camera.h
        cx, cy = self.about[0] * (w - 1), self.about[1] * (h - 1)
        mx, my = (w - 1) / 2 - cx, (h - 1) / 2 - cy
        c, s = math.cos(turn), math.sin(turn)
        tx = x + (c - 1) * mx - s * my
        ty = y + s * mx + (c - 1) * my
        change = self.change[1] if self.change and i >= self.change[0] else None
        return turn, change, tx, ty


def steady(n, vx, vy):
    return [(i == 0, i * vx, i * vy) for i in range(n)]


def jump(n, vx, vy, jx, jy, at=4):
    return [(i == 0, i * vx + (jx if i >= at else 0), i * vy + (jy if i >= at else 0)) for i in range(n)]


def fresh(shifts):
    out = []
    for x, y in shifts:
        out += [(True, 0.0, 0.0), (False, x, y)]
    return out


def along(v, share):
    return share * v[0], share * v[1]


def build():
    series = []
    sizes = [(128, 128), (96, 160), (144, 112)]
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))

    def scenes(w, h):
        return {
            "square 8 px": Lattice((8, 0), (0, 8), 1.4),
            "hexagonal 9 px": Lattice(*hexa(9), 1.5),
            "6 x 11 cell rotated 20 deg": Lattice((6, 0), (0, 11), 1.2, rotate_deg=20),
            "square 8 px with three particles": Sum((Lattice((8, 0), (0, 8), 1.4), 1.0),
                                                    (Particles(w, h, 3, (6, 9), 5, (1.2, 1.6), -20), 1.0)),
            "random particles": Particles(w, h, 120, (1.5, 4), 11),
            "smooth particles": Particles(w, h, 40, (5, 9), 12),
        }

    def motifs():
        return {
            "motif: hexagonal 10 px, three unequal atoms": Lattice(*hexa(10), 1.2, basis=((0, 0, 1.0), (1 / 3, 1 / 3, 0.6), (0.5, 0.0, 0.35))),
            "motif: hexagonal 9 px, two-atom basis": Lattice(*hexa(9), 1.1, basis=((0, 0, 1.0), (1 / 3, 1 / 3, 0.55))),
            "motif: square 9 px, an atom off the middle": Lattice((9, 0), (0, 9), 1.2, basis=((0, 0, 1.0), (0.38, 0.55, 0.5))),
            "motif: 7 x 9 cell rotated 33 deg, two atoms": Lattice((7, 0), (0, 9), 1.1, basis=((0, 0, 1.0), (0.45, 0.3, 0.7)), rotate_deg=33),
        }

    seed = [0]

    def next_seed():
        seed[0] += 1
        return seed[0]

    # The last round's classes: steady drifts, jumps of 0.25 / 0.45 spacing, fifths of the frame.
    for (w, h) in sizes:
        for noise, gain in ((0.0, 0.0), (0.03, 0.01), (0.1, 0.0)):
            for name, scene in scenes(w, h).items():
                cam = Camera(w, h, noise=noise, gain=gain, seed=next_seed())
                a = spacing(scene)
                d = nearest_lookalike(scene)
                v = (1 / 3, -0.2) if d > 9 else along(a, 0.25) if d <= 6 else (0.9, 0.8)
                klass = "last round: " + name
                series.append(Series(klass + ", steady", f"{name} {w}x{h} n{noise} g{gain} steady", scene, cam, steady(14, *v), True))
                for share in (0.25, 0.45):
                    jx, jy = along(a, share)
                    series.append(Series(klass + ", jumps", f"{name} {w}x{h} n{noise} g{gain} jump {share}", scene, cam,
                                         jump(7, 1 / 3, -0.2, jx, jy), False))
                if d == math.inf or "particles" in name:
                    series.append(Series(klass + ", a fifth of the frame", f"{name} {w}x{h} n{noise} fifth", scene, cam,
                                         fresh([(-0.2 * w - 0.2, 0.16 * h + 0.4), (0.2 * w + 0.3, 0.03 * h - 0.1)]), d == math.inf))

    # Motif lattices at steady drifts of 0.2 to 0.3 of the spacing a frame, in three directions.
    for (w, h) in sizes:
        for noise in (0.0, 0.03, 0.1):
            for name, scene in motifs().items():
                cam = Camera(w, h, noise=noise, seed=next_seed())
                d = nearest_lookalike(scene)
                for share in (0.2, 0.25, 0.3):
                    for angle in (10, 75, 200):
                        v = (share * d * math.cos(math.radians(angle)), share * d * math.sin(math.radians(angle)))
                        series.append(Series(name + ", steady 0.2-0.3", f"{name} {w}x{h} n{noise} {share} {angle}", scene, cam,
                                             steady(12, *v), True))

    # A rectangular 5 x 13 cell: drifts along each axis, as shares of its short and long spacing.
    for (w, h) in sizes:
        for noise in (0.0, 0.05):
            scene = Lattice((5, 0), (0, 13), 1.0)
            cam = Camera(w, h, noise=noise, seed=next_seed())
            for share, axis in ((0.3, "short"), (0.1, "long"), (0.2, "long"), (0.3, "long")):
                v = (share * 5, 0.4) if axis == "short" else (0.3, share * 13)
                follow = (math.hypot(*v) <= 0.3 * 5 + 1e-9)
                series.append(Series(f"5 x 13 cell, steady {share} of the {axis} spacing", f"rect {w}x{h} n{noise} {share} {axis}",
                                     scene, cam, steady(12, *v), follow))

    # Moire (two lattices a few degrees apart) and thickness gradients: single jumps of 0.6 to 0.8
    # of the spacing, in a series and against a new reference.
    for (w, h) in sizes:
        for noise in (0.0, 0.03, 0.08):
            base = {
                "moire: two square 8 px lattices 4 deg apart": Sum((Lattice((8, 0), (0, 8), 1.4), 1.0), (Lattice((8, 0), (0, 8), 1.4, rotate_deg=4), 1.0)),
                "moire: two hexagonal 9 px lattices 3 deg apart": Sum((Lattice(*hexa(9), 1.5), 1.0), (Lattice(*hexa(9), 1.5, rotate_deg=3), 0.8)),
                "thickness gradient: square 8 px": Gradient(Lattice((8, 0), (0, 8), 1.4), w, h, 30),
                "thickness gradient: hexagonal 9 px, steep": Gradient(Lattice(*hexa(9), 1.5), w, h, 110, low=0.05),
            }
            for name, scene in base.items():
                cam = Camera(w, h, noise=noise, seed=next_seed())
                a = spacing(scene)
                for share in (0.6, 0.7, 0.8):
                    jx, jy = along(a, share)
                    series.append(Series(name + ", jumps 0.6-0.8", f"{name} {w}x{h} n{noise} jump {share}", scene, cam,
                                         jump(7, 1 / 3, -0.2, jx, jy), False))
                    series.append(Series(name + ", 0.6-0.8 against a new reference", f"{name} {w}x{h} n{noise} fresh {share}", scene, cam,
                                         fresh([(jx + 0.3, jy - 0.2)]), False))
                series.append(Series(name + ", steady", f"{name} {w}x{h} n{noise} steady", scene, cam, steady(12, 0.9, -0.7), True))

    # Poisson frames, a few to a few hundred electrons a pixel.
    for (w, h) in sizes[:2]:
        for dose in (3, 10, 30, 100, 300):
            sc = scenes(w, h)
            for name in ("hexagonal 9 px", "square 8 px with three particles", "random particles"):
                scene = sc[name]
                cam = Camera(w, h, dose=dose, seed=next_seed())
                a = spacing(scene)
                d = nearest_lookalike(scene)
                v = along(a, 0.2) if d < math.inf else (0.7, -0.5)
                series.append(Series(f"Poisson {dose} e/px: {name}, steady", f"{name} {w}x{h} dose {dose} steady", scene, cam,
                                     steady(12, *v), dose >= 30))
                series.append(Series(f"Poisson {dose} e/px: {name}, jumps", f"{name} {w}x{h} dose {dose} jump", scene, cam,
                                     jump(7, 1 / 3, -0.2, *along(a, 0.3)), False))

    # Poisson frames of low contrast (a third of the mean), on small frames too.
    for (w, h) in ((96, 96), (64, 64)):
        for dose in (5, 20, 50, 200):
            sc = scenes(w, h)
            for name in ("hexagonal 9 px", "square 8 px", "square 8 px with three particles"):
                scene = sc[name]
                cam = Camera(w, h, dose=dose, contrast=0.33, seed=next_seed())
                a = spacing(scene)
                series.append(Series(f"Poisson {dose} e/px, contrast 0.33: {name}, steady", f"{name} {w}x{h} dose {dose} c0.33 steady", scene, cam,
                                     steady(12, *along(a, 0.2)), dose >= 200))
                series.append(Series(f"Poisson {dose} e/px, contrast 0.33: {name}, jumps", f"{name} {w}x{h} dose {dose} c0.33 jump", scene, cam,
                                     jump(8, 1 / 3, -0.2, *along(a, 0.3)), False))

    # Heavy noise on a lattice with a few particles.
    for (w, h) in sizes:
        scene = scenes(w, h)["square 8 px with three particles"]
        for noise in (0.2, 0.3, 0.45):
            cam = Camera(w, h, noise=noise, seed=next_seed())
            series.append(Series(f"noise {noise}: square 8 px with three particles, steady", f"lp {w}x{h} n{noise} steady", scene, cam,
                                 steady(14, 1.6, -0.4), noise <= 0.2))

    # A camera's fixed pattern under a particle specimen: shifts of 10 to 15 px against a new
    # reference, and a steady drift.
    for (w, h) in sizes:
        for gain, offset in ((0.03, 0.0), (0.1, 0.0), (0.05, 0.05), (0.2, 0.0)):
            for name in ("random particles", "smooth particles"):
                scene = scenes(w, h)[name]
                cam = Camera(w, h, noise=0.03, gain=gain, offset=offset, seed=next_seed())
                series.append(Series(f"fixed pattern under {name}, 10-15 px from a new reference", f"{name} {w}x{h} gain {gain} off {offset} fresh",
                                     scene, cam, fresh([(10.3, -4.2), (-12.6, 7.1), (3.4, 14.2), (-9.8, -10.5)]), True))
                series.append(Series(f"fixed pattern under {name}, steady", f"{name} {w}x{h} gain {gain} off {offset} steady",
                                     scene, cam, steady(12, 0.55, 0.35), True))

    # Heavy noise: 15 % of the span (the quality must say how good the match is).
    for (w, h) in sizes:
        sc = scenes(w, h)
        for name in ("random particles", "hexagonal 9 px", "square 8 px with three particles"):
            scene = sc[name]
            cam = Camera(w, h, noise=0.15, seed=next_seed())
            d = nearest_lookalike(scene)
            v = along(spacing(scene), 0.2) if d < math.inf else (0.7, -0.5)
            series.append(Series(f"noise 0.15: {name}, steady", f"{name} {w}x{h} n0.15 steady", scene, cam, steady(12, *v), True))

    oblique = lambda: Lattice((8, 0), (9 * math.cos(math.radians(75)), 9 * math.sin(math.radians(75))), 1.3)

    # A turning specimen: 0.1 to 0.5 degrees a frame about the middle or a point off it, drifting
    # 0.5 to 1 px a frame. Its truth is the shift of the frame's middle.
    for (w, h) in sizes:
        turning = {
            "square 8 px with three particles": scenes(w, h)["square 8 px with three particles"],
            "oblique 8 x 9 px lattice": oblique(),
            "oblique 8 x 9 px lattice with three particles": Sum((oblique(), 1.0), (Particles(w, h, 3, (6, 9), 5, (1.2, 1.6), -20), 1.0)),
            "random particles": scenes(w, h)["random particles"],
        }
        for name, scene in turning.items():
            for turn in (0.1, 0.2, 0.3, 0.4, 0.5):
                for about, v in (((0.5, 0.5), (0.7, -0.5)), ((0.2, 0.8), (0.5, 0.9))):
                    cam = Camera(w, h, noise=0.03, seed=next_seed())
                    series.append(Series(f"turning {turn} deg a frame: {name}", f"{name} {w}x{h} turn {turn} about {about}", scene, cam,
                                         steady(12, *v), False, turn=turn, about=about))

    # A camera's fixed pattern correlated over 2 to 5 px along its rows, its columns or in blocks,
    # a gain or an offset, under particles: shifts of 2 to 15 px against a new reference and a
    # steady drift from zero.
    k = 0
    for kind in ("gain", "offset"):
        for deviation in (0.05, 0.1, 0.2):
            for length in (2, 3, 5):
                for direction in ("rows", "columns", "blocks"):
                    for name in ("random particles", "smooth particles"):
                        w, h = sizes[k % 3]
                        k += 1
                        scene = scenes(w, h)[name]
                        cam = Camera(w, h, noise=0.03, pattern=(kind, deviation, length, direction), seed=next_seed())
                        klass = f"fixed {kind} pattern over {length} px along {direction} under {name}"
                        series.append(Series(klass + ", from a new reference", f"{name} {w}x{h} {kind} {deviation} {length} {direction} fresh",
                                             scene, cam, fresh([(9.3, -6.2), (-14.6, 4.1), (2.4, 1.7), (10.3, -4.2)]), True))
                        series.append(Series(klass + ", steady", f"{name} {w}x{h} {kind} {deviation} {length} {direction} steady",
                                             scene, cam, steady(12, 0.55, 0.35), True))

    # A scan's rows displaced along x by the same amount in every frame: at random by up to 0.1 to
    # 0.5 px, or every other row the other way (a serpentine scan's lag).
    for (w, h) in sizes:
        rowed = {
            "square 8 px": scenes(w, h)["square 8 px"],
            "hexagonal 9 px": scenes(w, h)["hexagonal 9 px"],
            "oblique 8 x 9 px lattice": oblique(),
            "6 x 11 cell rotated 20 deg": scenes(w, h)["6 x 11 cell rotated 20 deg"],
            "square 8 px with three particles": scenes(w, h)["square 8 px with three particles"],
            "random particles": scenes(w, h)["random particles"],
        }
        for name, scene in rowed.items():
            d = nearest_lookalike(scene)
            # A fifth of the look-alike distance a frame, a third of it across the rows.
            v = (0.2 * d * math.cos(math.radians(30)), 0.2 * d * math.sin(math.radians(30))) if d < math.inf else (0.7, -0.5)
            for amount in (0.1, 0.2, 0.3, 0.4, 0.5):
                r = np.random.default_rng(int(amount * 100) + w)
                at_random = r.uniform(-amount, amount, h)
                wave = amount * np.sin(2 * math.pi * np.arange(h) / 23)
                serpentine = amount / 2 * np.where(np.arange(h) % 2 == 1, 1.0, -1.0)
                for label, rows in ((f"rows displaced at random by up to {amount} px", at_random),
                                    (f"rows displaced by a wave of {amount} px over 23 rows", wave),
                                    (f"serpentine scan, rows {amount} px apart", serpentine)):
                    cam = Camera(w, h, noise=0.03, rows=rows, seed=next_seed())
                    series.append(Series(f"{label}: {name}", f"{name} {w}x{h} {label}", scene, cam, steady(12, *v),
                                         False))

    # Illumination or contrast changing mid-series (from the sixth frame): a fall of the
    # illumination across the frame by a half or the whole, or the contrast inverted.
    for (w, h) in sizes:
        for name in ("square 8 px", "hexagonal 9 px", "square 8 px with three particles", "random particles"):
            scene = scenes(w, h)[name]
            d = nearest_lookalike(scene)
            v = along(spacing(scene), 0.2) if d < math.inf else (0.7, -0.5)
            for label, change in (("illumination falling by half across the frame", ("light", 0.5)),
                                  ("illumination falling across the whole frame", ("light", 1.0)),
                                  ("contrast inverted", ("invert",))):
                cam = Camera(w, h, noise=0.03, seed=next_seed())
                series.append(Series(f"{label} from frame 5: {name}", f"{name} {w}x{h} {label}", scene, cam, steady(12, *v),
                                     False, change=(5, change)))
    series += raw_camera_series(next_seed)
    series += low_contrast_series(next_seed)
    series += long_period_dust_series(next_seed)
    series += beside_the_raw_camera_series(next_seed)
    series += counting_camera_dose_series(next_seed)
    series += fine_lattice_series(next_seed)
    series += crystal_detail_series(next_seed)
    series += hexagonal_drift_angle_series(next_seed)
    series += moving_light_series(next_seed)
    series += fast_fine_lattice_series(next_seed)
    series += fine_lattice_pattern_series(next_seed)
    return series


class Atoms:
    """Single atoms (Gaussians) at given places: with a negative height, a lattice's vacancies."""

    def __init__(self, atoms):
        self.p = atoms  # (x, y, sigma, height)

    seen = Particles.seen


def lattice_sites(a1, a2, w, h, margin=12):
    """The lattice's sites (integer combinations of a1 and a2) within the frame and a margin."""
    (a1x, a1y), (a2x, a2y) = a1, a2
    det = a1x * a2y - a1y * a2x
    n = int(2 * max(w, h) / min(math.hypot(*a1), math.hypot(*a2))) + 4
    out = []
    for i in range(-n, n + 1):
        for j in range(-n, n + 1):
            x, y = i * a1x + j * a2x, i * a1y + j * a2y
            if -margin <= x < w + margin and -margin <= y < h + margin:
                out.append((x, y))
    return out


def with_vacancies(lattice, w, h, share, seed, interstitials=0.0):
    """A lattice of single atoms (its basis one atom at the origin) with a share of its atoms
    missing (a negative atom of the lattice's own height at each) and, where asked, bright
    interstitial atoms in a share of its cells (half way between sites)."""
    r = np.random.default_rng(seed)
    a1, a2, s = lattice.a1, lattice.a2, lattice.sigma
    area = abs(a1[0] * a2[1] - a1[1] * a2[0])
    peak = area / (2 * math.pi * s * s)  # an atom's height in the Fourier series' units
    atoms = [(x, y, s, -peak) for x, y in lattice_sites(a1, a2, w, h) if r.uniform() < share]
    atoms += [(x + (a1[0] + a2[0]) / 2, y + (a1[1] + a2[1]) / 2, s, 0.8 * peak) for x, y in lattice_sites(a1, a2, w, h)
              if r.uniform() < interstitials]
    return Sum((lattice, 1.0), (Atoms(atoms), 1.0))


def beside_the_raw_camera_series(next_seed):
    """One step beside the raw camera's classes: a counting camera's frames of 1 to 10 electrons a
    pixel (Poisson counts of particles, a lattice with particles and an amorphous film, at a
    specimen spanning its counts and at a third's contrast); square and hexagonal lattices of 3 to
    5 px with 3 to 5 particles; an envelope 0.5 to 1 frame wide moving 3 to 8 px a frame; lattices
    with 3 to 12 % of their atoms missing and with bright interstitials; clean hexagonal lattices
    drifting at 30, 60, 80 and 120 deg; the illumination's envelope and a camera's lines on frames
    that are not square. Seeded, drawn at random as the raw camera's classes."""
    series = []
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    r = np.random.default_rng(181)
    particles = lambda w, h, k: Particles(w, h, max(120, w * h // 140), (1.5, 4), 3000 + k)
    film = lambda w, h, k: Particles(w, h, w * h // 6, (0.7, 1.3), 4000 + k, height_range=(-1.0, 1.0))
    with_particles = lambda w, h, k: Sum((Lattice((8, 0), (0, 8), 1.4), 1.0), (Particles(w, h, 3, (6, 9), 5000 + k, (1.2, 1.6), -20), 1.0))

    def drift(speed=(0.4, 1.2), angle=None, n=12):
        s = r.uniform(*speed)
        a = math.radians(angle) if angle is not None else r.uniform(0, 2 * math.pi)
        return steady(n, s * math.cos(a), s * math.sin(a))

    def add(klass, scene, camera, shifts, follow=False, name=""):
        series.append(Series("beside: " + klass, f"{name} {camera.w}x{camera.h} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})", scene, camera, shifts, follow))

    sizes = [(128, 128), (96, 160), (144, 112), (256, 256)]
    # A counting camera: Poisson counts, the specimen spanning 0.33 to 1.33 of the dose.
    for dose in (1, 2, 5, 10, 20):
        for kind, make in (("random particles", particles), ("square 8 px with three particles", with_particles), ("an amorphous film", film)):
            for v in range(4):
                w, h = sizes[int(r.integers(len(sizes)))]
                add(f"counting camera, {dose} e/px: {kind}", make(w, h, v), Camera(w, h, dose=dose, seed=next_seed()), drift(), name=kind)
    # Lattices near the sampling limit with a few particles.
    for label, cell in (("square 3 px", lambda: Lattice((3, 0), (0, 3), 0.7)), ("square 3.5 px", lambda: Lattice((3.5, 0), (0, 3.5), 0.8)),
                        ("hexagonal 3.5 px", lambda: Lattice(*hexa(3.5), 0.8)), ("square 4 px", lambda: Lattice((4, 0), (0, 4), 0.9)),
                        ("square 4.5 px", lambda: Lattice((4.5, 0), (0, 4.5), 1.0)), ("hexagonal 5 px", lambda: Lattice(*hexa(5), 1.0))):
        for v in range(4):
            w, h = [(128, 128), (256, 256), (144, 112)][int(r.integers(3))]
            k = int(r.integers(3, 6))
            scene = Sum((cell(), 1.0), (Particles(w, h, k, (4, 8), 6000 + v, (1.0, 1.6), -10), 1.0))
            add(f"a lattice of 3 to 5 px with 3 to 5 particles: {label}", scene, Camera(w, h, noise=r.uniform(0.01, 0.05), seed=next_seed()),
                drift(speed=(0.3, 1.0)), name=f"{label}, {k} particles")
            add(f"a lattice of 3 to 5 px, pure: {label}", cell(), Camera(w, h, noise=r.uniform(0.01, 0.05), seed=next_seed()),
                drift(speed=(0.2, 0.3 * float(label.split()[1]))), name=label)
    # An envelope 0.5 to 1 frame wide moving 3 to 8 px a frame.
    pure = {"square 8 px": lambda w, h, k: Lattice((8, 0), (0, 8), 1.4), "hexagonal 9 px": lambda w, h, k: Lattice(*hexa(9), 1.5),
            "square 8 px with three particles": with_particles}
    for v in range(14):
        name = list(pure)[int(r.integers(len(pure)))]
        w, h = sizes[int(r.integers(3))]
        speed, a = r.uniform(3, 8), r.uniform(0, 2 * math.pi)
        eff = (("envelope", r.uniform(0.5, 1.0), speed * math.cos(a), speed * math.sin(a)),)
        cam = RawCamera(w, h, noise=r.uniform(0.0, 0.03), effects=eff, seed=next_seed())
        add("raw camera: an envelope 0.5 to 1 frame wide moving 3 to 8 px a frame", pure[name](w, h, v), cam, drift(), name=f"{name} {eff}")
    # Vacancies and interstitials.
    for label, cell, share, inter in (("square 8 px, 3 % vacancies", lambda: Lattice((8, 0), (0, 8), 1.4), 0.03, 0),
                                      ("square 8 px, 6 % vacancies", lambda: Lattice((8, 0), (0, 8), 1.4), 0.06, 0),
                                      ("square 8 px, 12 % vacancies", lambda: Lattice((8, 0), (0, 8), 1.4), 0.12, 0),
                                      ("hexagonal 9 px, 6 % vacancies", lambda: Lattice(*hexa(9), 1.5), 0.06, 0),
                                      ("square 8 px, 4 % bright interstitials", lambda: Lattice((8, 0), (0, 8), 1.4), 0, 0.04)):
        for v in range(4):
            w, h = sizes[int(r.integers(len(sizes)))]
            scene = with_vacancies(cell(), w, h, share, 7000 + v, inter)
            add(f"vacancies and interstitials: {label}", scene, Camera(w, h, noise=r.uniform(0.01, 0.05), seed=next_seed()), drift(), name=label)
            sh = drift()
            # A series with jumps of 0.4 to 0.8 of the spacing in it.
            j = r.uniform(0.4, 0.8) * 8
            add(f"vacancies and interstitials, a jump: {label}", scene, Camera(w, h, noise=r.uniform(0.01, 0.05), seed=next_seed()),
                jump(12, sh[1][1], sh[1][2], j, 0), name=label + f" jump {j:.2f}")
    # Clean hexagonal lattices drifting at 30, 60, 80 and 120 deg.
    for angle in (30, 60, 80, 120):
        for v in range(6):
            w, h = [(128, 128), (256, 256), (200, 200), (512, 512), (96, 160)][int(r.integers(5))]
            add(f"clean hexagonal 9 px at {angle} deg", Lattice(*hexa(9), 1.5), Camera(w, h, noise=r.uniform(0.005, 0.05), seed=next_seed()),
                drift(speed=(0.5, 1.5), angle=angle), follow=True, name="hexagonal 9 px")
    # The illumination's envelope and a camera's lines on frames that are not square.
    for v in range(12):
        name = list(pure)[int(r.integers(len(pure)))]
        w, h = [(96, 160), (160, 96), (128, 96), (144, 112), (112, 144)][int(r.integers(5))]
        eff = (("envelope", r.uniform(0.8, 1.2), r.uniform(-1.5, 1.5), r.uniform(-1.5, 1.5)),)
        add("raw camera: an envelope on frames that are not square", pure[name](w, h, v),
            RawCamera(w, h, noise=r.uniform(0.0, 0.03), effects=eff, seed=next_seed()), drift(), name=f"{name} {eff}")
    return series


def crystal_detail_series(next_seed):
    """A crystal's own detail that its lattice does not repeat and that moves with it, beside the
    camera's dust that stays put: square 8 px, hexagonal 9 px and rectangular 6 x 10 px lattices
    with 3 to 15 % of their atoms missing, with 2 to 6 % bright interstitials, and both, on frames
    of 128 to 384 px, drifting 0.4 to 1.2 px a frame or jumping 0.4 to 0.8 of the spacing; the same
    under a camera's dust (blobs of 3 to 6 px, 5 to 10 % deep), also on a background 3 to 9 times
    the lattice's span, and the dust on the perfect lattices. Seeded. Its classes' names start
    "crystal detail:"."""
    series = []
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    cells = {"square 8 px": lambda: Lattice((8, 0), (0, 8), 1.4), "hexagonal 9 px": lambda: Lattice(*hexa(9), 1.5),
             "rectangular 6 x 10 px": lambda: Lattice((6, 0), (0, 10), 1.1)}
    r = np.random.default_rng(1818)
    sizes = [(128, 128), (192, 160), (256, 256), (384, 384), (144, 112)]
    details = (("3 % vacancies", 0.03, 0), ("6 % vacancies", 0.06, 0), ("10 % vacancies", 0.10, 0), ("15 % vacancies", 0.15, 0),
               ("2 to 6 % bright interstitials", 0, None), ("5 % vacancies and 3 % interstitials", 0.05, 0.03), ("perfect", 0, 0))
    for cell_name, cell in cells.items():
        for label, share, inter in details:
            for dust in (False, True):
                if label == "perfect" and not dust:
                    continue
                for v in range(3):
                    w, h = sizes[int(r.integers(len(sizes)))]
                    i = r.uniform(0.02, 0.06) if inter is None else inter
                    scene = with_vacancies(cell(), w, h, share, 9100 + 10 * v + int(100 * share), i) if share or i else cell()
                    s, a = r.uniform(0.4, 1.2), r.uniform(0, 2 * math.pi)
                    jumping = v == 2
                    spacing_ = math.hypot(*cell().a1)
                    shifts = jump(12, s * math.cos(a), s * math.sin(a), r.uniform(0.4, 0.8) * spacing_, 0) if jumping else \
                        steady(12, s * math.cos(a), s * math.sin(a))
                    noise = r.uniform(0.01, 0.05)
                    if dust:
                        floor = r.uniform(3, 9) if v == 1 else 1.0
                        eff = (("dust", max(4, w * h // 2000), 3, 6, 0.05, 0.1),)
                        cam = RawCamera(w, h, noise=noise, effects=eff, floor=floor, seed=next_seed())
                        klass = f"crystal detail: {cell_name}, {label}, with the camera's dust"
                        extra = f" dust floor {floor:.1f}"
                    else:
                        cam = Camera(w, h, noise=noise, seed=next_seed())
                        klass = f"crystal detail: {cell_name}, {label}"
                        extra = ""
                    series.append(Series(klass + (", a jump" if jumping else ", steady"),
                                         f"{cell_name} {label} {w}x{h} noise {noise:.3f}{extra} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})"
                                         + (f" jump {shifts[4][1] - 4 * shifts[1][1]:.2f}" if jumping else ""), scene, cam, shifts, not jumping and not dust))
    return series


def fine_lattice_series(next_seed):
    """Lattices near the sampling limit: square and hexagonal lattices of 2.5 to 6 px turned by 0
    to 90 deg, on frames of 96 to 384 px, pure and with 1 to 8 particles of 4 to 8 px, drifting
    0.3 to 1 px a frame. Seeded. Its classes' names start "fine lattice:"."""
    series = []
    r = np.random.default_rng(20181)
    sizes = [(96, 96), (128, 128), (160, 96), (144, 112), (256, 256), (384, 384)]
    for a in (2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 6.0):
        for kind in ("square", "hexagonal"):
            for with_particles in (False, True):
                for v in range(4):
                    w, h = sizes[int(r.integers(len(sizes)))]
                    turn = float(r.uniform(0, 90))
                    a1, a2 = ((a, 0.0), (0.0, a)) if kind == "square" else ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
                    cell = Lattice(a1, a2, a / 4.4, rotate_deg=turn)
                    k = int(r.integers(1, 9)) if with_particles else 0
                    scene = Sum((cell, 1.0), (Particles(w, h, k, (4, 8), 8000 + 10 * v + k, (1.0, 1.6), -10), 1.0)) if k else cell
                    s = r.uniform(0.3, 1.0)
                    d = r.uniform(0, 2 * math.pi)
                    shifts = steady(12, s * math.cos(d), s * math.sin(d))
                    label = f"{kind} {a:g} px" + (", with particles" if k else ", pure")
                    cam = Camera(w, h, noise=r.uniform(0.01, 0.05), seed=next_seed())
                    series.append(Series(f"fine lattice: {label}", f"{kind} {a:g} px turned {turn:.0f} deg, {k} particles {w}x{h} "
                                         f"noise {cam.noise:.3f} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})", scene, cam, shifts, False))
    return series


def fast_fine_lattice_series(next_seed):
    """Lattices near the sampling limit drifting fast: square, hexagonal, rectangular and oblique
    lattices whose shortest vector is 2.5 to 6 px, turned by 0 to 180 deg, on frames of 96 to 384 px,
    pure and with 1 to 8 particles of 4 to 8 px, drifting 1.5 to 3.5 px a frame, or 0.5 to 1 of the
    shortest vector a frame, in any direction. A pure lattice's frames a vector or more away look
    alike: there only undecided frames are right or wrong frames are avoided. Seeded. Its classes'
    names start "fast fine lattice:"."""
    series = []
    r = np.random.default_rng(18199)
    sizes = [(96, 96), (128, 128), (160, 96), (144, 112), (256, 256), (384, 384)]
    kinds = {
        "square": lambda a: ((a, 0.0), (0.0, a)),
        "hexagonal": lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2)),
        "rectangular": lambda a: ((a, 0.0), (0.0, a * 1.45)),
        "oblique": lambda a: ((a, 0.0), (a * 0.3, a * 1.3)),
    }
    for speed_kind in ("1.5-3.5 px", "0.5-1 spacing"):
        for kind, cell_of in kinds.items():
            for with_particles in (False, True):
                for v in range(8):
                    a = float(r.choice([2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 6.0]))
                    w, h = sizes[int(r.integers(len(sizes)))]
                    turn = float(r.uniform(0, 180))
                    a1, a2 = cell_of(a)
                    cell = Lattice(a1, a2, a / 4.4, rotate_deg=turn)
                    k = int(r.integers(1, 9)) if with_particles else 0
                    scene = Sum((cell, 1.0), (Particles(w, h, k, (4, 8), 9000 + 10 * v + k, (1.0, 1.6), -10), 1.0)) if k else cell
                    s = float(r.uniform(1.5, 3.5)) if speed_kind == "1.5-3.5 px" else float(r.uniform(0.5, 1.0)) * a
                    d = float(r.uniform(0, 2 * math.pi))
                    shifts = steady(12, s * math.cos(d), s * math.sin(d))
                    label = f"{kind}, {speed_kind} a frame" + (", with particles" if k else ", pure")
                    cam = Camera(w, h, noise=float(r.uniform(0.01, 0.05)), seed=next_seed())
                    series.append(Series(f"fast fine lattice: {label}", f"{kind} {a:g} px turned {turn:.0f} deg, {k} particles {w}x{h} "
                                         f"noise {cam.noise:.3f} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})", scene, cam, shifts, False))
    return series


def fine_lattice_pattern_series(next_seed):
    """A camera's fixed gain pattern of 3 to 10 % correlated over blocks, rows or columns of 2 or 3 px
    under square and hexagonal lattices of 2.5 to 5 px turned by 0 to 180 deg, pure and with 1 to 8
    particles, on frames of 96 to 256 px, drifting 0.3 to 1 px a frame. Seeded. Its classes' names
    start "fine lattice under a fixed pattern:"."""
    series = []
    r = np.random.default_rng(18177)
    sizes = [(96, 96), (128, 128), (160, 96), (144, 112), (256, 256)]
    for kind in ("square", "hexagonal"):
        for with_particles in (False, True):
            for v in range(12):
                a = float(r.choice([2.5, 3.0, 3.5, 4.0, 4.5, 5.0]))
                w, h = sizes[int(r.integers(len(sizes)))]
                turn = float(r.uniform(0, 180))
                a1, a2 = ((a, 0.0), (0.0, a)) if kind == "square" else ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
                cell = Lattice(a1, a2, a / 4.4, rotate_deg=turn)
                k = int(r.integers(1, 9)) if with_particles else 0
                scene = Sum((cell, 1.0), (Particles(w, h, k, (4, 8), 9500 + 10 * v + k, (1.0, 1.6), -10), 1.0)) if k else cell
                s, d = float(r.uniform(0.3, 1.0)), float(r.uniform(0, 2 * math.pi))
                deviation = float(r.uniform(0.03, 0.1))
                length = int(r.choice([2, 3]))
                along = str(r.choice(["blocks", "rows", "columns"]))
                cam = Camera(w, h, noise=float(r.uniform(0.01, 0.04)), pattern=("gain", deviation, length, along), seed=next_seed())
                label = f"{kind}" + (", with particles" if k else ", pure")
                series.append(Series(f"fine lattice under a fixed pattern: {label}", f"{kind} {a:g} px turned {turn:.0f} deg, {k} particles {w}x{h} "
                                     f"gain {deviation:.3f} over {length} px {along} drift {s:.2f} px", scene, cam,
                                     steady(12, s * math.cos(d), s * math.sin(d)), False))
    return series


def moving_light_series(next_seed):
    """A pure square 8 px lattice under light 0.5 to 0.6 frame widths wide moving 5 to 8 px a frame
    in any direction (out of the frame by its last frames), drifting 0.3 to 1.2 px a frame, on frames
    of 96 to 256 px, noise 0 to 0.03. Seeded. Its class's name starts "moving light:"."""
    series = []
    r = np.random.default_rng(1812)
    sizes = [(128, 128), (160, 96), (96, 160), (144, 112), (256, 256)]
    for v in range(40):
        w, h = sizes[int(r.integers(len(sizes)))]
        width, ea, es = float(r.uniform(0.5, 0.6)), float(r.uniform(0, 2 * math.pi)), float(r.uniform(5, 8))
        cam = RawCamera(w, h, noise=float(r.choice([0.0, 0.01, 0.03])), effects=(("envelope", width, es * math.cos(ea), es * math.sin(ea)),),
                        seed=next_seed())
        s, d = float(r.uniform(0.3, 1.2)), float(r.uniform(0, 2 * math.pi))
        series.append(Series("moving light: pure square 8 px lattice, light half a frame wide moving 5 to 8 px a frame",
                             f"{w}x{h} light {width:.2f} moving {es:.1f} px at {math.degrees(ea):.0f} deg, drift {s:.2f} at "
                             f"{math.degrees(d):.0f} deg, noise {cam.noise}", Lattice((8, 0), (0, 8), 1.4), cam, steady(12, s * math.cos(d), s * math.sin(d)), False))
    return series


def hexagonal_drift_angle_series(next_seed):
    """Hexagonal lattices of 6 to 12 px turned by 0 to 60 deg (a vector along x or along y among
    them), pure and with 3 to 8 faint particles, on frames of 128 to 600 px (square and not),
    drifting 0.5 to 2.5 px a frame (at most a quarter of the spacing) at 10, 80, 100 and 260 deg and
    at any angle, noise 0.005 to 0.05. Seeded. Its classes' names start "hexagonal drift angle:"."""
    series = []
    r = np.random.default_rng(181)
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    sizes = [(128, 128), (160, 160), (200, 200), (256, 256), (300, 300), (128, 192), (300, 600), (600, 256), (512, 512), (600, 600)]
    for angle in (10, 80, 100, 260, None):
        for with_particles in (False, True):
            for v in range(12):
                w, h = sizes[int(r.integers(len(sizes)))]
                a = float(r.choice([6.0, 7.0, 8.0, 8.5, 9.0, 10.0, 12.0]))
                turn = float(r.choice([0.0, 30.0, 90.0])) if v % 2 == 0 else float(r.uniform(0, 60))
                cell = Lattice(*hexa(a), a / 6, rotate_deg=turn)
                k = int(r.integers(3, 9)) if with_particles else 0
                scene = Sum((cell, 1.0), (Particles(w, h, k, (3, 8), 18100 + 10 * v + k), 1.5)) if k else cell
                speed = float(r.uniform(0.5, min(2.5, a / 4)))
                d = math.radians(angle) if angle is not None else float(r.uniform(0, 2 * math.pi))
                shifts = steady(12, speed * math.cos(d), speed * math.sin(d))
                cam = Camera(w, h, noise=float(r.choice([0.005, 0.01, 0.02, 0.05])), seed=next_seed())
                label = ("at any angle" if angle is None else f"at {angle} deg") + (", with particles" if k else ", pure")
                series.append(Series(f"hexagonal drift angle: {label}", f"hexagonal {a:g} px turned {turn:.0f} deg, {k} particles {w}x{h} "
                                     f"noise {cam.noise:.3f} drift {speed:.2f} px at {math.degrees(d):.0f} deg", scene, cam, shifts, True))
    return series


def counting_camera_dose_series(next_seed):
    """A counting camera's frames of 0.5 to 5 electrons a pixel (Poisson counts at the scene's
    mean) of random particles, a square 8 px lattice with three particles and an amorphous film, on
    frames of 64 to 512 px, drifting 0.4 to 1.2 px a frame. Seeded. Its classes' names start "dose:"."""
    series = []
    r = np.random.default_rng(1810)
    particles = lambda w, h, k: Particles(w, h, max(20, w * h // 140), (1.5, 4), 9000 + k)
    film = lambda w, h, k: Particles(w, h, w * h // 6, (0.7, 1.3), 9100 + k, height_range=(-1.0, 1.0))
    with_particles = lambda w, h, k: Sum((Lattice((8, 0), (0, 8), 1.4), 1.0), (Particles(w, h, 3, (6, 9), 9200 + k, (1.2, 1.6), -20), 1.0))
    sizes = [(64, 64), (128, 128), (96, 160), (256, 256), (512, 512)]
    for dose in (0.5, 1, 2, 3, 5):
        for kind, make in (("random particles", particles), ("square 8 px with three particles", with_particles), ("an amorphous film", film)):
            for v, (w, h) in enumerate(sizes):
                if make is film and w > 256:
                    continue   # (a film of 40,000 grains a 512 px frame takes minutes to draw)
                s, a = r.uniform(0.4, 1.2), r.uniform(0, 2 * math.pi)
                shifts = steady(12, s * math.cos(a), s * math.sin(a))
                cam = Camera(w, h, dose=dose, seed=next_seed())
                series.append(Series(f"dose: {dose:g} e/px, {kind}", f"{kind} {w}x{h} dose {dose:g} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})",
                                     make(w, h, v), cam, shifts, False))
    return series


def long_period_dust_series(next_seed):
    """Raw camera frames of dust (a stale gain reference's blobs of 3 to 6 px) on lattices whose
    periods are all 36 px or longer, with and without noise: a specimen smooth over a blob, whose
    look-alikes lie a period or more away. Seeded, drawn at random as the raw camera's classes."""
    series = []
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    pure = {
        "square 40 px": lambda: Lattice((40, 0), (0, 40), 6.0),
        "hexagonal 44 px": lambda: Lattice(*hexa(44), 7.0),
        "oblique 36 x 42 px": lambda: Lattice((36, 0), (42 * math.cos(math.radians(75)), 42 * math.sin(math.radians(75))), 5.5),
    }
    r = np.random.default_rng(1661)
    sizes = [(256, 256), (384, 256), (512, 512)]
    for klass, noise in (("dust of 3 to 6 px, 5 to 10 % deep, on lattices of periods of 36 px and more", (0.01, 0.05)),
                         ("noise 0: dust on lattices of periods of 36 px and more", (0.0, 0.0))):
        for v in range(8):
            name = list(pure)[int(r.integers(len(pure)))]
            w, h = sizes[int(r.integers(len(sizes)))]
            eff = (("dust", max(4, w * h // 2000), 3, 6, 0.05, 0.1),)
            cam = RawCamera(w, h, noise=r.uniform(*noise), effects=eff, seed=next_seed())
            s, a = r.uniform(0.4, 1.2), r.uniform(0, 2 * math.pi)
            shifts = steady(12, s * math.cos(a), s * math.sin(a))
            series.append(Series("raw camera: " + klass, f"{name} {w}x{h} {eff} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})",
                                 pure[name](), cam, shifts, False))
    return series


def raw_camera_series(next_seed):
    """Raw camera frames (RawCamera): hits, hot pixels and clusters, the illumination's envelope,
    crossing and trap lines, dust, a blooming grain, read-out seams, and a hexagonal lattice drifting
    at any angle; each class with its specimens, sizes, noise and motions drawn at random (seeded),
    beside the same specimens clean."""
    series = []
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    oblique = lambda: Lattice((8, 0), (9 * math.cos(math.radians(75)), 9 * math.sin(math.radians(75))), 1.3)
    pure = {
        "square 8 px": lambda w, h: Lattice((8, 0), (0, 8), 1.4),
        "hexagonal 9 px": lambda w, h: Lattice(*hexa(9), 1.5),
        "oblique 8 x 9 px": lambda w, h: oblique(),
    }
    with_particles = lambda w, h: Sum((Lattice((8, 0), (0, 8), 1.4), 1.0), (Particles(w, h, 3, (6, 9), 5, (1.2, 1.6), -20), 1.0))
    particles = lambda w, h: Particles(w, h, max(120, w * h // 140), (1.5, 4), 11)

    def drift(r, speed=(0.4, 1.2), angle=None):
        s = r.uniform(*speed)
        a = math.radians(angle) if angle is not None else r.uniform(0, 2 * math.pi)
        return steady(12, s * math.cos(a), s * math.sin(a))

    def add(klass, r, scenes, sizes, effects, variants=8, follow=False, angle=None, speed=(0.4, 1.2), noise=(0.01, 0.05)):
        for v in range(variants):
            name = list(scenes)[int(r.integers(len(scenes)))]
            w, h = sizes[int(r.integers(len(sizes)))]
            eff = effects(r, w, h) if callable(effects) else effects
            cam = RawCamera(w, h, noise=r.uniform(*noise), effects=eff, seed=next_seed())
            shifts = drift(r, speed, angle)
            series.append(Series("raw camera: " + klass, f"{name} {w}x{h} {eff} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})",
                                 scenes[name](w, h), cam, shifts, follow))

    r = np.random.default_rng(166)
    small = [(128, 128), (96, 160), (144, 112), (256, 256)]
    lattice_particles = {"square 8 px with three particles": with_particles}
    # The same specimens clean: they stay decided.
    add("clean pure lattices", r, pure, small, (), follow=True)
    add("clean lattice with particles", r, lattice_particles, small, (), follow=True)
    add("clean hexagonal 9 px at 80 deg", r, {"hexagonal 9 px": pure["hexagonal 9 px"]}, small + [(512, 512)], (), follow=True, angle=80)
    add("clean hexagonal 9 px at any angle", r, {"hexagonal 9 px": pure["hexagonal 9 px"]}, small, (), follow=True)
    add("clean pure lattices, 512 x 512 and 1024 x 768", r, pure, [(512, 512), (1024, 768)], (), variants=4, follow=True)
    # Hits: 1 to 10 a frame of 3 to 50 times the counts.
    hits = ("hits", 1, 10, 3, 50, 0.3)
    add("hits on a lattice with particles", r, lattice_particles, small, (hits,))
    add("hits on a lattice with particles, 1024 x 768", r, lattice_particles, [(1024, 768)], (hits,), variants=3)
    add("hits on pure lattices", r, pure, small, (hits,))
    add("hits on random particles", r, {"random particles": particles}, small, (hits,))
    add("hot pixels (20 of 1.5 to 10 times) on a lattice", r, dict(pure, **lattice_particles), small, (("hot", 20, 1.5, 10),))
    add("hot clusters of 2 x 2 and hot pixels on a lattice", r, dict(pure, **lattice_particles), small,
        (("cluster", 2, 2, 8), ("hot", 5, 2, 10)))
    # The illumination: a centred Gaussian as wide as the frame, fixed and moving.
    add("a fixed envelope (1 to 1.2 frame widths) on pure lattices", r, pure, small,
        lambda r, w, h: (("envelope", r.uniform(1.0, 1.2), 0.0, 0.0),))
    add("a moving envelope on pure lattices", r, pure, small,
        lambda r, w, h: (("envelope", r.uniform(0.8, 1.2), r.uniform(-1.5, 1.5), r.uniform(-1.5, 1.5)),))
    add("a fixed envelope on a lattice with particles", r, lattice_particles, small,
        lambda r, w, h: (("envelope", r.uniform(1.0, 1.2), 0.0, 0.0),))
    # A bad row crossing a bad column; a trap column.
    kinds = (("offset", 0.3), ("offset", -0.4), ("hot", 2.0), ("dead", 0.0))

    def crossing(r, w, h, rows=1):
        k1, k2 = kinds[int(r.integers(4))], kinds[int(r.integers(4))]
        return (("line", True, int(r.integers(10, w - 10)), k1[0], k1[1], 1, 0),
                ("line", False, int(r.integers(10, h - 10)), k2[0], k2[1], rows, 0))
    add("a bad row crossing a bad column on pure lattices", r, pure, small, crossing)
    add("two or three adjacent bad rows crossing a bad column on pure lattices", r, pure, small,
        lambda r, w, h: crossing(r, w, h, int(r.integers(2, 4))))
    add("a trap column (hot from a row on) on pure lattices", r, pure, small,
        lambda r, w, h: (("line", True, int(r.integers(10, w - 10)), "hot", r.uniform(1, 3), 1, int(r.integers(h // 4, 3 * h // 4))),))
    # Dust: a stale gain reference's blobs.
    add("dust of 3 to 6 px, 5 to 10 % deep, on pure lattices", r, pure, small,
        lambda r, w, h: (("dust", max(4, w * h // 2000), 3, 6, 0.05, 0.1),))
    # A blooming grain; read-out seams.
    add("a blooming grain on a lattice with particles", r, lattice_particles, small,
        lambda r, w, h: (("grain", r.uniform(0.3, 0.7) * w, r.uniform(0.3, 0.7) * h, 1.5, 60, 4),))
    add("a blooming grain on random particles", r, {"random particles": particles}, small,
        lambda r, w, h: (("grain", r.uniform(0.3, 0.7) * w, r.uniform(0.3, 0.7) * h, 1.5, 60, 4),))
    add("read-out seams of 2 % on pure lattices", r, pure, [(256, 256), (512, 512), (1024, 768)],
        lambda r, w, h: (("seams", int(r.choice([2, 4])), 0.02),), variants=6)
    # A hexagonal lattice drifting at 80 deg and at any angle.
    add("hexagonal 9 px at 80 deg, with hits", r, {"hexagonal 9 px": pure["hexagonal 9 px"]}, small, (hits,), angle=80)
    # Without noise, where the margin between look-alikes is least and a camera's bias decides.
    quiet = (0.0, 0.0)
    add("noise 0: clean pure lattices", r, pure, small, (), follow=True, noise=quiet)
    add("noise 0: a moving envelope on pure lattices", r, pure, small,
        lambda r, w, h: (("envelope", r.uniform(0.8, 1.2), r.uniform(-1.5, 1.5), r.uniform(-1.5, 1.5)),), noise=quiet)
    add("noise 0: a fixed envelope on pure lattices", r, pure, small, lambda r, w, h: (("envelope", r.uniform(1.0, 1.2), 0.0, 0.0),), noise=quiet)
    add("noise 0: dust on pure lattices", r, pure, small, lambda r, w, h: (("dust", max(4, w * h // 2000), 3, 6, 0.05, 0.1),), noise=quiet)
    add("noise 0: a bad row crossing a bad column on pure lattices", r, pure, small, crossing, noise=quiet)
    add("noise 0: read-out seams of 2 % on pure lattices", r, pure, [(256, 256), (512, 512)], lambda r, w, h: (("seams", int(r.choice([2, 4])), 0.02),),
        variants=6, noise=quiet)
    add("noise 0: hits on pure lattices", r, pure, small, (hits,), noise=quiet)
    return series


def low_contrast_series(next_seed):
    """Raw camera frames of lattices of low contrast on a bright background (RawCamera's floor of 3 to
    10 times the specimen's span: a crystal's fringes of a tenth to a third of the counts), where a
    camera's envelope, dust or bad lines hold far more of the frame's variance than on a specimen
    of full contrast; square lattices turned by 7 deg (a lattice vector of (7.94, 0.98) px), and
    hexagonal lattices turned by 0 to 56 deg drifting at 10 and 80 deg. Seeded, drawn at random as
    the raw camera's classes."""
    series = []
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    pure = {
        "square 8 px turned 7 deg": lambda: Lattice((8, 0), (0, 8), 1.4, rotate_deg=7),
        "hexagonal 9 px": lambda: Lattice(*hexa(9), 1.5),
        "oblique 8 x 9 px": lambda: Lattice((8, 0), (9 * math.cos(math.radians(75)), 9 * math.sin(math.radians(75))), 1.3),
    }
    small = [(128, 128), (96, 160), (144, 112), (256, 256)]
    kinds = (("offset", 0.3), ("offset", -0.4), ("hot", 2.0), ("dead", 0.0))

    def add(klass, r, effects, sizes=small, variants=8, follow=False, angle=None, noise=(0.01, 0.05), floor=(3.0, 10.0), dose=None,
            scenes=pure):
        for v in range(variants):
            name = list(scenes)[int(r.integers(len(scenes)))]
            w, h = sizes[int(r.integers(len(sizes)))]
            eff = effects(r, w, h) if callable(effects) else effects
            f = r.uniform(*floor)
            if dose:
                contrast = r.uniform(*dose)
                cam = RawCamera(w, h, dose=300, contrast=contrast, effects=eff, seed=next_seed())
                label = f"300 e/px contrast {contrast:.2f}"
            else:
                cam = RawCamera(w, h, noise=r.uniform(*noise), effects=eff, floor=f, seed=next_seed())
                label = f"floor {f:.1f} noise {cam.noise:.3f}"
            speed = r.uniform(0.4, 1.2)
            a = math.radians(angle) if angle is not None else r.uniform(0, 2 * math.pi)
            shifts = steady(12, speed * math.cos(a), speed * math.sin(a))
            series.append(Series("raw camera, low contrast: " + klass, f"{name} {w}x{h} {label} {eff} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})",
                                 scenes[name](), cam, shifts, follow))

    def crossing(r, w, h, rows=1):
        k1, k2 = kinds[int(r.integers(4))], kinds[int(r.integers(4))]
        return (("line", True, int(r.integers(10, w - 10)), k1[0], k1[1], 1, 0),
                ("line", False, int(r.integers(10, h - 10)), k2[0], k2[1], rows, 0))

    fixed = lambda r, w, h: (("envelope", r.uniform(1.0, 1.2), 0.0, 0.0),)
    moving = lambda r, w, h: (("envelope", r.uniform(0.8, 1.2), r.uniform(-1.5, 1.5), r.uniform(-1.5, 1.5)),)
    dust = lambda r, w, h: (("dust", max(4, w * h // 2000), 3, 6, 0.05, 0.1),)
    r = np.random.default_rng(1660)
    add("clean pure lattices", r, (), follow=True)
    add("a fixed envelope (1 to 1.2 frame widths) on pure lattices", r, fixed)
    add("the same, 512 x 512 and 1024 x 768", r, fixed, sizes=[(512, 512), (1024, 768)], variants=4)
    add("a moving envelope on pure lattices", r, moving)
    add("a fixed envelope at 300 e/px, contrast 0.1 to 0.3", r, fixed, dose=(0.1, 0.3))
    add("dust of 3 to 6 px, 5 to 10 % deep, on pure lattices", r, dust)
    add("a bad row crossing a bad column on pure lattices", r, crossing)
    add("two or three adjacent bad rows crossing a bad column on pure lattices", r, lambda r, w, h: crossing(r, w, h, int(r.integers(2, 4))))
    add("a trap column (hot from a row on) on pure lattices", r,
        lambda r, w, h: (("line", True, int(r.integers(10, w - 10)), "hot", r.uniform(1, 3), 1, int(r.integers(h // 4, 3 * h // 4))),))
    add("hits on pure lattices", r, (("hits", 1, 10, 3, 50, 0.3),))
    quiet = (0.0, 0.0)
    add("noise 0: a fixed envelope on pure lattices", r, fixed, noise=quiet)
    add("noise 0: a moving envelope on pure lattices", r, moving, noise=quiet)
    add("noise 0: dust on pure lattices", r, dust, noise=quiet)
    add("noise 0: a bad row crossing a bad column on pure lattices", r, crossing, noise=quiet)
    # Hexagonal lattices of 8 to 10 px turned by 0 to 56 deg, clean and of full contrast, drifting
    # 1 px a frame at 10 and 80 deg: a whole-pixel period half a pixel off its look-alike left a bump
    # that was taken for a camera's pattern.
    for angle in (10, 80):
        for k, turn in enumerate(range(0, 60, 4)):
            for a in (8.0, 9.0, 10.0):
                w = h = 128 if k % 2 == 0 else 256
                cam = RawCamera(w, h, noise=r.uniform(0.01, 0.05), seed=next_seed())
                shifts = steady(12, math.cos(math.radians(angle)), math.sin(math.radians(angle)))
                series.append(Series(f"raw camera, low contrast: clean hexagonal lattices turned by 0 to 56 deg, drifting at {angle} deg",
                                     f"hexagonal {a:.0f} px turned {turn} deg {w}x{h} noise {cam.noise:.3f} drift 1 px at {angle} deg",
                                     Lattice(*hexa(a), a / 6, rotate_deg=turn), cam, shifts, True))
    return series


def make(folder, only=None):
    os.makedirs(folder, exist_ok=True)
    series = [s for s in build() if not only or only in s.klass]
    offset = 0
    with open(os.path.join(folder, "frames.f32"), "wb") as data, open(os.path.join(folder, "manifest.txt"), "w") as manifest, \
            open(os.path.join(folder, "truth.txt"), "w") as truth:
        for k, s in enumerate(series):
            w, h = s.camera.w, s.camera.h
            ref = s.scene.seen(w, h, 0, 0)
            norm = (ref.min(), ref.max())
            manifest.write(f"series {k} {w} {h} {len(s.shifts)} {offset}\n")
            for i, (reset, x, y) in enumerate(s.shifts):
                turn, change, tx, ty = s.view(i)
                f = s.camera.frame(s.scene, norm, x, y, seed=100000 + 1000 * k + i, turn=turn, about=s.about, change=change, index=i)
                data.write(f.astype("<f4").tobytes())
                offset += w * h * 4
                manifest.write(f"frame {i} {int(reset)} {tx:.6f} {ty:.6f}\n")
                # The match a frame can have with its reference at the true shift: the specimen's
                # variance over the shared part against the specimen's and each frame's noise.
                q = -1.0
                if not reset and not isinstance(s.camera, RawCamera) and s.camera.gain is None and s.camera.offset is None and not turn and change is None \
                        and s.camera.rows is None:
                    q = expected_match(s, norm, x, y)
                x, y = tx, ty
                truth.write(f"{k}\t{i}\t{int(reset)}\t{x:.6f}\t{y:.6f}\t{int(s.follow)}\t{q:.4f}\t{s.klass}\t{s.name}\n")
    print(f"{len(series)} series, {sum(len(s.shifts) for s in series)} frames, {offset / 1e6:.0f} MB")


def expected_match(s, norm, x, y):
    w, h = s.camera.w, s.camera.h
    lo, hi = norm
    v = (s.scene.seen(w, h, x, y) - lo) / (hi - lo)
    ix, iy = int(round(x)), int(round(y))
    x0, x1, y0, y1 = max(0, ix), min(w, w + ix), max(0, iy), min(h, h + iy)
    if x1 - x0 < 8 or y1 - y0 < 8:
        return -1.0
    part = v[y0:y1, x0:x1]
    scale = s.camera.scale()
    signal = np.var(part * scale)
    nf = np.mean(s.camera.noise_variance(part))
    ref_part = (s.scene.seen(w, h, 0, 0)[y0 - iy:y1 - iy, x0 - ix:x1 - ix] - lo) / (hi - lo)
    nr = np.mean(s.camera.noise_variance(ref_part))
    return signal / math.sqrt((signal + nf) * (signal + nr))


# ---- the table -------------------------------------------------------------------------------------

def table(folder, label):
    from skimage.registration import phase_cross_correlation
    truth = {}
    order = []
    with open(os.path.join(folder, "truth.txt")) as f:
        for line in f:
            k, i, reset, x, y, follow, q, klass, name = line.rstrip("\n").split("\t")
            truth[(int(k), int(i))] = (int(reset), float(x), float(y), int(follow), float(q), klass, name)
            if klass not in order:
                order.append(klass)
    measured = {}
    with open(os.path.join(folder, "measured.txt")) as f:
        for line in f:
            k, i, fn, status, x, y, q = line.split()
            measured[(int(k), int(i), int(fn))] = (int(status), float(x), float(y), float(q))
    outside = load_outside(folder, truth)
    smoothed = load_outside_smoothed(folder)
    counts = {}
    bad = []
    qerr = {}
    for (k, i), (reset, tx, ty, follow, qt, klass, name) in truth.items():
        if reset:
            continue
        for fn in (0, 1):
            m = measured.get((k, i, fn))
            if m is None:
                continue
            status, x, y, q = m
            c = counts.setdefault((klass, fn), [0, 0, 0, 0, 0])  # right, undecided, wrong, follow frames, follow decided
            undecided = status != 0 or q <= 0
            right = not undecided and abs(x - tx) <= 1 and abs(y - ty) <= 1
            c[0 if right else 1 if undecided else 2] += 1
            if follow:
                c[3] += 1
                c[4] += not undecided
            if not right and not undecided:
                bad.append((klass, name, i, fn, x, y, q, tx, ty))
            if right and qt > 0:
                e = qerr.setdefault((klass, fn), [])
                e.append(q - qt)
    sk = {}
    for (k, i), (reset, tx, ty, follow, qt, klass, name) in truth.items():
        if reset or (k, i) not in outside:
            continue
        x, y, px, py, cx, cy = outside[(k, i)]
        c = sk.setdefault(klass, [0, 0, 0, 0, 0, 0])
        c[0 if abs(x - tx) <= 1 and abs(y - ty) <= 1 else 1] += 1
        c[2 if abs(px - tx) <= 1 and abs(py - ty) <= 1 else 3] += 1
        c[4 if abs(cx - tx) <= 1 and abs(cy - ty) <= 1 else 5] += 1
        if (k, i) in smoothed:
            sx, sy, lx, ly = smoothed[(k, i)]
            c += [0] * (10 - len(c))
            c[6 if abs(sx - tx) <= 1 and abs(sy - ty) <= 1 else 7] += 1
            c[8 if abs(lx - tx) <= 1 and abs(ly - ty) <= 1 else 9] += 1
    out = [f"# {label}: frames right (within 1 px) / undecided / wrong; decided share of the frames that must be followed;"
           f" quality minus the expected match (mean, largest) of right frames; outside registration right / wrong (phase; plain;"
           f" phase chained frame to frame); and of the frames smoothed by a 1 px Gaussian (phase; plain)\n",
           "| class | cross-correlation | phase correlation | followed decided (cross, phase) | quality error (cross; phase) | outside | outside, smoothed |",
           "|---|---|---|---|---|---|---|"]
    total = {0: [0, 0, 0], 1: [0, 0, 0]}
    for klass in order:
        cells = []
        fol = []
        qs = []
        for fn in (0, 1):
            c = counts.get((klass, fn), [0, 0, 0, 0, 0])
            cells.append(f"{c[0]} / {c[1]} / {c[2]}")
            for j in range(3):
                total[fn][j] += c[j]
            fol.append(f"{c[4]}/{c[3]}" if c[3] else "-")
            e = qerr.get((klass, fn))
            qs.append(f"{np.mean(e):+.3f}, {max(e, key=abs):+.3f}" if e else "-")
        s = sk.get(klass, [0, 0, 0, 0, 0, 0])
        sm = f"{s[6]} / {s[7]}; {s[8]} / {s[9]}" if len(s) >= 10 else "-"
        out.append(f"| {klass} | {cells[0]} | {cells[1]} | {fol[0]}, {fol[1]} | {qs[0]}; {qs[1]} | {s[0]} / {s[1]}; {s[2]} / {s[3]}; {s[4]} / {s[5]} | {sm} |")
    out.append(f"| all | {' / '.join(map(str, total[0]))} | {' / '.join(map(str, total[1]))} | | | "
               f"{sum(v[0] for v in sk.values())} / {sum(v[1] for v in sk.values())}; "
               f"{sum(v[2] for v in sk.values())} / {sum(v[3] for v in sk.values())}; "
               f"{sum(v[4] for v in sk.values())} / {sum(v[5] for v in sk.values())} | "
               f"{sum(v[6] for v in sk.values() if len(v) >= 10)} / {sum(v[7] for v in sk.values() if len(v) >= 10)}; "
               f"{sum(v[8] for v in sk.values() if len(v) >= 10)} / {sum(v[9] for v in sk.values() if len(v) >= 10)} |")
    text = "\n".join(out)
    print(text)
    with open(os.path.join(folder, f"table-{label}.md"), "w") as f:
        f.write(text + "\n\nwrong frames:\n")
        for b in sorted(bad):
            f.write("  %s | %s | frame %d fn %d: (%.2f, %.2f) q %.3f, true (%.2f, %.2f)\n" % b)
    print(f"{len(bad)} wrong frames listed in table-{label}.md")


def load_outside(folder, truth):
    """scikit-image's phase_cross_correlation of each frame against its reference (the frame
    after the last new reference), cached in outside.txt."""
    path = os.path.join(folder, "outside.txt")
    if os.path.exists(path):
        out = {}
        with open(path) as f:
            for line in f:
                p = [float(v) for v in line.split()]
                if len(p) == 8:
                    out[(int(p[0]), int(p[1]))] = tuple(p[2:])
            if out:
                return out
    from skimage.filters import window
    from skimage.registration import phase_cross_correlation
    frames = np.memmap(os.path.join(folder, "frames.f32"), dtype="<f4", mode="r")
    out = {}
    with open(os.path.join(folder, "manifest.txt")) as f:
        lines = f.read().split("\n")
    k = -1
    ref = None
    last = None
    chained = (0.0, 0.0)
    pos = 0
    for line in lines:
        p = line.split()
        if not p:
            continue
        if p[0] == "series":
            k, w, h, n, offset = int(p[1]), int(p[2]), int(p[3]), int(p[4]), int(p[5])
            pos = offset // 4
            continue
        i, reset = int(p[1]), int(p[2])
        img = np.asarray(frames[pos:pos + w * h]).reshape(h, w).astype(np.float64)
        pos += w * h
        # As a user prepares frames for it: less their mean, under a Hann window.
        img = (img - img.mean()) * window("hann", img.shape)
        if reset:
            ref = last = img
            chained = (0.0, 0.0)
            continue
        # The shift registers the frame onto the reference: frame(p) = reference(p - t) gives -t
        # (rows, columns); with its phase normalisation (the default) and without; and chained
        # frame to frame (each frame against the one before it, the steps added up).
        phase, _, _ = phase_cross_correlation(ref, img, upsample_factor=20)
        plain, _, _ = phase_cross_correlation(ref, img, upsample_factor=20, normalization=None)
        step, _, _ = phase_cross_correlation(last, img, upsample_factor=20)
        chained = (chained[0] - step[1], chained[1] - step[0])
        last = img
        out[(k, i)] = (-phase[1], -phase[0], -plain[1], -plain[0], chained[0], chained[1])
    with open(path, "w") as f:
        for (k, i), v in out.items():
            f.write(f"{k} {i} " + " ".join(f"{a:.4f}" for a in v) + "\n")
    return out


def load_outside_smoothed(folder):
    """scikit-image's phase_cross_correlation (with its phase normalisation and without) of each
    frame of the dose classes (names starting "dose:") against its reference, both smoothed by a
    Gaussian of 1 px first, as a user of a counting camera prepares frames; cached in
    outside-smoothed.txt."""
    path = os.path.join(folder, "outside-smoothed.txt")
    out = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                p = [float(v) for v in line.split()]
                if len(p) == 6:
                    out[(int(p[0]), int(p[1]))] = tuple(p[2:])
        return out
    from scipy.ndimage import gaussian_filter
    from skimage.filters import window
    from skimage.registration import phase_cross_correlation
    dose_series = set()
    with open(os.path.join(folder, "truth.txt")) as f:
        for line in f:
            p = line.rstrip("\n").split("\t")
            if p[7].startswith("dose:"):
                dose_series.add(int(p[0]))
    frames = np.memmap(os.path.join(folder, "frames.f32"), dtype="<f4", mode="r")
    with open(os.path.join(folder, "manifest.txt")) as f:
        lines = f.read().split("\n")
    k, ref, pos, w, h = -1, None, 0, 0, 0
    for line in lines:
        p = line.split()
        if not p:
            continue
        if p[0] == "series":
            k, w, h, n, offset = int(p[1]), int(p[2]), int(p[3]), int(p[4]), int(p[5])
            pos = offset // 4
            continue
        i, reset = int(p[1]), int(p[2])
        if k not in dose_series:
            pos += w * h
            continue
        img = np.asarray(frames[pos:pos + w * h]).reshape(h, w).astype(np.float64)
        pos += w * h
        img = gaussian_filter(img, 1.0)
        img = (img - img.mean()) * window("hann", img.shape)
        if reset:
            ref = img
            continue
        phase, _, _ = phase_cross_correlation(ref, img, upsample_factor=20)
        plain, _, _ = phase_cross_correlation(ref, img, upsample_factor=20, normalization=None)
        out[(k, i)] = (-phase[1], -phase[0], -plain[1], -plain[0])
    with open(path, "w") as f:
        for (k, i), v in out.items():
            f.write(f"{k} {i} " + " ".join(f"{a:.4f}" for a in v) + "\n")
    return out


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif len(sys.argv) >= 3 and sys.argv[1] == "table":
        table(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "run")
    else:
        print(__doc__)
        sys.exit(2)
