#!/usr/bin/python3
"""The drift measure's series under light that runs across the frame faster than the specimen
drifts, beside the wider run (drift_classes.py, whose scenes and cameras it uses): lattices with a
few particles, a pure lattice and a coarse cell with particles, under an illumination's envelope
0.5 to 1 frame widths wide moving 3 to 8 px a frame in two directions, on 128 x 128 and 96 x 160
frames, drifting 1 px a frame; the drift kept, turned from frame 6 on, or jumped by 0.6 of the
spacing at frame 6. A frame whose light cannot be divided out as the reference's is matches where
the lit parts meet: right or undecided frames are right, never wrong ones. Seeded.

    drift_course_light_classes.py make FOLDER
    platform_pipeline_drift_run FOLDER
    drift_course_light_classes.py table FOLDER     right / undecided / wrong by class and function
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drift_classes as dc  # noqa: E402

HEXA = lambda a: ((a, 0.0), (a / 2, a * math.sqrt(3) / 2))  # noqa: E731


def build():
    out = []
    seeds = iter(range(61000, 70000))
    for (w, h) in ((128, 128), (96, 160)):
        scenes = {
            "square 8 px, three particles": dc.Sum((dc.Lattice((8, 0), (0, 8), 1.4), 1.0),
                                                  (dc.Particles(w, h, 3, (6, 9), next(seeds), (1.2, 1.6), -20), 1.0)),
            "hexagonal 9 px, four particles": dc.Sum((dc.Lattice(*HEXA(9), 1.5), 1.0),
                                                    (dc.Particles(w, h, 4, (6, 9), next(seeds), (1.2, 1.6), -20), 1.0)),
            "6 x 11 cell turned 20 deg, three particles": dc.Sum((dc.Lattice((6, 0), (0, 11), 1.2, rotate_deg=20), 1.0),
                                                                (dc.Particles(w, h, 3, (6, 9), next(seeds), (1.2, 1.6), -20), 1.0)),
            "square 8 px, pure": dc.Lattice((8, 0), (0, 8), 1.4),
        }
        for name, scene in scenes.items():
            for width in (0.5, 0.7, 1.0):
                for speed in (3, 5, 8):
                    for angle in (121, 30):
                        ex, ey = speed * math.cos(math.radians(angle)), speed * math.sin(math.radians(angle))
                        for after in ("kept", "turned", "jumped"):
                            shifts = [(True, 0.0, 0.0)]
                            x = y = 0.0
                            v = (0.9, -0.5)
                            for i in range(1, 12):
                                if i >= 6 and after == "turned":
                                    v = (-0.5, -0.9)
                                if i == 6 and after == "jumped":
                                    x += 0.6 * 8
                                x += v[0]
                                y += v[1]
                                shifts.append((False, x, y))
                            cam = dc.Camera(w, h, noise=0.02, seed=next(seeds))
                            out.append((f"{name}, envelope {width} moving {speed} px, drift {after}",
                                        f"{name} {w}x{h} envelope {width} moving ({ex:.2f}, {ey:.2f}) drift {after}",
                                        scene, cam, shifts, (width, ex, ey)))
    return out


def make(folder):
    os.makedirs(folder, exist_ok=True)
    offset = 0
    with open(os.path.join(folder, "frames.f32"), "wb") as data, open(os.path.join(folder, "manifest.txt"), "w") as manifest, \
            open(os.path.join(folder, "truth.txt"), "w") as truth:
        for k, (klass, name, scene, cam, shifts, (width, ex, ey)) in enumerate(build()):
            w, h = cam.w, cam.h
            ref = scene.seen(w, h, 0, 0)
            norm = (ref.min(), ref.max())
            manifest.write(f"series {k} {w} {h} {len(shifts)} {offset}\n")
            for i, (reset, x, y) in enumerate(shifts):
                f = cam.frame(scene, norm, x, y, seed=300000 + 100 * k + i)
                s = width * w
                gx = np.arange(w)[None, :] - (w - 1) / 2 - ex * i
                gy = np.arange(h)[:, None] - (h - 1) / 2 - ey * i
                f = f * np.exp(-(gx * gx + gy * gy) / (2 * s * s))
                data.write(f.astype("<f4").tobytes())
                offset += w * h * 4
                manifest.write(f"frame {i} {int(reset)} {x:.6f} {y:.6f}\n")
                truth.write(f"{k}\t{i}\t{int(reset)}\t{x:.6f}\t{y:.6f}\t0\t-1.0000\t{klass}\t{name}\n")
    print(f"{k + 1} series, {offset / 1e6:.0f} MB")


def table(folder):
    truth = {}
    with open(os.path.join(folder, "truth.txt")) as f:
        for line in f:
            k, i, reset, x, y, _, _, klass, name = line.rstrip("\n").split("\t")
            truth[(int(k), int(i))] = (int(reset), float(x), float(y), klass, name)
    counts, wrong = {}, []
    with open(os.path.join(folder, "measured.txt")) as f:
        for line in f:
            k, i, fn, status, x, y, q = line.split()
            reset, tx, ty, klass, name = truth[(int(k), int(i))]
            if reset:
                continue
            c = counts.setdefault(klass, [[0, 0, 0], [0, 0, 0]])[int(fn)]
            if int(status) != 0 or float(q) <= 0:
                c[1] += 1
            elif abs(float(x) - tx) <= 1 and abs(float(y) - ty) <= 1:
                c[0] += 1
            else:
                c[2] += 1
                wrong.append(f"{name}, frame {i}, function {fn}: ({x}, {y}) at {q}, true ({tx:.2f}, {ty:.2f})")
    total = [[0, 0, 0], [0, 0, 0]]
    print("| class | cross-correlation | phase correlation |\n|---|---|---|")
    for klass, (a, b) in counts.items():
        print(f"| {klass} | {a[0]} / {a[1]} / {a[2]} | {b[0]} / {b[1]} / {b[2]} |")
        for t, c in zip(total, (a, b)):
            for j in range(3):
                t[j] += c[j]
    print(f"| all | {total[0][0]} / {total[0][1]} / {total[0][2]} | {total[1][0]} / {total[1][1]} / {total[1][2]} |")
    for line in wrong:
        print(line)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "table":
        table(sys.argv[2])
    else:
        print(__doc__)
        sys.exit(2)
