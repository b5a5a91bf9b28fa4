#!/usr/bin/python3
"""Lattices near the sampling limit at every drift a frame: square and hexagonal lattices of 2.5 to
6 px turned by 0 to 180 deg, pure, with 1 to 3 and with 4 to 8 particles of 4 to 8 px, on frames of
96 to 256 px, drifting 0.2, 0.33, 0.5, 0.65, 0.8, 1 and 1.2 of their spacing a frame in any
direction, beside the drift measure's wider run (drift_classes.py), outside ctest.

    drift_fast_fine_classes.py make FOLDER     the series (frames.f32, manifest.txt, truth.txt)
    platform_pipeline_drift_run FOLDER         measures them (measured.txt)
    drift_fast_fine_classes.py table FOLDER L  the table by kind, particles and drift (table-L.md)

A class is one kind, one group of particles and one drift, over every spacing. A pure lattice
drifting past half its spacing a frame is identical, up to noise, to the slower drift the other way
(a lattice vector less): there only undecided frames or the slower drift's are possible, and the
latter are counted wrong. With particles the particles tell the two apart, as far as their share of
the match carries."""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402

SPACINGS = (2.5, 3.0, 3.5, 4.0, 4.5, 5.0, 6.0)
DRIFTS = (0.2, 0.33, 0.5, 0.65, 0.8, 1.0, 1.2)
PARTICLES = ((0, 0, "pure"), (1, 3, "1-3 particles"), (4, 8, "4-8 particles"))


def series():
    out = []
    r = np.random.default_rng(18183)
    seed = [7000]
    sizes = [(96, 96), (128, 128), (160, 96), (144, 112), (256, 256)]
    for kind in ("square", "hexagonal"):
        for low, high, label in PARTICLES:
            for share in DRIFTS:
                for v, a in enumerate(SPACINGS):
                    w, h = sizes[int(r.integers(len(sizes)))]
                    turn = float(r.uniform(0, 180))
                    a1, a2 = ((a, 0.0), (0.0, a)) if kind == "square" else ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))
                    cell = dc.Lattice(a1, a2, a / 4.4, rotate_deg=turn)
                    k = int(r.integers(low, high + 1)) if high else 0
                    scene = dc.Sum((cell, 1.0), (dc.Particles(w, h, k, (4, 8), 9500 + 10 * v + k, (1.0, 1.6), -10), 1.0)) if k else cell
                    d = float(r.uniform(0, 2 * math.pi))
                    shifts = dc.steady(12, share * a * math.cos(d), share * a * math.sin(d))
                    seed[0] += 1
                    cam = dc.Camera(w, h, noise=float(r.uniform(0.01, 0.05)), seed=seed[0])
                    out.append(dc.Series(f"fast fine sweep: {kind}, {label}, {share:g} spacing a frame",
                                         f"{kind} {a:g} px turned {turn:.0f} deg, {k} particles {w}x{h} noise {cam.noise:.3f} "
                                         f"drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})", scene, cam, shifts, False))
    return out


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        dc.build = series
        dc.make(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "table":
        dc.table(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "run")
    else:
        print(__doc__)
        sys.exit(2)
