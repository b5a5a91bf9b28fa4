// Drift on lattices (rectangular, square, hexagonal) under a camera's fixed gain pattern in square
// blocks as large as the lattice's cell or larger (white noise averaged over b x b pixels, a running
// mean: it matches itself out to b - 1 px, falling in a straight line along each axis), the same in
// every frame, measured frame by frame against the known drift as the drift measure node does (one
// reference, the series as the next frame's evidence).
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

} // namespace block_pattern_rows

// What a camera's pattern adds to a frame's match with the reference at a look-alike of the specimen
// u away from zero is the pattern's own match with itself at u: for blocks of b px the pyramid
// (1 - |ux| / b) (1 - |uy| / b), out to b - 1 px. For blocks as large as the lattice's cell or larger
// that reaches past the offsets where single matches stand out of noise and into the ring outside
// where the specimen's own peak is fitted: the reach was found 1 to 4 px wide. It must be found
// within a pixel of b - 1 px (the last offset, an eighth of the top, may sink into the noise) and
// never beyond.
TEST(DriftBlockPattern, APatternInBlocksAsLargeAsTheCellIsFoundAsWideAsItReaches)
{
    using block_pattern_rows::Row;
    const double h = std::sqrt(3.0) / 2;
    const std::vector<Row> rows = {
        {"cell 6 x 10 px, 10 % in blocks of 7 px", 6, 0, 0, 10, 1.1, 128, 128, 0.03, 0.5, 0.3, 0.1, 7, 18},
        {"cell 6 x 10 px, 10 % in blocks of 8 px", 6, 0, 0, 10, 1.1, 128, 128, 0.03, 0.5, 0.3, 0.1, 8, 19},
        {"cell 6 x 10 px, 10 % in blocks of 9 px", 6, 0, 0, 10, 1.1, 128, 128, 0.03, 0.5, 0.3, 0.1, 9, 20},
        {"cell 7 x 11 px, 10 % in blocks of 8 px, 160 x 96", 7, 0, 0, 11, 1.2, 160, 96, 0.03, 0.5, 0.3, 0.1, 8, 29},
        {"square 8 px, 10 % in blocks of 8 px", 8, 0, 0, 8, 1.4, 128, 128, 0.03, 0.5, 0.3, 0.1, 8, 39},
        {"hexagonal 8 px, 10 % in blocks of 7 px", 8, 0, 4, 8 * h, 1.4, 128, 128, 0.03, 0.5, 0.3, 0.1, 7, 48},
        {"hexagonal 8 px, 10 % in blocks of 9 px", 8, 0, 4, 8 * h, 1.4, 128, 128, 0.03, 0.5, 0.3, 0.1, 9, 50},
        {"square 5 px, 10 % in blocks of 8 px", 5, 0, 0, 5, 0.9, 128, 128, 0.03, 0.5, 0.3, 0.1, 8, 59},
    };
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const block_pattern_rows::Series series(row);
            const std::vector<float> first = series.Frame(0);
            const auto reference = block_pattern_rows::PrepareShiftReference(first.data(), row.width, row.height, block_pattern_rows::NodeSettings(function));
            const auto& pattern = reference->PatternOf();
            ASSERT_TRUE(pattern.Found());
            EXPECT_GE(pattern.reachX, row.block - 2);
            EXPECT_GE(pattern.reachY, row.block - 2);
            EXPECT_LE(pattern.reachX, row.block - 1);
            EXPECT_LE(pattern.reachY, row.block - 1);
        }
}

// Slow series (0.5 to 1 px a frame) on lattices of 5 to 10 px under 10 % in blocks of 8 px: with the
// reach found too short, a frame whose look-alike 4 to 5 px from zero lay beyond it kept the
// pattern's share there and was decided at it, a lattice vector (5 to 10 px) from its truth at
// qualities of 0.86 to 0.90. Per row and function: no decided frame more than 1 px from its truth
// (near zero the pattern and the lattice are not told apart: undecided), and where the pattern is
// weak (3 % in blocks of 7 and 8 px) the frames still decided.
TEST(DriftBlockPattern, ASlowSeriesUnderAPatternInBlocksAsLargeAsTheCellIsNeverTakenAtALookAlike)
{
    using block_pattern_rows::Row;
    const double h = std::sqrt(3.0) / 2;
    const double c33 = std::cos(33 * kPi / 180), s33 = std::sin(33 * kPi / 180), c36 = std::cos(36 * kPi / 180), s36 = std::sin(36 * kPi / 180);
    const std::vector<Row> rows = {
        // (Frame 7, 7.2 px off.)
        {"hexagonal 8 px turned 36 deg, 192 x 128", 8 * c36, 8 * s36, 8 * (0.5 * c36 - h * s36), 8 * (0.5 * s36 + h * c36), 1.45, 192, 128, 0.023,
         0.52, -0.39, 0.1, 8, 227},
        // (Frame 11, 9.9 px off.)
        {"square 10 px, 192 x 128", 10, 0, 0, 10, 1.8, 192, 128, 0.044, 0.08, 0.48, 0.1, 8, 233},
        // (Frames 10 and 11, 9 px off.)
        {"hexagonal 9 px turned 90 deg, 192 x 128", 0, 9, -9 * h, 4.5, 1.6, 192, 128, 0.061, 0.36, 0.79, 0.1, 8, 242},
        // (Frame 1, 5 px off.)
        {"square 5 px, 96 x 160", 5, 0, 0, 5, 0.9, 96, 160, 0.055, 0.86, 0.03, 0.1, 8, 247},
        // (Frames 5 and 6, 5.5 px off.)
        {"cell 6 x 9 px turned 33 deg, 256 x 256", 6 * c33, 6 * s33, -9 * s33, 9 * c33, 1.0, 256, 256, 0.01, -0.23, -0.92, 0.1, 8, 237},
        // (Decided before and now.)
        {"cell 6 x 10 px, 3 % in blocks of 8 px", 6, 0, 0, 10, 1.1, 128, 128, 0.04, 0.7, -0.5, 0.03, 8, 251, 0, 0.5},
        {"square 8 px, 3 % in blocks of 7 px, 144 x 112", 8, 0, 0, 8, 1.4, 144, 112, 0.03, -0.6, 0.8, 0.03, 7, 252, 0, 0.5},
    };
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const block_pattern_rows::Outcome o = block_pattern_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
