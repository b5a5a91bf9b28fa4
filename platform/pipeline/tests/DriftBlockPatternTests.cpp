// Drift on lattices (rectangular, square, hexagonal) under a camera's fixed gain pattern in square
// blocks as large as the lattice's cell or larger (white noise averaged over b x b pixels, a running
// mean: it matches itself out to b - 1 px, falling in a straight line along each axis), the same in
// every frame, measured frame by frame against the known drift as the drift measure node does (one
// reference, the series as the next frame's evidence).
#include "DriftBlockPatternRows.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {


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
            const auto reference = block_pattern_rows::PrepareShiftReference(first.data(), row.width, row.height, DriftNodeSettings(function));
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
