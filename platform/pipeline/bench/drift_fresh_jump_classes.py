#!/usr/bin/python3
"""Jumps on lattices whose look-alikes are not exact, beside the drift measure's wider run
(drift_classes.py), outside ctest: two lattices a few degrees apart (square 8 px and hexagonal 9 px,
2 to 6 deg, the second of weight 1, 0.8 or 0.5) and a lattice under a thickness ramp that moves
with it (square 8 px, hexagonal 9 px; from 0.05, 0.25 or 0.5 to 1 across the frame, in three
directions), on frames of 128 x 128, 96 x 160 and 144 x 112, noise 0 to 0.08, jumping 0.3 to 0.9 of
the spacing: a single frame against a new reference, and in a series (drift 1/3, -0.2 px a frame,
the jump at frame 4).

    drift_fresh_jump_classes.py make FOLDER     the series (frames.f32, manifest.txt, truth.txt)
    platform_pipeline_drift_run FOLDER          measures them (measured.txt)
    drift_fresh_jump_classes.py table FOLDER L  the table by class (right / undecided / wrong)

A jump of 0.65 of the spacing or more brings the look-alike the other way within 0.35 of it of zero
(or of the series' course): only the modulation tells the two apart, as far as its share of the
match carries against the noise."""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402

SHARES = (0.3, 0.5, 0.65, 0.75, 0.9)
NOISES = (0.0, 0.03, 0.08)
SIZES = ((128, 128), (96, 160), (144, 112))


def hexa(a):
    return (a, 0.0), (a / 2, a * math.sqrt(3) / 2)


def series():
    out = []
    seed = [9100]
    r = np.random.default_rng(18101)

    def scenes(w, h):
        made = []
        for angle, weight in ((2, 1.0), (4, 0.8), (6, 0.5)):
            made.append((f"moire: square 8 px, {angle} deg, second of {weight:g}",
                         dc.Sum((dc.Lattice((8, 0), (0, 8), 1.4), 1.0), (dc.Lattice((8, 0), (0, 8), 1.4, rotate_deg=angle), weight))))
            made.append((f"moire: hexagonal 9 px, {angle} deg, second of {weight:g}",
                         dc.Sum((dc.Lattice(*hexa(9), 1.5), 1.0), (dc.Lattice(*hexa(9), 1.5, rotate_deg=angle), weight))))
        for low, direction in ((0.05, 70), (0.25, 150), (0.5, 250)):
            made.append((f"thickness ramp: square 8 px, from {low:g}, {direction} deg",
                         dc.Gradient(dc.Lattice((8, 0), (0, 8), 1.4), w, h, direction, low=low)))
            made.append((f"thickness ramp: hexagonal 9 px, from {low:g}, {direction} deg",
                         dc.Gradient(dc.Lattice(*hexa(9), 1.5), w, h, direction, low=low)))
        return made

    for w, h in SIZES:
        for noise in NOISES:
            for name, scene in scenes(w, h):
                seed[0] += 1
                cam = dc.Camera(w, h, noise=noise, seed=seed[0])
                a = dc.spacing(scene)
                for share in SHARES:
                    # Along the first vector or the second, at random.
                    if r.uniform() < 0.5:
                        jx, jy = dc.along(a, share)
                    else:
                        a2 = scene.parts[0][0].a2 if isinstance(scene, dc.Sum) else scene.lattice.a2
                        jx, jy = dc.along(a2, share)
                    band = "0.3-0.5" if share < 0.6 else "0.65-0.9"
                    out.append(dc.Series(f"{name}, {band} against a new reference", f"{name} {w}x{h} n{noise} fresh {share}", scene, cam,
                                         dc.fresh([(jx + 0.3, jy - 0.2)]), False))
                    out.append(dc.Series(f"{name}, {band} in a series", f"{name} {w}x{h} n{noise} jump {share}", scene, cam,
                                         dc.jump(7, 1 / 3, -0.2, jx, jy), False))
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
