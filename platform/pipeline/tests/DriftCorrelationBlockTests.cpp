// The correlations of a frame against a reference read from the reference's spectrum laid out in
// blocks of columns (ColumnBlocksOf), with the last correlation's product made in the frame's
// spectrum's place: the plain one is the circular cross-correlation sum_p frame(p) reference(p - s)
// summed here point by point, the phase correlation of a frame that is the reference moved round by
// (sx, sy) is 1 there and 0 elsewhere, in either order and alone; and with the gains of a low-pass
// and a high-pass every value is the same to the bit as read from the spectrum's rows.
#include "NumericTestSupport.h"
#include "../src/ShiftMeasure.h"
#include "../src/ShiftStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace numeric = PipelineStandIn::detail::numeric;

struct Series {
    int width = 0, height = 0;
    std::vector<float> reference, frame;
    numeric::HalfSpectrum referenceSpectrum;
    float Reference(int x, int y) const
    {
        return reference[static_cast<size_t>(((y % height + height) % height) * width + (x % width + width) % width)];
    }
    // The frame's rows transformed (what CorrelationsOf takes; it uses them up).
    numeric::HalfSpectrum FrameRows() const
    {
        numeric::HalfSpectrum rows;
        rows.width = width;
        rows.height = height;
        rows.pixels.resize(static_cast<size_t>(rows.columns()) * height);
        numeric::RowsToHalf(frame.data(), width, height, rows.pixels.data());
        return rows;
    }
};

Series MovedRound(int width, int height, int sx, int sy, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0, 1);
    Series s;
    s.width = width;
    s.height = height;
    s.reference.resize(static_cast<size_t>(width) * height);
    for (float& v : s.reference)
        v = normal(random);
    s.frame.resize(s.reference.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s.frame[static_cast<size_t>(y * width + x)] = s.Reference(x - sx, y - sy);
    s.referenceSpectrum = numeric::ForwardHalf(s.reference.data(), width, height);
    return s;
}

TEST(DriftCorrelationBlocks, TheCorrelationsFromTheReferencesColumnBlocksAreTheCrossAndPhaseCorrelations)
{
    const int sx = 6, sy = -4;
    // (19 and 66 half-spectrum columns: the last block is short.)
    for (const auto& [width, height] : {std::pair{48, 40}, std::pair{37, 29}, std::pair{130, 17}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const Series s = MovedRound(width, height, sx, sy, 23);
        const numeric::WorkVector<numeric::Complex> blocks = numeric::correlation::ColumnBlocksOf(s.referenceSpectrum);
        ASSERT_EQ(blocks.size(), s.referenceSpectrum.pixels.size());
        numeric::CorrelationSettings plain, phase;
        plain.function = 0;
        phase.function = 1;
        for (numeric::CorrelationSettings* c : {&plain, &phase}) {
            c->lowPass = 1;   // no low-pass
            c->highPass = 0;
        }
        for (const bool phaseFirst : {false, true})
            for (const bool both : {true, false}) {
                SCOPED_TRACE(std::string(phaseFirst ? "phase first" : "plain first") + (both ? ", both" : ", one"));
                std::vector<numeric::CorrelationSettings> wanted;
                if (both || !phaseFirst)
                    wanted.push_back(phaseFirst ? phase : plain);
                if (both || phaseFirst)
                    wanted.push_back(phaseFirst && both ? plain : phase);
                numeric::HalfSpectrum rows = s.FrameRows();
                const auto made = numeric::correlation::CorrelationsOf(s.referenceSpectrum, rows, wanted, nullptr, &blocks);
                ASSERT_EQ(made.size(), wanted.size());
                for (size_t k = 0; k < wanted.size(); ++k) {
                    const bool isPhase = wanted[k].function == 1;
                    int wrong = 0;
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x) {
                            double expected = 0, tolerance = 1e-4;
                            if (isPhase) {
                                expected = x == (sx + width) % width && y == (sy + height) % height ? 1.0 : 0.0;
                            } else {
                                for (int py = 0; py < height; ++py)
                                    for (int px = 0; px < width; ++px)
                                        expected += static_cast<double>(s.frame[static_cast<size_t>(py * width + px)]) * s.Reference(px - x, py - y);
                                tolerance = 1e-3 * static_cast<double>(width) * height;
                            }
                            if (!(std::abs(made[k].row(y)[x] - expected) <= tolerance) && wrong++ < 5)
                                ADD_FAILURE() << (isPhase ? "phase" : "plain") << " at (" << x << ", " << y << "): " << made[k].row(y)[x]
                                              << " against " << expected;
                        }
                    EXPECT_EQ(wrong, 0);
                }
            }
        // With a low-pass and a high-pass (and alpha between), from the blocks and from the rows alike.
        numeric::CorrelationSettings gained = plain, partly = plain;
        gained.lowPass = 0.6;
        gained.highPass = 2;
        partly.alpha = 0.5;
        partly.lowPass = 0.8;
        partly.highPass = 1;
        const std::vector<numeric::CorrelationSettings> all{gained, phase, partly};
        numeric::HalfSpectrum fromBlocks = s.FrameRows(), fromRows = s.FrameRows();
        const auto a = numeric::correlation::CorrelationsOf(s.referenceSpectrum, fromBlocks, all, nullptr, &blocks);
        const auto b = numeric::correlation::CorrelationsOf(s.referenceSpectrum, fromRows, all);
        ASSERT_EQ(a.size(), all.size());
        ASSERT_EQ(b.size(), all.size());
        for (size_t k = 0; k < all.size(); ++k)
            EXPECT_TRUE(std::equal(a[k].pixels.begin(), a[k].pixels.end(), b[k].pixels.begin())) << "correlation " << k;
    }
}

} // namespace
