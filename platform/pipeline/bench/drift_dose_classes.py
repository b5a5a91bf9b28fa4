#!/usr/bin/python3
"""The drift measure's wider run at a counting camera's dose, beside drift_classes.py (whose scenes,
cameras, series and table it uses): random particles, a square 8 px lattice with three particles
and an amorphous film at 1 to 5 electrons a pixel on frames of 96 x 160 to 512 x 512, drifting 0.4
to 1.2 px a frame, of other seeds than drift_classes.py's, and with a camera's hits, an uneven
illumination and a few bad pixels on top of the low dose. Seeded. Its classes' names start "dose:"
(drift_classes.py's table registers their frames smoothed by 1 px too).

    drift_dose_classes.py make FOLDER [PART]
    platform_pipeline_drift_run FOLDER
    drift_dose_classes.py table FOLDER [LABEL]
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402


def build():
    series = []
    r = np.random.default_rng(18101)
    seeds = iter(range(50000, 60000))
    particles = lambda w, h, k: dc.Particles(w, h, max(20, w * h // 140), (1.5, 4), 11000 + k)
    film = lambda w, h, k: dc.Particles(w, h, w * h // 6, (0.7, 1.3), 12000 + k, height_range=(-1.0, 1.0))
    with_particles = lambda w, h, k: dc.Sum((dc.Lattice((8, 0), (0, 8), 1.4), 1.0), (dc.Particles(w, h, 3, (6, 9), 13000 + k, (1.2, 1.6), -20), 1.0))
    kinds = (("random particles", particles), ("square 8 px with three particles", with_particles), ("an amorphous film", film))

    def drift():
        s, a = r.uniform(0.4, 1.2), r.uniform(0, 2 * math.pi)
        return dc.steady(12, s * math.cos(a), s * math.sin(a))

    def add(klass, kind, scene, cam, shifts):
        series.append(dc.Series("dose: " + klass, f"{kind} {cam.w}x{cam.h} drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f})", scene, cam, shifts, False))

    k = 0
    # Random particles at 1, 2 and 3 e/px on frames of 96 x 160 to 512 x 512, other seeds.
    for dose in (1, 2, 3):
        for w, h in ((96, 160), (144, 112), (128, 128), (256, 256), (512, 512)):
            for v in range(6 if w < 512 else 2):
                k += 1
                add(f"search, {dose} e/px, random particles, {w} x {h}", "random particles", particles(w, h, k),
                    dc.Camera(w, h, dose=dose, seed=next(seeds)), drift())
    # The three specimens at 2 and 5 e/px with a camera's hits (1 to 10 a frame of 3 to 50 times the
    # dose), under an uneven illumination (a fixed envelope 0.6 to 1 frame wide) and with a few bad
    # pixels (hot pixels, a dead column).
    sizes = ((128, 128), (96, 160), (144, 112), (256, 256))
    for dose in (2, 5):
        for label, effects in (
                ("hits", lambda w, h: (("hits", 1, 10, 3.0, 50.0, 0.3),)),
                ("an uneven illumination", lambda w, h: (("envelope", r.uniform(0.6, 1.0), 0.0, 0.0),)),
                ("bad pixels", lambda w, h: (("hot", int(r.integers(3, 12)), 5.0, 50.0), ("line", True, int(r.integers(5, w - 5)), "dead", 0, 1, 0)))):
            for kind, make in kinds:
                for v in range(4):
                    k += 1
                    w, h = sizes[v]
                    if make is film and w > 200:
                        w, h = 128, 128
                    cam = dc.RawCamera(w, h, counts=float(dose), dose=dose, effects=effects(w, h), seed=next(seeds))
                    add(f"{label} at {dose} e/px: {kind}", kind, make(w, h, k), cam, drift())
    return series


if __name__ == "__main__":
    dc.build = build
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        dc.make(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None)
    elif len(sys.argv) >= 3 and sys.argv[1] == "table":
        dc.table(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "run")
    else:
        print(__doc__)
        sys.exit(2)
