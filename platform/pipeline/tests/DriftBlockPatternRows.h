// Series of lattices under a camera's fixed gain pattern in square blocks, generated with their
// known drift and measured frame by frame as the drift measure node measures them.
#pragma once

#include "DriftLatticeScenes.h"
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

// A camera's fixed gain pattern: 1 plus white noise (from `seed`) averaged over block x block pixels
// (a running mean, wrapping at the frame's edges: it matches itself out to block - 1 px), scaled to
// the deviation.
inline std::vector<double> BlockGain(int width, int height, double deviation, int block, unsigned seed)
{
    const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const std::vector<double> white = Noise(w * h, 1.0, seed * 7919 + 3);
    const int b = block;
    std::vector<double> averaged(w * h, 0.0);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
            double sum = 0;
            for (int dy = 0; dy < b; ++dy)
                for (int dx = 0; dx < b; ++dx)
                    sum += white[((y + static_cast<size_t>(dy)) % h) * w + (x + static_cast<size_t>(dx)) % w];
            averaged[y * w + x] = sum / (b * b);
        }
    double sum = 0;
    for (const double v : averaged)
        sum += v;
    const double mean = sum / static_cast<double>(averaged.size());
    double squares = 0;
    for (const double v : averaged)
        squares += (v - mean) * (v - mean);
    const double scale = deviation / std::sqrt(squares / static_cast<double>(averaged.size()));
    std::vector<double> gain(w * h);
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = 1 + scale * (averaged[i] - mean);
    return gain;
}

namespace block_pattern_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

struct Row {
    const char* name;
    double a1x, a1y, a2x, a2y;   // the lattice's vectors (px)
    double sigma;                // the atoms' width (px)
    int width, height;
    double noise;                // deviation, in units of the scene's span over the reference
    double vx, vy;               // the drift per frame (px)
    double pattern;              // the gain pattern's deviation
    int block;                   // its blocks' side (px)
    unsigned seed;
    int particles = 0;           // broad particles on the lattice
    double decidedShare = 0;     // of the frames, at least
    double particleSigma[2] = {5, 9};     // the particles' widths (px), drawn between
    double particleHeight[2] = {1.5, 3};  // and their heights
};

// Gaussian atoms on the lattice, as the Fourier series over the reciprocal lattice (terms of 0.005
// and more), and Gaussian particles (of 5 to 9 px unless the row says): exact at every shift.
struct Scene {
    using Wave = LatticeWave;
    using Particle = SceneParticle;
    std::vector<Wave> waves;
    std::vector<Particle> particles;

    explicit Scene(const Row& row) : waves(LatticeWaves(row.a1x, row.a1y, row.a2x, row.a2y, row.sigma))
    {
        const std::vector<double> draw = Noise(static_cast<size_t>(4 * row.particles), 1.0, row.seed * 131 + 7);
        for (int i = 0; i < row.particles; ++i) {
            const auto u = [&](int k) { return 0.5 + 0.5 * std::erf(draw[static_cast<size_t>(4 * i + k)] / std::sqrt(2.0)); };   // uniform 0..1
            particles.push_back({u(0) * row.width, u(1) * row.height, row.particleSigma[0] + (row.particleSigma[1] - row.particleSigma[0]) * u(2),
                                 row.particleHeight[0] + (row.particleHeight[1] - row.particleHeight[0]) * u(3)});
        }
    }

    // The frame that sees the scene moved by (sx, sy): frame(p) = scene(p - s).
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        AddWaves(values, waves, width, height, sx, sy);
        AddParticles(values, particles, width, height, sx, sy);
        return values;
    }
};

// The camera's gain: 1 plus white noise averaged over block x block pixels, scaled to the row's deviation.
inline std::vector<double> GainPattern(const Row& row)
{
    return BlockGain(row.width, row.height, row.pattern, row.block, row.seed);
}

struct Series {
    const Row& row;
    Scene scene;
    std::vector<double> gain;
    double lowest = 0, span = 1;

    explicit Series(const Row& r) : row(r), scene(r), gain(GainPattern(r))
    {
        const std::vector<double> reference = scene.Seen(row.width, row.height, 0, 0);
        const auto [low, high] = std::minmax_element(reference.begin(), reference.end());
        lowest = *low;
        span = *high - *low;
    }

    std::vector<float> Frame(int n) const
    {
        const std::vector<double> seen = scene.Seen(row.width, row.height, n * row.vx, n * row.vy);
        const std::vector<double> noise = Noise(seen.size(), row.noise, row.seed * 31 + 1 + static_cast<unsigned>(n));
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i)
            pixels[i] = static_cast<float>((1 + (seen[i] - lowest) / span + noise[i]) * gain[i]);
        return pixels;
    }
};

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string wrongFrames;
};

// The row's series of 12 frames (the reference first) with one correlation function.
inline Outcome Measure(const Row& row, int function)
{
    const Series series(row);
    const CorrelationSettings settings = DriftNodeSettings(function);
    const std::vector<float> first = series.Frame(0);
    const auto reference = PrepareShiftReference(first.data(), row.width, row.height, settings);
    ShiftTracker tracker;
    tracker.Restart();
    Outcome outcome;
    for (int n = 1; n < 12; ++n) {
        const double tx = n * row.vx, ty = n * row.vy;
        const std::vector<float> pixels = series.Frame(n);
        ShiftEstimate estimate = MeasureShift(*reference, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
        tracker.Record(estimate);
        const bool decided = estimate.found && (estimate.choice == ShiftChoice::Specimen || estimate.choice == ShiftChoice::Nearest) && estimate.quality > 0;
        const bool near = std::abs(estimate.x - tx) <= 1 && std::abs(estimate.y - ty) <= 1;
        ++(!decided ? outcome.undecided : near ? outcome.right : outcome.wrong);
        if (decided && !near) {
            std::ostringstream text;
            text << " frame " << n << ": (" << estimate.x << ", " << estimate.y << ") quality " << estimate.quality << ", true (" << tx << ", " << ty << ");";
            outcome.wrongFrames += text.str();
        }
    }
    return outcome;
}

} // namespace block_pattern_rows

} // namespace PipelineTests
