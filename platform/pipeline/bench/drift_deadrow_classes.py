#!/usr/bin/python3
"""The drift measure's wider run on fine lattices under a camera's dead lines, beside
drift_classes.py (whose scenes, cameras, series and table it uses): square and hexagonal lattices
of 3 to 5 px, pure or with one to three particles, turned at random, on frames of 128 x 128,
96 x 160 and 144 x 112, under one to three adjacent dead rows or columns, with a bright line
(0.3 of the span) crossing them or none, drifting steadily 0.2 to 0.5 of their spacing a frame at
a random angle. Seeded. Its classes' names start "dead lines:".

    drift_deadrow_classes.py make FOLDER [PART]
    drift_deadrow_classes.py make-clean FOLDER [PART]   the same series without the camera's lines
    platform_pipeline_drift_run FOLDER
    drift_deadrow_classes.py table FOLDER [LABEL]
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402


def build(with_lines=True):
    series = []
    r = np.random.default_rng(18161)
    seeds = iter(range(61000, 70000))
    hexa = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
    sizes = ((128, 128), (96, 160), (144, 112))
    k = 0
    for a in (3.0, 3.5, 4.0, 4.5, 5.0):
        for kind in ("square", "hexagonal"):
            for dead in (1, 2, 3):
                for bright in (True, False):
                    for v in range(4):
                        k += 1
                        w, h = sizes[int(r.integers(len(sizes)))]
                        a1, a2 = ((a, 0.0), (0.0, a)) if kind == "square" else hexa(a)
                        lat = dc.Lattice(a1, a2, a / 5.7, rotate_deg=float(r.uniform(0, 90)))
                        n = int(r.integers(0, 4))
                        scene = dc.Sum((lat, 1.0), (dc.Particles(w, h, n, (5, 9), 9000 + k, (0.3, 1.0), -15), 1.0)) if n else lat
                        rows = bool(r.integers(2))   # dead rows (a bright column across) or dead columns (a bright row)
                        across, along = (w, h) if rows else (h, w)
                        effects = [("line", not rows, int(r.integers(10, along - 10 - dead)), "dead", 0.0, dead, 0)]
                        if bright:
                            effects.append(("line", rows, int(r.integers(10, across - 10)), "offset", 0.3, 1, 0))
                        # (Drawn alike either way: the same specimens, noise and motions without the lines.)
                        cam = dc.RawCamera(w, h, noise=float(r.uniform(0.01, 0.05)), effects=tuple(effects) if with_lines else (), seed=next(seeds))
                        speed, angle = r.uniform(0.2, 0.5) * a, r.uniform(0, 2 * math.pi)
                        shifts = dc.steady(12, speed * math.cos(angle), speed * math.sin(angle))
                        lines = f"{dead} dead {'rows' if rows else 'columns'}"
                        series.append(dc.Series(f"dead lines: {kind} {a} px, {dead} dead, {'bright line' if bright else 'no bright line'}",
                                                f"{kind} {a} px {w}x{h} particles {n} {lines} speed {speed / a:.2f} spacing {effects}",
                                                scene, cam, shifts, False))
    return series


if __name__ == "__main__":
    dc.build = build
    if len(sys.argv) >= 3 and sys.argv[1] == "make-clean":
        dc.build = lambda: build(with_lines=False)
        dc.make(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif len(sys.argv) >= 3 and sys.argv[1] == "make":
        dc.make(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif len(sys.argv) >= 3 and sys.argv[1] == "table":
        dc.table(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "run")
    else:
        print(__doc__)
        sys.exit(2)
