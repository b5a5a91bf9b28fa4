// Drift on rectangular lattices (cells of 5 to 8 by 10 to 13 px, turned) under a camera's fixed gain
// pattern correlated over square blocks of a few pixels (white noise averaged over b x b pixels, a
// running mean: it matches itself out to b - 1 px), the same in every frame, measured frame by frame
// against the known drift as the drift measure node does (one reference, the series as the next
// frame's evidence).
#include "DriftLatticeScenes.h"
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

namespace rect_gain_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;

struct Row {
    const char* name;
    double a, b;       // the cell's sides along x and y before the turn (px)
    double sigma;      // the atoms' width (px)
    double turn;       // deg
    int width, height;
    double noise;      // deviation, in units of the scene's span over the reference
    double vx, vy;     // the drift per frame (px)
    double pattern;    // the gain pattern's deviation
    int block;         // its blocks' side (px)
    unsigned seed;
    double decidedShare = 0;   // of the frames, at least
};

// Gaussian atoms on the cell (a, 0), (0, b) turned by `turn`, as the Fourier series over the
// reciprocal lattice (terms of 0.005 and more): exact at every shift.
struct RectScene {
    using Wave = LatticeWave;
    std::vector<Wave> waves;

    explicit RectScene(const Row& row)
    {
        const double t = row.turn * kPi / 180, c = std::cos(t), s = std::sin(t);
        waves = LatticeWaves(row.a * c, row.a * s, -row.b * s, row.b * c, row.sigma);
    }

