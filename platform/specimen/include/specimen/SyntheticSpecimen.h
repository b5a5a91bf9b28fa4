#pragma once
// A synthetic specimen for simulated acquisitions: a weak phase object made of Gaussian "atoms" on
// a slightly distorted lattice plus a few larger particles, seen through a drifting stage.
// Deterministic for a given seed; everything is in pixels of the simulated scan.

#include <cstdint>
#include <vector>

namespace Qyr::SimSpecimen {

struct SpecimenSample {
    double intensity = 0;   // dark-field-like signal, 0 .. about 1
    double phase = 0;       // radians
    double gradientX = 0;   // d phase / dx, radians per pixel
    double gradientY = 0;
};

class SyntheticSpecimen {
public:
    explicit SyntheticSpecimen(uint32_t seed = 1, double latticeSpacing = 9.0);

    // The specimen at a point (pixels), before drift.
    SpecimenSample At(double x, double y) const;
    // The specimen seen at scan position (x, y) of frame `frame` with the stage drifting by
    // (driftX, driftY) pixels per frame: At(x + frame × driftX, y + frame × driftY).
    SpecimenSample Seen(double x, double y, int frame, double driftX, double driftY) const;

    // The signal of segment `segment` (0..3: A at 0°, B at 90°, C at 180°, D at 270°) of a
    // four-segment detector: intensity × (1 + contrast × the gradient along the segment's
    // direction); A - C is proportional to the x gradient, B - D to the y gradient.
    static double Segment(const SpecimenSample& sample, int segment, double contrast = 0.5);

private:
    struct Blob {
        double x, y, sigma, weight;
    };
    std::vector<Blob> m_blobs;
    double m_spacing;
};

// Gaussian noise of a fixed seed, for injectable detector noise.
class SpecimenNoise {
public:
    explicit SpecimenNoise(uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    double Gaussian(double sigma);

private:
    uint64_t next();
    uint64_t m_state;
};

} // namespace Qyr::SimSpecimen
