// Drift on lattices near the sampling limit: square and hexagonal lattices of 2.5 to 5 px, turned,
// pure and with a few particles, measured frame by frame against their known drift as the drift
// measure node does (one reference, the series as the next frame's evidence).
#include "NumericTestSupport.h"
#include "DriftLatticeScenes.h"

#include "../src/ShiftMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace fine_lattice_rows {

using PipelineStandIn::detail::numeric::CorrelationSettings;
using PipelineStandIn::detail::numeric::MeasureShift;
using PipelineStandIn::detail::numeric::PrepareShiftReference;
using PipelineStandIn::detail::numeric::ShiftChoice;
using PipelineStandIn::detail::numeric::ShiftEstimate;
using PipelineStandIn::detail::numeric::ShiftTracker;


struct Row {
    const char* name;
    double spacing;
    bool hexagonal;
    double turn;           // deg
    int particles;
    int width, height;
    double noise;          // deviation, in units of the scene's span over the reference
    double vx, vy;         // the drift per frame (px)
    double decidedShare;   // of the frames, at least
    unsigned seed;
    // A camera's fixed gain pattern, the same in every frame: white noise averaged over blocks of
    // patternBlock x patternBlock pixels (a running mean), of this deviation (none: 0).
    double pattern = 0;
    int patternBlock = 2;
};

struct Outcome {
    int right = 0, undecided = 0, wrong = 0;
    std::string wrongFrames;
};

// The row's camera gain: 1 plus its fixed pattern (Row::pattern), the same for every frame.
std::vector<double> GainPattern(const Row& row)
{
    const auto w = static_cast<size_t>(row.width), h = static_cast<size_t>(row.height);
    std::vector<double> gain(w * h, 1.0);
    if (!(row.pattern > 0))
        return gain;
    const std::vector<double> white = Noise(w * h, 1.0, row.seed * 7919 + 3);
    const int b = row.patternBlock;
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
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = 1 + scale * averaged[i];
    return gain;
}

// The row's series of 12 frames (the reference first) with one correlation function, measured as
// the drift measure node measures them.
Outcome Measure(const Row& row, int function)
{
    const FineScene scene(row.spacing, row.hexagonal, row.turn, row.particles, row.width, row.height, row.seed);
    const std::vector<double> reference = scene.Seen(row.width, row.height, 0, 0);
    const auto [low, high] = std::minmax_element(reference.begin(), reference.end());
    const double lowest = *low, span = *high - *low;
    const std::vector<double> gain = GainPattern(row);
    const auto frame = [&](double sx, double sy, unsigned seed) {
        const std::vector<double> seen = scene.Seen(row.width, row.height, sx, sy);
        const std::vector<double> noise = Noise(seen.size(), row.noise, seed);
        std::vector<float> pixels(seen.size());
        for (size_t i = 0; i < seen.size(); ++i)
            pixels[i] = static_cast<float>((1 + (seen[i] - lowest) / span) * gain[i] + noise[i]);
        return pixels;
    };
    CorrelationSettings settings = DriftNodeSettings(function);
    const std::vector<float> first = frame(0, 0, row.seed * 31 + 1);
    const auto measured = PrepareShiftReference(first.data(), row.width, row.height, settings);
    ShiftTracker tracker;
    tracker.Restart();
    Outcome outcome;
    for (int n = 1; n < 12; ++n) {
        const double tx = n * row.vx, ty = n * row.vy;
        const std::vector<float> pixels = frame(tx, ty, row.seed * 31 + 1 + static_cast<unsigned>(n));
        ShiftEstimate estimate = MeasureShift(*measured, pixels.data(), row.width, row.height, settings, nullptr, tracker.Expect());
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

// Every row with both functions: no decided frame more than 1 px from its truth, at least the row's
// share decided. Returns the summary.
std::string RunRows(const std::vector<Row>& rows)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const Row& row : rows)
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const Outcome o = Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    return summary.str();
}

} // namespace fine_lattice_rows

using fine_lattice_rows::Row;

