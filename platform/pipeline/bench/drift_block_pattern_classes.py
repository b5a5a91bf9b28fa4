#!/usr/bin/python3
"""A wider run of the drift measure on lattices under a camera's fixed gain pattern in square blocks
(white noise averaged over b x b pixels, a running mean: it matches itself out to b - 1 px), the same
in every frame, with the known drift of every frame. Made with drift_classes (numpy, independently of
the code under test).

    drift_block_pattern_classes.py make FOLDER [search|table|edges]
                                                writes FOLDER/manifest.txt, frames.f32 and truth.txt
    platform_pipeline_drift_run FOLDER          writes FOLDER/measured.txt (both functions)
    drift_classes.py table FOLDER [LABEL]       right (within 1 px) / undecided / wrong, per class

search: 30 series each of rectangular, square and hexagonal lattices under 10 % in blocks of 7 and 8
px (the blocks reach past the cell's shorter side). table (the default): blocks of 3 to 10 px, gain of
3 to 15 %, square, rectangular and hexagonal lattices of 3 to 12 px, with and without a few particles.
Steady drift of 0.4 to 1.2 px a frame, or jumps of 0.5 to 2.4 px from a new reference.
edges: the table's edges and between, blocks of 2, 11 and 12 px and gains of 2 % and 6 to 8 %, on the
same lattices (3 to 12 px, turned), with and without particles, 2 series a cell.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402

CELLS = [((6, 0), (0, 10), 1.1), ((5, 0), (0, 13), 1.0), ((7, 0), (0, 11), 1.2), ((6, 0), (0, 11), 1.2), ((8, 0), (0, 12), 1.3),
         ((5, 0), (0, 8), 0.9), ((6, 0), (0, 9), 1.0)]
SIZES = [(128, 128), (96, 160), (144, 112), (256, 256), (160, 96), (192, 128)]


def motion(r):
    if r.uniform() < 1 / 3:
        shifts = []
        for _ in range(4):
            rr, aa = r.uniform(0.5, 2.4), r.uniform(0, 2 * math.pi)
            shifts += [(True, 0.0, 0.0), (False, rr * math.cos(aa), rr * math.sin(aa))]
        return shifts, "jumps"
    sp, aa = r.uniform(0.4, 1.2), r.uniform(0, 2 * math.pi)
    return dc.steady(12, sp * math.cos(aa), sp * math.sin(aa)), f"steady {sp:.2f}"


def lattice(r, kind, a):
    """A lattice of the kind with its shorter side a (px), turned at random."""
    rot = float(r.choice([0, 0, 20, 33, 90, float(r.uniform(0, 180))]))
    if kind == "rectangular":
        ratio = float(r.uniform(1.4, 2.2))
        a1, a2 = (a, 0.0), (0.0, a * ratio)
        what = f"{a:g} x {a * ratio:.1f}"
    elif kind == "square":
        a1, a2 = (a, 0.0), (0.0, a)
        what = f"{a:g}"
    else:
        a1, a2 = (a, 0.0), (a / 2, a * math.sqrt(3) / 2)
        what = f"{a:g}"
    sigma = max(0.6, a / 5.5)
    return dc.Lattice(a1, a2, sigma, rotate_deg=rot), f"{kind} {what} rot {rot:.0f}"


def build_search():
    out = []
    r = np.random.default_rng(18107)
    seed = [9000]

    def next_seed():
        seed[0] += 1
        return seed[0]

    for block in (7, 8):
        for kind in ("rectangular", "square", "hexagonal"):
            for v in range(30):
                w, h = SIZES[int(r.integers(len(SIZES)))]
                if kind == "rectangular":
                    a1, a2, s = CELLS[v % len(CELLS)]
                    rot = float(r.choice([0, 0, 20, 33, 90, float(r.uniform(0, 180))]))
                    scene, what = dc.Lattice(a1, a2, s, rotate_deg=rot), f"{a1}x{a2} rot {rot:.0f}"
                else:
                    scene, what = lattice(r, kind, float(r.choice([5.0, 6.0, 7.0, 8.0, 9.0, 10.0])))
                cam = dc.Camera(w, h, noise=float(r.uniform(0.01, 0.08)), pattern=("gain", 0.10, block, "blocks"), seed=next_seed())
                shifts, how = motion(r)
                out.append(dc.Series(f"blocks: {kind}, 10 % in blocks of {block} px", f"{what} {w}x{h} n{cam.noise:.3f} {how}", scene, cam, shifts,
                                     False))
    return out


def build_table():
    out = []
    r = np.random.default_rng(18108)
    seed = [11000]

    def next_seed():
        seed[0] += 1
        return seed[0]

    for blocks, bl in (((3, 4), "3-4"), ((5, 6), "5-6"), ((7, 8), "7-8"), ((9, 10), "9-10")):
        for gains, gl in (((0.03, 0.05), "3-5"), ((0.10, 0.15), "10-15")):
            for kind in ("square", "rectangular", "hexagonal"):
                for periods, pl in (((3.0, 3.5, 4.0, 5.0), "3-5"), ((6.0, 7.0, 8.0, 9.0, 10.0, 12.0), "6-12")):
                    for particles in (False, True):
                        for v in range(4):
                            w, h = SIZES[int(r.integers(len(SIZES)))]
                            block = int(r.choice(blocks))
                            gain = float(r.choice(gains))
                            scene, what = lattice(r, kind, float(r.choice(periods)))
                            if particles:
                                n = int(r.integers(2, 6))
                                scene = dc.Sum((scene, 1.0), (dc.Particles(w, h, n, (5, 9), 500 + len(out), (0.5, 1.2), -15), 1.0))
                                what += f" particles {n}"
                            cam = dc.Camera(w, h, noise=float(r.uniform(0.01, 0.08)), pattern=("gain", gain, block, "blocks"), seed=next_seed())
                            shifts, how = motion(r)
                            klass = f"blocks: {bl} px, {gl} %, {kind} {pl} px{', particles' if particles else ''}"
                            out.append(dc.Series(klass, f"{what} {w}x{h} n{cam.noise:.3f} block {block} gain {gain} {how}", scene, cam, shifts, False))
    return out


def build_edges():
    out = []
    r = np.random.default_rng(18109)
    seed = [13000]

    def next_seed():
        seed[0] += 1
        return seed[0]

    for blocks, bl in (((2,), "2"), ((11, 12), "11-12"), ((5, 6, 7, 8, 9), "5-9")):
        for gains, gl in (((0.02,), "2"), ((0.06, 0.08), "6-8")):
            for kind in ("square", "rectangular", "hexagonal"):
                for periods, pl in (((3.0, 3.5, 4.0, 5.0), "3-5"), ((6.0, 7.0, 8.0, 9.0, 10.0, 12.0), "6-12")):
                    for particles in (False, True):
                        for v in range(2):
                            w, h = SIZES[int(r.integers(len(SIZES)))]
                            block = int(r.choice(blocks))
                            gain = float(r.choice(gains))
                            scene, what = lattice(r, kind, float(r.choice(periods)))
                            if particles:
                                n = int(r.integers(2, 6))
                                scene = dc.Sum((scene, 1.0), (dc.Particles(w, h, n, (5, 9), 700 + len(out), (0.5, 1.2), -15), 1.0))
                                what += f" particles {n}"
                            cam = dc.Camera(w, h, noise=float(r.uniform(0.01, 0.08)), pattern=("gain", gain, block, "blocks"), seed=next_seed())
                            shifts, how = motion(r)
                            klass = f"blocks edges: {bl} px, {gl} %, {kind} {pl} px{', particles' if particles else ''}"
                            out.append(dc.Series(klass, f"{what} {w}x{h} n{cam.noise:.3f} block {block} gain {gain} {how}", scene, cam, shifts, False))
    return out


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        which = sys.argv[3] if len(sys.argv) >= 4 else "table"
        dc.build = {"search": build_search, "edges": build_edges}.get(which, build_table)
        dc.make(sys.argv[2])
    else:
        print(__doc__)
        sys.exit(2)
