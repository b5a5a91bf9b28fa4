// A lattice of 4.5 to 5 px with a few broad particles on it and no camera pattern at all: what its
// lattice does not repeat of its match with itself is the particles' broad peak, which no quadric
// out to 11 px follows, and the widest pyramids a pattern in blocks could make (sides of 10 to 12
// px) fit it better than the quadric alone. Taken for a faint pattern in blocks that wide, its
// share was taken out of every frame's matches out to 11 px from zero, and the slow series lost
// its frames to undecided. Generated with the known drift (no pattern: the camera's gain is 1).
#include "DriftBlockPatternRows.h"

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace {

std::vector<block_pattern_rows::Row> BroadParticleRows()
{
    using block_pattern_rows::Row;
    const double h = std::sqrt(3.0) / 2;
    std::vector<Row> rows = {
        {"square 4.5 px, 4 broad particles, 96 x 160", 4.5, 0, 0, 4.5, 1.0, 96, 160, 0.022, 0.02, -0.49, 0, 5, 931, 4, 0.8},
        {"square 5 px, 5 broad particles, 160 x 96", 5, 0, 0, 5, 1.0, 160, 96, 0.03, -0.40, 0.30, 0, 5, 905, 5, 0.8},
        {"hexagonal 4.5 px, 3 broad particles, 128 x 128", 4.5, 0, 2.25, 4.5 * h, 1.0, 128, 128, 0.01, -0.13, -0.55, 0, 5, 960, 3, 0.8},
        {"hexagonal 5 px, 4 broad particles, 96 x 160", 5, 0, 2.5, 5 * h, 1.0, 96, 160, 0.014, 0.35, 0.20, 0, 5, 937, 4, 0.8},
    };
    for (Row& row : rows) {
        row.particleSigma[0] = 4;
        row.particleSigma[1] = 8;
        row.particleHeight[0] = 1.0;
        row.particleHeight[1] = 1.6;
    }
    return rows;
}

} // namespace

// The reference finds no pattern (there is none), and the slow series is followed: no decided frame
// more than 1 px from its truth, at least the row's share decided, both functions.
TEST(DriftFaintPatternSides, ABroadParticlesPeakOnAFineLatticeIsNoPatternInBlocks)
{
    std::ostringstream summary;
    summary << "frames right / undecided / wrong:\n";
    for (const block_pattern_rows::Row& row : BroadParticleRows())
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const block_pattern_rows::Series series(row);
            const std::vector<float> first = series.Frame(0);
            const auto reference = block_pattern_rows::PrepareShiftReference(first.data(), row.width, row.height, DriftNodeSettings(function));
            const auto& pattern = reference->PatternOf();
            EXPECT_FALSE(pattern.Found()) << "a pattern reaching " << pattern.reachX << " x " << pattern.reachY << (pattern.faint ? ", faint" : "");
            const block_pattern_rows::Outcome o = block_pattern_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