    // The frame that sees the scene moved by (sx, sy): frame(p) = scene(p - s).
    std::vector<double> Seen(int width, int height, double sx, double sy) const
    {
        std::vector<double> values(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0);
        AddWaves(values, waves, width, height, sx, sy);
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
    double squares = 0;
    for (const double v : averaged)
        squares += v * v;
    const double scale = row.pattern / std::sqrt(squares / static_cast<double>(averaged.size()));
    std::vector<double> gain(w * h);
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = 1 + scale * averaged[i];
    return gain;
}

struct Series {
    const Row& row;
    RectScene scene;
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
Outcome Measure(const Row& row, int function)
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

} // namespace rect_gain_rows

// What the camera's pattern adds to a frame's match with the reference at a look-alike of the
// specimen u away from zero is the pattern's own match with itself at u, which for blocks of b px
// reaches b - 1 px. Under a lattice of sharp atoms on a background the reference's match with itself
// shows it as a bump about zero that falls off smoothly to the specimen's peak; the single offsets
// stand out of their noise only to 1 px, and the reach was taken from those alone (1 px for blocks of
// 5 px): look-alikes 3.5 to 4.5 px from zero kept the pattern's share, and a slow series was drawn
// to the one nearest zero, a lattice vector from its truth. The reach found must hold the pattern's
// (within a pixel: its last offset, a fifth of its top or less, may sink into the specimen's peak),
// and never go beyond it.
TEST(DriftRectGain, APatternInBlocksUnderARectangularLatticeIsFoundAsWideAsItReaches)
{
    const std::vector<rect_gain_rows::Row> rows = {
        {"cell 6 x 10 px turned 33 deg, 5 % in blocks of 5 px", 6, 10, 1.1, 33, 128, 128, 0.041, 0.66, -0.58, 0.05, 5, 11},
        {"cell 5 x 13 px, 5 % in blocks of 5 px, 256 x 256", 5, 13, 1.0, 0, 256, 256, 0.074, 0.41, -0.34, 0.05, 5, 12},
        {"cell 8 x 12 px, 5 % in blocks of 5 px, 160 x 96", 8, 12, 1.3, 0, 160, 96, 0.031, -0.62, 0.12, 0.05, 5, 13},
        {"cell 7 x 11 px turned 20 deg, 10 % in blocks of 4 px", 7, 11, 1.2, 20, 128, 128, 0.05, 0.5, 0.5, 0.1, 4, 14},
        {"cell 6 x 10 px turned 90 deg, 10 % in blocks of 3 px", 6, 10, 1.1, 90, 128, 128, 0.03, 0.5, 0.5, 0.1, 3, 15},
    };
    for (const rect_gain_rows::Row& row : rows)
        for (const int function : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const rect_gain_rows::Series series(row);
            const std::vector<float> first = series.Frame(0);
            const auto reference = PrepareShiftReference(first.data(), row.width, row.height, DriftNodeSettings(function));
            const auto& pattern = reference->PatternOf();
            ASSERT_TRUE(pattern.Found());
            EXPECT_GE(pattern.reachX, row.block - 2);
            EXPECT_GE(pattern.reachY, row.block - 2);
            EXPECT_LE(pattern.reachX, row.block - 1);
            EXPECT_LE(pattern.reachY, row.block - 1);
        }
}

// Slow series (0.4 to 1.2 px a frame) on rectangular lattices under a 5 % gain pattern in blocks of
// 5 px: the frames near zero match every look-alike alike but for the pattern's share, and with the
// pattern's reach taken as 1 px the look-alike nearest zero, 3.5 to 4.5 px out, kept that share and
// was decided, a lattice vector (7 to 12 px) from its truth at qualities of 0.92 to 0.94, and the
// series followed it. Per row and function: no decided frame more than 1 px from its truth (the
// pattern and the lattice are not told apart there: undecided), and the rows where the pattern is
// weak against the noise still decided.
TEST(DriftRectGain, ASlowSeriesUnderAPatternInBlocksIsNeverDrawnToTheLookAlikeNearestZero)
{
    const std::vector<rect_gain_rows::Row> rows = {
        // (Frames 7 to 11 wrong before.)
        {"cell 8 x 12 px, 160 x 96", 8, 12, 1.3, 0, 160, 96, 0.02, -1.0148, -0.5299, 0.05, 5, 146},
        // (Frames 9 to 11.)
        {"cell 7 x 11 px, 96 x 160", 7, 11, 1.2, 0, 96, 160, 0.0164, -0.7447, 0.4221, 0.05, 5, 132},
        // (Frames 8 to 11.)
        {"cell 8 x 12 px turned 90 deg, 96 x 160", 8, 12, 1.3, 90, 96, 160, 0.0189, -0.4514, 1.0686, 0.05, 5, 158},
        // (Frame 11.)
        {"cell 8 x 12 px turned 33 deg, 256 x 256", 8, 12, 1.3, 33, 256, 256, 0.0152, 0.9473, 0.4033, 0.05, 5, 122},
        // A pattern in blocks as large as the cell (6 px, 10 %): the peak fitted outside took in its
        // tail, high at zero as particles' would be, and the reach stayed where the offsets stand out
        // of noise. (Frame 2, 5.9 px off; frames 8 to 10; frames 7 to 10.)
        {"cell 6 x 10 px, 10 % in blocks of 6 px, 160 x 96", 6, 10, 1.1, 0, 160, 96, 0.0753, 0.5025, -0.003, 0.1, 6, 100},
        {"cell 6 x 10 px turned 90 deg, 10 % in blocks of 6 px, 96 x 160", 6, 10, 1.1, 90, 96, 160, 0.0311, 0.5832, 0.8346, 0.1, 6, 124},
        {"cell 6 x 11 px turned 33 deg, 10 % in blocks of 6 px, 96 x 160", 6, 11, 1.2, 33, 96, 160, 0.0149, -0.0354, -0.7772, 0.1, 6, 127},
        // (Decided before and now.)
        {"cell 6 x 11 px, 256 x 256, noise 0.078", 6, 11, 1.2, 0, 256, 256, 0.0776, -0.4231, 0.6119, 0.05, 5, 157, 1.0},
        {"cell 5 x 8 px turned 33 deg, noise 0.076", 5, 8, 0.9, 33, 128, 128, 0.0759, 0.0571, -0.7015, 0.05, 5, 123, 0.6},
    };
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const rect_gain_rows::Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const rect_gain_rows::Outcome o = rect_gain_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
