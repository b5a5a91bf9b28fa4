// Drift on a lattice finer than a camera's gain pattern in square blocks (white noise averaged over
// b x b pixels: it matches itself out to b - 1 px) that is strong enough to stand out of the
// reference's match with itself near zero on its own, before the lattice's repeats are taken out:
// there the match falls so steeply from zero on a lattice of 4 px that the pattern seemed to reach
// a pixel, where it reaches b - 1. Measured frame by frame against the known drift as the drift
// measure node does (one reference, the series as the next frame's evidence).
#include "NumericTestSupport.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace wide_block_rows {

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
};

// Gaussian atoms on the lattice, as the Fourier series over the reciprocal lattice (terms of 0.005
// and more), and Gaussian particles of 5 to 9 px: exact at every shift.
struct Scene {
    struct Wave {
        double gx, gy, amplitude;
    };
    struct Particle {
        double x, y, sigma, height;
    };
    std::vector<Wave> waves;
    std::vector<Particle> particles;

    explicit Scene(const Row& row)
    {
        const double det = row.a1x * row.a2y - row.a1y * row.a2x;
        const double b1x = 2 * kPi * row.a2y / det, b1y = -2 * kPi * row.a2x / det, b2x = -2 * kPi * row.a1y / det, b2y = 2 * kPi * row.a1x / det;
        for (int h = 0; h <= 8; ++h)
            for (int k = -8; k <= 8; ++k) {
                if (h == 0 && k <= 0)
                    continue;
                const double gx = h * b1x + k * b2x, gy = h * b1y + k * b2y;
                const double amplitude = 2 * std::exp(-row.sigma * row.sigma * (gx * gx + gy * gy) / 2);
                if (amplitude >= 0.005)
                    waves.push_back({gx, gy, amplitude});
            }
        const std::vector<double> draw = Noise(static_cast<size_t>(4 * row.particles), 1.0, row.seed * 131 + 7);
        for (int i = 0; i < row.particles; ++i) {
            const auto u = [&](int k) { return 0.5 + 0.5 * std::erf(draw[static_cast<size_t>(4 * i + k)] / std::sqrt(2.0)); };   // uniform 0..1
            particles.push_back({u(0) * row.width, u(1) * row.height, 5 + 4 * u(2), 1.5 + 1.5 * u(3)});
        }
    }

    // The frame that sees the scene moved by (sx, sy): frame(p) = scene(p - s).
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        const auto w = static_cast<size_t>(width), h = static_cast<size_t>(height);
        std::vector<double> values(w * h, 0.0);
        std::vector<std::complex<double>> along(w), down(h);
        for (const Wave& g : waves) {
            for (size_t x = 0; x < w; ++x)
                along[x] = std::polar(1.0, g.gx * (static_cast<double>(x) - sx));
            for (size_t y = 0; y < h; ++y)
                down[y] = std::polar(g.amplitude, g.gy * (static_cast<double>(y) - sy));
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x)
                    values[y * w + x] += (along[x] * down[y]).real();
        }
        for (const Particle& p : particles)
            for (size_t y = 0; y < h; ++y)
                for (size_t x = 0; x < w; ++x) {
                    const double dx = static_cast<double>(x) - sx - p.x, dy = static_cast<double>(y) - sy - p.y;
                    values[y * w + x] += p.height * std::exp(-(dx * dx + dy * dy) / (2 * p.sigma * p.sigma));
                }
        return values;
    }
};

// The camera's gain: 1 plus white noise averaged over block x block pixels, scaled to the row's deviation.
std::vector<double> GainPattern(const Row& row)
{
    const auto w = static_cast<size_t>(row.width), h = static_cast<size_t>(row.height);
    const std::vector<double> white = Noise(w * h, 1.0, row.seed * 7919 + 3);
    const int b = row.block;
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
    const double scale = row.pattern / std::sqrt(squares / static_cast<double>(averaged.size()));
    std::vector<double> gain(w * h);
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = 1 + scale * (averaged[i] - mean);
    return gain;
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

CorrelationSettings NodeSettings(int function)
{
    CorrelationSettings settings;   // as the drift measure node sets them
    settings.function = function;
    settings.alpha = 0;
    settings.tapering = 0.7;
    settings.lowPass = static_cast<double>(0.6f);
    settings.highPass = 1;
    settings.searchRadius = -1;
    return settings;
}

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string wrongFrames;
};

// The row's series of 12 frames (the reference first) with one correlation function.
Outcome Measure(const Row& row, int function)
{
    const Series series(row);
    const CorrelationSettings settings = NodeSettings(function);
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

} // namespace wide_block_rows

