#!/usr/bin/python3
"""A wider run of the drift measure on lattices under a camera's fixed gain pattern correlated over a
few pixels (white noise averaged over square blocks, or along the rows or the columns), with the
known drift of every frame. Made with drift_classes (numpy, independently of the code under test).

    drift_rect_gain_classes.py make FOLDER      writes FOLDER/manifest.txt, frames.f32 and truth.txt
    platform_pipeline_drift_run FOLDER          writes FOLDER/measured.txt (both functions)
    drift_classes.py table FOLDER [LABEL]       right (within 1 px) / undecided / wrong, per class

Classes: rectangular cells (5 to 8 by 8 to 13 px, turned) under patterns in blocks of 3 to 8 px of a
deviation of 3, 5 and 10 %; the same cells under runs along the rows and the columns; square and
hexagonal lattices of 7 to 10 px under blocks of 5 px; lattices with a few particles under blocks;
and the rectangular cells without a pattern. Steady drift of 0.4 to 1.2 px a frame, or jumps of 0.5
to 2.4 px from a new reference.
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


def build():
    out = []
    r = np.random.default_rng(1811)
    seed = [7000]

    def next_seed():
        seed[0] += 1
        return seed[0]

    def series(klass, scene, w, h, pattern, what):
        cam = dc.Camera(w, h, noise=float(r.uniform(0.01, 0.08)), pattern=pattern, seed=next_seed())
        shifts, how = motion(r)
        out.append(dc.Series(klass, f"{what} {w}x{h} n{cam.noise:.3f} {pattern} {how}", scene, cam, shifts, False))

    def rect(v):
        a1, a2, s = CELLS[v % len(CELLS)]
        rot = float(r.choice([0, 0, 20, 33, 90, float(r.uniform(0, 180))]))
        return dc.Lattice(a1, a2, s, rotate_deg=rot), f"{a1}x{a2} rot {rot:.0f}"

    for block in range(3, 9):
        for gain in (0.03, 0.05, 0.10):
            for v in range(12):
                w, h = SIZES[int(r.integers(len(SIZES)))]
                scene, what = rect(v)
                series(f"rect gain: blocks {block} px, {round(gain * 100)} %", scene, w, h, ("gain", gain, block, "blocks"), what)
    for along in ("rows", "columns"):
        for v in range(12):
            w, h = SIZES[int(r.integers(len(SIZES)))]
            scene, what = rect(v)
            series(f"rect gain: {along} of 5 px, 5 %", scene, w, h, ("gain", 0.05, 5, along), what)
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    for kind in ("square", "hexagonal"):
        for v in range(12):
            a = float(r.choice([7.0, 8.0, 9.0, 10.0]))
            a1, a2 = ((a, 0.0), (0.0, a)) if kind == "square" else hexa(a)
            w, h = SIZES[int(r.integers(len(SIZES)))]
            rot = float(r.uniform(0, 90))
            series(f"rect gain: {kind} 7-10 px, blocks 5 px, 5 %", dc.Lattice(a1, a2, a / 5.5, rotate_deg=rot), w, h, ("gain", 0.05, 5, "blocks"),
                   f"{kind} {a} rot {rot:.0f}")
    for v in range(12):
        w, h = SIZES[int(r.integers(len(SIZES)))]
        lattice, what = rect(v)
        n = int(r.integers(2, 6))
        scene = dc.Sum((lattice, 1.0), (dc.Particles(w, h, n, (5, 9), 300 + v, (0.5, 1.2), -15), 1.0))
        block = int(r.integers(3, 9))
        series(f"rect gain: cells with particles, blocks 3-8 px, 5 %", scene, w, h, ("gain", 0.05, block, "blocks"), f"{what} particles {n} block {block}")
    for v in range(12):
        w, h = SIZES[int(r.integers(len(SIZES)))]
        scene, what = rect(v)
        series("rect gain: cells without a pattern", scene, w, h, None, what)
    return out


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        dc.build = build
        dc.make(sys.argv[2])
    else:
        print(__doc__)
        sys.exit(2)
