#!/usr/bin/python3
"""The drift measure's wider run on lattices near the sampling limit, beside drift_classes.py
(whose scenes, cameras, series and table it uses): square, hexagonal and rectangular lattices whose
shortest vector is 2.5 to 5 px, of sharp or soft atoms, turned at random, pure or with one to four
particles, on frames of 96 x 96 to 256 x 256 and not square (96 x 160, 144 x 112, 192 x 128),
under Gaussian noise or a Poisson dose of 20 to 200 electrons a pixel, drifting steadily 0.1 to
0.6 of their spacing a frame in a random direction. A frame drifted past half the spacing from the
one before cannot be told from the look-alike the other way on a pure lattice: there right or
undecided frames are right, never wrong ones. Seeded. Its classes' names start "fine drift:".

    drift_fine_lattice_classes.py make FOLDER [PART]
    platform_pipeline_drift_run FOLDER
    drift_fine_lattice_classes.py table FOLDER [LABEL]
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402


def build():
    series = []
    r = np.random.default_rng(27181)
    seeds = iter(range(71000, 80000))
    cells = {
        "square": lambda a: ((a, 0.0), (0.0, a)),
        "hexagonal": lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2)),
        "rectangular": lambda a: ((a, 0.0), (0.0, a * 1.4)),
    }
    sizes = ((96, 96), (128, 128), (256, 256), (96, 160), (144, 112), (192, 128))
    k = 0
    for speed in ("0.1-0.3", "0.3-0.45", "0.45-0.6"):
        lo, hi = (float(v) for v in speed.split("-"))
        for kind, cell_of in cells.items():
            for with_particles in (False, True):
                for v in range(8):
                    k += 1
                    a = float(r.choice([2.5, 3.0, 3.5, 4.0, 4.5, 5.0]))
                    w, h = sizes[int(r.integers(len(sizes)))]
                    a1, a2 = cell_of(a)
                    sharp = bool(r.integers(2))
                    lat = dc.Lattice(a1, a2, a / (5.7 if sharp else 4.4), rotate_deg=float(r.uniform(0, 180)))
                    n = int(r.integers(1, 5)) if with_particles else 0
                    scene = dc.Sum((lat, 1.0), (dc.Particles(w, h, n, (4, 8), 9500 + k, (0.5, 1.2), -12), 1.0)) if n else lat
                    if r.integers(3) == 0:
                        cam = dc.Camera(w, h, dose=float(r.choice([20, 50, 200])), seed=next(seeds))
                        noise = f"dose {cam.dose:g} e/px"
                    else:
                        cam = dc.Camera(w, h, noise=float(r.uniform(0.01, 0.06)), seed=next(seeds))
                        noise = f"noise {cam.noise:.3f}"
                    s, d = float(r.uniform(lo, hi)) * a, float(r.uniform(0, 2 * math.pi))
                    shifts = dc.steady(12, s * math.cos(d), s * math.sin(d))
                    label = f"{kind}, {speed} spacing a frame" + (", with particles" if n else ", pure")
                    series.append(dc.Series(f"fine drift: {label}",
                                            f"{kind} {a:g} px {'sharp' if sharp else 'soft'} turned, {n} particles {w}x{h} {noise} "
                                            f"drift ({shifts[1][1]:.3f}, {shifts[1][2]:.3f}) = {s / a:.2f} spacing", scene, cam, shifts, False))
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