namespace {

// A cell of 4 x 7.1 px turned by 33 deg under 15 % in blocks of 8 px (the slow series of the rows
// below): the lattice's own match with itself falls within a pixel of zero, and what stands above
// it there is the pattern's top, a pixel wide; the pattern matches itself out to 7 px.
std::vector<wide_block_rows::Row> FineCellRows()
{
    using wide_block_rows::Row;
    const double c = std::cos(33 * kPi / 180), s = std::sin(33 * kPi / 180);
    const double a = 4, b = 7.1;
    return {
        {"cell 4 x 7.1 px turned 33 deg, 15 % in blocks of 8 px, 192 x 128", a * c, a * s, -b * s, b * c, 0.75, 192, 128, 0.075, 0.40, -0.072, 0.15, 8, 311},
        {"cell 4 x 7.1 px turned 33 deg, 15 % in blocks of 8 px, 128 x 128", a * c, a * s, -b * s, b * c, 0.75, 128, 128, 0.05, 0.40, -0.072, 0.15, 8, 312},
        {"cell 4 x 7.1 px turned 33 deg, 12 % in blocks of 7 px, 160 x 96", a * c, a * s, -b * s, b * c, 0.75, 160, 96, 0.06, 0.36, 0.2, 0.12, 7, 313},
    };
}

} // namespace

// The pattern's reach, against the truth of its blocks (b - 1 px; the last offset, an eighth of the
// top, may sink into the noise).
TEST(DriftWideBlockPattern, AStrongPatternInBlocksOverAFineCellIsFoundAsWideAsItReaches)
{
    for (const wide_block_rows::Row& row : FineCellRows())
        for (const int function : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const wide_block_rows::Series series(row);
            const std::vector<float> first = series.Frame(0);
            const auto reference = wide_block_rows::PrepareShiftReference(first.data(), row.width, row.height, wide_block_rows::NodeSettings(function));
            const auto& pattern = reference->PatternOf();
            ASSERT_TRUE(pattern.Found());
            EXPECT_GE(std::max(pattern.reachX, pattern.reachY), row.block - 2) << pattern.reachX << " x " << pattern.reachY;
            EXPECT_LE(pattern.reachX, row.block - 1);
            EXPECT_LE(pattern.reachY, row.block - 1);
        }
}

// The slow series: with the reach a pixel, frames 3 to 4 px out took the look-alike a lattice vector
// nearer the pattern's zero (3.5 px off at qualities of 0.75 to 0.8). No decided frame more than 1 px
// from its truth.
TEST(DriftWideBlockPattern, ASlowSeriesOverAFineCellUnderAStrongPatternIsNeverTakenAtALookAlike)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const wide_block_rows::Row& row : FineCellRows())
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const wide_block_rows::Outcome o = wide_block_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    std::cout << summary.str();
}

// A weak pattern (3 to 5 %) in blocks of 5 to 9 px under a lattice of 3 to 5 px: no single match near
// zero stands out of noise by it (a pattern of 5 % in blocks of 7 px adds 0.05 at a pixel from zero,
// where noise allows 0.06), yet over the offsets out to 11 px the pyramid it matches itself with
// leaves a fifth to a half of a quadric's misfit. Not found, its pull to zero kept the frames of a pure
// lattice ambiguous between look-alikes (2 to 3 of 11 decided), and on a lattice with particles took
// frames 5 px from zero at the look-alike nearer it. Per row and function: no decided frame more than
// 1 px from its truth, and at least the share given decided.
TEST(DriftWideBlockPattern, AWeakPatternInBlocksOverAFineLatticeIsTakenOutOfTheMatches)
{
    using wide_block_rows::Row;
    const double h = std::sqrt(3.0) / 2;
    const double c20 = std::cos(20 * kPi / 180), s20 = std::sin(20 * kPi / 180);
    const std::vector<Row> rows = {
        {"square 3 px, 5 % in blocks of 7 px, 192 x 128", 3, 0, 0, 3, 0.6, 192, 128, 0.064, -0.123, 0.785, 0.05, 7, 321, 0, 0.6},
        {"hexagonal 4 px, 5 % in blocks of 7 px, 160 x 96", 4, 0, 2, 4 * h, 0.73, 160, 96, 0.054, 0.199, 0.818, 0.05, 7, 323, 0, 0.6},
        {"square 4 px turned 20 deg, 5 % in blocks of 9 px, 128 x 128", 4 * c20, 4 * s20, -4 * s20, 4 * c20, 0.73, 128, 128, 0.042, -1.0, 0.645, 0.05, 9, 324, 0, 0.6},
        {"hexagonal 5 px, four particles, 3 % in blocks of 7 px, 192 x 192", 5, 0, 2.5, 5 * h, 0.91, 192, 192, 0.055, 0.33, 0.486, 0.03, 7, 330, 4, 0.9},
    };
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const wide_block_rows::Outcome o = wide_block_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