// Square and hexagonal lattices of 2.5 to 4.5 px, turned, pure and with a few particles, on frames
// of 128 and 256 px: under the rule before (the reference's periods the whole-pixel shifts where it
// matches itself best, multiples of its vectors 9 to 20 px long; the course a share of those; a
// climb's error that of a coarse peak's), frames 2.5 to 3.5 px off at qualities of 0.93 to 0.99, or
// pure lattices of 3.5 to 4.5 px all undecided. Per row and function: no decided frame more than
// 1 px from its truth, at least the row's share decided.
TEST(DriftFineLattice, ALatticeOfAFewPixelsIsFollowedOrUndecidedNeverALatticeVectorOff)
{
    const std::vector<Row> rows = {
        // (Decided frames a lattice vector off before.)
        {"square 2.5 px turned 65 deg, pure", 2.5, false, 65.0622, 0, 128, 128, 0.0131617, 0.0093578, 0.761707, 0.5, 5},
        {"square 2.5 px turned 24 deg, four particles, 256 x 256", 2.5, false, 23.8602, 4, 256, 256, 0.0341019, 0.612562, 0.113518, 0.5, 10},
        {"hexagonal 2.5 px turned 1.5 deg, two particles", 2.5, true, 1.53945, 2, 128, 128, 0.0254503, 0.400713, -0.641358, 0.5, 20},
        {"square 3 px turned 48 deg, pure", 3, false, 47.5836, 0, 128, 128, 0.0249881, 0.415238, -0.244497, 0.9, 28},
        {"hexagonal 3 px turned 34 deg, pure", 3, true, 33.5209, 0, 128, 128, 0.0464964, -0.318345, -0.439758, 0.9, 38},
        {"hexagonal 3 px turned 26 deg, two particles, 256 x 256", 3, true, 25.8113, 2, 256, 256, 0.0256313, 0.334627, 0.424956, 0.9, 46},
        {"hexagonal 3 px turned 84 deg, two particles, 256 x 256", 3, true, 84.3093, 2, 256, 256, 0.0178334, -0.585001, -0.60814, 0.9, 47},
        {"square 3.5 px turned 68 deg, five particles, 256 x 256", 3.5, false, 68.2358, 5, 256, 256, 0.0453332, 0.770378, 0.205834, 0.9, 58},
        {"hexagonal 3.5 px turned 67 deg, pure", 3.5, true, 67.3585, 0, 128, 128, 0.0452392, -0.0670098, -0.660772, 0.9, 66},
        {"hexagonal 3.5 px turned 62 deg, three particles", 3.5, true, 61.6037, 3, 128, 128, 0.0367273, 0.525663, 0.240149, 0.9, 70},
        // (Undecided: its look-alikes a vector from the best were never climbed, whose whole pixels
        // match badly, so the best stood clear of the others.)
        {"hexagonal 2.5 px turned 55 deg, two particles, 256 x 256", 2.5, true, 54.8375, 2, 256, 256, 0.0286737, 0.331718, -0.205989, 0, 21},
        // (Decided too few before.)
        {"square 3 px turned 81 deg, six particles", 3, false, 80.6799, 6, 128, 128, 0.0322075, -0.247656, 0.899312, 0.9, 31},
        {"square 4 px turned 24 deg, pure", 4, false, 24.0704, 0, 128, 128, 0.049253, 0.684729, -0.042632, 0.9, 76},
        {"hexagonal 4 px turned 84 deg, pure, 256 x 256", 4, true, 84.469, 0, 256, 256, 0.0239914, 0.594159, 0.486214, 0.9, 87},
        {"hexagonal 4 px turned 56 deg, one particle, 256 x 256", 4, true, 55.6337, 1, 256, 256, 0.0164646, 0.447095, -0.873431, 0.9, 96},
        {"hexagonal 4.5 px turned 83 deg, pure, 256 x 256", 4.5, true, 82.5429, 0, 256, 256, 0.0260706, -0.0977971, 0.359177, 0.9, 112},
    };
    std::cout << fine_lattice_rows::RunRows(rows);
}

// A camera's fixed gain pattern correlated over 2 x 2 px under a lattice of 2.5 px with particles,
// drifting slowly: the pattern's look-alike at zero is found on what the lattice does not repeat a
// multiple of its shortest vectors on (the pixels moved by its fraction), and frames within its
// reach are reported patterned. Before, the pattern was looked for only at whole-pixel periods of
// 5 to 32 px, which such a lattice has none of (or only ones half a pixel off its look-alikes): the
// series was drawn to the pattern's zero, frames 0.9 to 8 px off at qualities of 0.6 to 0.94.
// Per row and function: no decided frame more than 1 px from its truth.
TEST(DriftFineLattice, ACamerasFixedPatternUnderALatticeOfAFewPixelsIsFoundAtItsShortestVectors)
{
    const std::vector<Row> rows = {
        {"hexagonal 2.5 px turned 36 deg, eight particles, a 5 % gain pattern", 2.5, true, 35.965, 8, 128, 128, 0.028095, 0.0645605, -0.33991, 0, 1206, 0.05, 2},
        {"square 2.5 px turned 121 deg, four particles, a 10 % gain pattern", 2.5, false, 121.136, 4, 128, 128, 0.0254631, -0.761193, 0.146014, 0, 1215, 0.1, 2},
    };
    std::cout << fine_lattice_rows::RunRows(rows);
}

} // namespace PipelineTests

