// Drift on a lattice finer than a camera's gain pattern in square blocks (white noise averaged over
// b x b pixels: it matches itself out to b - 1 px) that is strong enough to stand out of the
// reference's match with itself near zero on its own, before the lattice's repeats are taken out:
// there the match falls so steeply from zero on a lattice of 4 px that the pattern seemed to reach
// a pixel, where it reaches b - 1. Measured frame by frame against the known drift as the drift
// measure node does (one reference, the series as the next frame's evidence).
#include "DriftBlockPatternRows.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {


namespace {

// A cell of 4 x 7.1 px turned by 33 deg under 15 % in blocks of 8 px (the slow series of the rows
// below): the lattice's own match with itself falls within a pixel of zero, and what stands above
// it there is the pattern's top, a pixel wide; the pattern matches itself out to 7 px.
std::vector<block_pattern_rows::Row> FineCellRows()
{
    using block_pattern_rows::Row;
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
    for (const block_pattern_rows::Row& row : FineCellRows())
        for (const int function : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation"));
            const block_pattern_rows::Series series(row);
            const std::vector<float> first = series.Frame(0);
            const auto reference = block_pattern_rows::PrepareShiftReference(first.data(), row.width, row.height, DriftNodeSettings(function));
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
    for (const block_pattern_rows::Row& row : FineCellRows())
        for (const int function : {0, 1}) {
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const block_pattern_rows::Outcome o = block_pattern_rows::Measure(row, function);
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
    using block_pattern_rows::Row;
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
            const block_pattern_rows::Outcome o = block_pattern_rows::Measure(row, function);
            EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
            EXPECT_GE(static_cast<double>(o.right) / 11, row.decidedShare) << o.right << " / " << o.undecided << " / " << o.wrong;
            summary << "  " << name << ": " << o.right << " / " << o.undecided << " / " << o.wrong << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
