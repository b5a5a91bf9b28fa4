// A lattice with a few particles under a strong gain pattern in blocks larger than the offsets the
// pattern is looked for at singly (4 px from zero): the single offsets stand out of noise within a
// pixel or two of zero, but the particles' broad peak beside the pattern's pyramid made the
// specimen seem to hold detail of its own under it, so the pyramid's sides were not taken and the
// pattern was found 2 px wide where its blocks of 9 px reach 8. A slow series then took a frame
// 5 px from zero at the look-alike a lattice vector nearer it (the pattern's tail beyond 2 px kept
// its share there). Generated with the known drift and the known blocks.
#include "DriftBlockPatternRows.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace PipelineTests {

namespace {

struct ParticledRow {
    block_pattern_rows::Row row;
    bool series;   // the slow series measured too
};

std::vector<ParticledRow> ParticledCellRows()
{
    using block_pattern_rows::Row;
    std::vector<ParticledRow> rows = {
        {{"cell 5 x 10 px, four particles, 15 % in blocks of 9 px, 256 x 256", 5, 0, 0, 10, 0.9, 256, 256, 0.04, 0.5, 0.5, 0.15, 9, 436, 4}, true},
        {{"cell 6 x 9.6 px, five particles, 10 % in blocks of 9 px, 144 x 112", 6, 0, 0, 9.6, 0.9, 144, 112, 0.04, 0.5, 0.5, 0.10, 9, 458, 5}, true},
        {{"square 5 px, three particles, 15 % in blocks of 9 px, 192 x 128", 5, 0, 0, 5, 0.9, 192, 128, 0.04, 0.5, 0.5, 0.15, 9, 411, 3}, false},
        {{"square 7 px, five particles, 15 % in blocks of 7 px, 144 x 112", 7, 0, 0, 7, 0.9, 144, 112, 0.04, 0.5, 0.5, 0.15, 7, 476, 5}, false},
        {{"square 6 px, four particles, 15 % in blocks of 8 px, 192 x 192", 6, 0, 0, 6, 1.1, 192, 192, 0.06, 0.80, 0.35, 0.15, 8, 363, 4}, false},
    };
    // Particles 5 to 9 px wide, 0.5 to 1.2 high (the third row), 1.5 to 3 (the last) or 1 to 2.2.
    for (size_t i = 0; i < rows.size(); ++i) {
        const bool low = i == 2;
        rows[i].row.particleHeight[0] = low ? 0.5 : 1.0;
        rows[i].row.particleHeight[1] = low ? 1.2 : 2.2;
    }
    rows[4].row.particleHeight[0] = 1.5;
    rows[4].row.particleHeight[1] = 3;
    return rows;
}

} // namespace

// The pattern's reach against the truth of its blocks (b - 1 px; the last offset, an eighth of the
// top, may sink into the noise), both functions; and two slow series: no decided frame more than 1 px
// from its truth.
TEST(DriftParticledBlockPattern, AStrongPatternInLargeBlocksUnderParticlesIsFoundAsWideAsItReaches)
{
    std::ostringstream summary;
    summary << "pattern reach; frames right / undecided / wrong:\n";
    for (const ParticledRow& particled : ParticledCellRows())
        for (const int function : {0, 1}) {
            const block_pattern_rows::Row& row = particled.row;
            const std::string name = std::string(row.name) + (function ? ", phase correlation" : ", cross-correlation");
            SCOPED_TRACE(name);
            const block_pattern_rows::Series series(row);
            const std::vector<float> first = series.Frame(0);
            const auto reference = block_pattern_rows::PrepareShiftReference(first.data(), row.width, row.height, DriftNodeSettings(function));
            const auto& pattern = reference->PatternOf();
            ASSERT_TRUE(pattern.Found());
            EXPECT_GE(std::min(pattern.reachX, pattern.reachY), row.block - 2) << pattern.reachX << " x " << pattern.reachY;
            EXPECT_LE(pattern.reachX, row.block - 1);
            EXPECT_LE(pattern.reachY, row.block - 1);
            summary << "  " << name << ": " << pattern.reachX << " x " << pattern.reachY;
            if (particled.series) {
                const block_pattern_rows::Outcome o = block_pattern_rows::Measure(row, function);
                EXPECT_EQ(o.wrong, 0) << o.wrongFrames;
                summary << "; " << o.right << " / " << o.undecided << " / " << o.wrong;
            }
            summary << "\n";
        }
    std::cout << summary.str();
}

} // namespace PipelineTests
