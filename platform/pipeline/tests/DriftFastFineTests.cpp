// Lattices of a few pixels drifting fast, past half their spacing a frame: with particles on them
// the particles tell the true shift from the look-alike the other way.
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

namespace fast_fine_rows {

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

} // namespace fast_fine_rows

// Square lattices of 3 and 3.5 px and a hexagonal one of 4 px with one or two particles, drifting
// 0.84 to 0.93 of their spacing a frame (2.7 to 3.3 px): the look-alike a lattice vector the other
// way lies 0.3 to 0.6 px from zero, nearer the first frame's prediction than the true shift, and
// matched it within the margins the look-alikes had, which took the whole pixels' offset between
// them for theirs (on such a lattice a fraction of a pixel off the vector, where the lattice matches
// itself far less): nearness took the look-alike, the first frame about a spacing off at quality
// 0.88-0.91, or left it undecided with every frame after it. Beside them the same specimens
// drifting 0.3 of their spacing a frame, which are followed. Per row and function: no decided
// frame more than 1 px from its truth, at least the row's share decided.
TEST(DriftFastFine, ALatticeWithParticlesDriftingPastHalfItsSpacingIsTakenAtItsParticlesShift)
{
    using fast_fine_rows::Row;
    const std::vector<Row> rows = {
        // (A frame a lattice vector off before.)
        {"square 3 px turned 121 deg, two particles, 160 x 112, 0.9 spacing a frame", 3, false, 121.052, 2, 160, 112, 0.0433114, 2.60816, 0.707437, 0.9, 560},
        {"square 3.5 px turned 29 deg, one particle, 0.93 spacing a frame", 3.5, false, 29.2561, 1, 128, 128, 0.0425263, -2.19079, -2.41058, 0, 997},
        // (The first frame decided, the others undecided before.)
        {"hexagonal 4 px turned 130 deg, one particle, 160 x 112, 0.84 spacing a frame", 4, true, 129.601, 1, 160, 112, 0.0441305, 2.26946, 2.47539, 0.9, 1038},
        // (Followed before and now.)
        {"square 3 px turned 121 deg, two particles, 160 x 112, 0.3 spacing a frame", 3, false, 121.052, 2, 160, 112, 0.0433114, 0.869387, 0.235812, 0.9, 560},
        {"hexagonal 4 px turned 130 deg, one particle, 160 x 112, 0.3 spacing a frame", 4, true, 129.601, 1, 160, 112, 0.0441305, 0.8111, 0.8847, 0.9, 1038},
    };
    std::cout << fast_fine_rows::RunRows(rows);
}

} // namespace PipelineTests
