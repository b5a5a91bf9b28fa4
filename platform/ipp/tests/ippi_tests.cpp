// The image primitives of the IPP stand-in against plain loops, and their argument checks.

#include "ippi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ippi_tests {

// A 5 x 3 region inside rows of 7 floats: the padding holds values the primitives must not read.
struct PaddedImage {
    // The stride counts floats, not bytes. Each row therefore ends in two columns that belong to
    // the buffer but not to the region.
    static constexpr int width = 5, height = 3, stride = 7;
    std::vector<Ipp32f> data = std::vector<Ipp32f>(stride * height, 1000.0f);
    // Writes just the five region columns of each row, so indices 5, 6, 12, 13, 19 and 20 keep
    // 1000. That is far above the region's values, so a primitive that read the padding would give
    // itself away in the maximum.
    PaddedImage()
    {
        const float values[height][width] = {{3, -2, 7, 0.5f, 4}, {9, 1, -6, 2, 2}, {0, 8, 5, 5, -1}};
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                data[r * stride + c] = values[r][c];
    }
    // The primitives take row steps in bytes: 7 floats of 4 bytes make 28.
    int Step() const { return stride * int(sizeof(Ipp32f)); }
};

TEST(IppiMinMax, MatchesAPlainLoopAndSkipsTheRowPadding)
{
    PaddedImage image;
    Ipp32f low = 0, high = 0;
    ASSERT_EQ(ippiMinMax_32f_C1R(image.data.data(), image.Step(), {5, 3}, &low, &high), ippStsNoErr);
    // Starting from a pixel instead of zero keeps zero from posing as an extreme of a region that
    // doesn't contain it.
    float loopLow = image.data[0], loopHigh = image.data[0];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            loopLow = std::min(loopLow, image.data[r * 7 + c]);
            loopHigh = std::max(loopHigh, image.data[r * 7 + c]);
        }
    EXPECT_EQ(low, loopLow);
    EXPECT_EQ(high, loopHigh);
    // Pins the maximum without the loop: 9 stands at row 1, column 0, while a padding read would
    // give 1000.
    EXPECT_EQ(high, 9.0f);
}

TEST(IppiThreshold, MatchesAPlainLoopWithSeparateRowSteps)
{
    PaddedImage image;
    // The thresholding below can't produce -99 from this data, so an untouched float can be told
    // from a written one.
    std::vector<Ipp32f> out(4 * 8, -99.0f);   // rows of 8 floats
    // Source rows lie 28 bytes apart and destination rows 32, so mixing up the two steps would
    // shift the later rows. The region is four columns wide, one less than the image has.
    ASSERT_EQ(ippiThreshold_LTValGTVal_32f_C1R(image.data.data(), image.Step(), out.data(), 8 * 4, {4, 3}, 2.0f, 0.0f,
                                               5.0f, 50.0f),
              ippStsNoErr);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) {
            // Columns past the region stay as they were.
            const float v = c < 4 ? image.data[r * 7 + c] : 0.0f;
            // Both comparisons are strict, so values equal to a bound pass unchanged: row 2 holds
            // 0, 8, 5, 5 and becomes 0, 50, 5, 5.
            const float expected = c >= 4 ? -99.0f : (v < 2.0f ? 0.0f : (v > 5.0f ? 50.0f : v));
            EXPECT_EQ(out[r * 8 + c], expected) << r << "," << c;
        }
}

TEST(IppiArguments, NullSizeAndStepGiveTheirStatusAndNamedTexts)
{
    PaddedImage image;
    std::vector<Ipp32f> out(64);
    Ipp32f low = 0, high = 0;
    struct Row {
        const Ipp32f* source;
        int step;
        IppiSize size;
        IppStatus expected;
    };
    // Each row breaks one argument. In the last, a step of 16 bytes holds four floats where a
    // width of five needs 20.
    const Row rows[] = {
        {nullptr, image.Step(), {5, 3}, ippStsNullPtrErr},
        {image.data.data(), image.Step(), {0, 3}, ippStsSizeErr},
        {image.data.data(), image.Step(), {5, -1}, ippStsSizeErr},
        {image.data.data(), 4 * 4, {5, 3}, ippStsStepErr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ippiMinMax_32f_C1R(row.source, row.step, row.size, &low, &high), row.expected);
        // The destination, its step and the thresholds are valid here, which leaves the row's own
        // bad argument to decide the status.
        EXPECT_EQ(ippiThreshold_LTValGTVal_32f_C1R(row.source, row.step, out.data(), 64, row.size, 0, 0, 1, 1),
                  row.expected);
    }
    EXPECT_EQ(ippiMinMax_32f_C1R(image.data.data(), image.Step(), {5, 3}, nullptr, &high), ippStsNullPtrErr);
    EXPECT_EQ(ippiThreshold_LTValGTVal_32f_C1R(image.data.data(), image.Step(), nullptr, 64, {5, 3}, 0, 0, 1, 1),
              ippStsNullPtrErr);
    // The lower threshold 2 lies above the upper threshold 1.
    EXPECT_EQ(ippiThreshold_LTValGTVal_32f_C1R(image.data.data(), image.Step(), out.data(), 64, {5, 3}, 2, 0, 1, 1),
              ippStsThresholdErr);
    for (IppStatus status : {ippStsNullPtrErr, ippStsSizeErr, ippStsStepErr, ippStsThresholdErr})
        EXPECT_NE(std::string(ippGetStatusString(status)).find("ippSts"), std::string::npos);
}

// The 8-bit form compares unsigned (200 is above 100) and checks its step in bytes, not floats.
TEST(IppiThreshold8u, ComparesUnsignedAndChecksItsArguments)
{
    const Ipp8u source[2][4] = {{0, 50, 100, 200}, {255, 1, 99, 101}};
    Ipp8u out[2][6] = {};
    ASSERT_EQ(ippiThreshold_LTValGTVal_8u_C1R(&source[0][0], 4, &out[0][0], 6, {4, 2}, 50, 7, 100, 9), ippStsNoErr);
    // Read as signed bytes, 200 and 255 would be negative and become 7; unsigned, both exceed 100
    // and become 9. 50 and 100 equal the bounds and stay.
    const Ipp8u expected[2][4] = {{7, 50, 100, 9}, {9, 7, 99, 9}};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(out[r][c], expected[r][c]) << r << "," << c;
        EXPECT_EQ(out[r][4], 0);
    }
    EXPECT_EQ(ippiThreshold_LTValGTVal_8u_C1R(nullptr, 4, &out[0][0], 6, {4, 2}, 0, 0, 1, 1), ippStsNullPtrErr);
    EXPECT_EQ(ippiThreshold_LTValGTVal_8u_C1R(&source[0][0], 4, &out[0][0], 6, {0, 2}, 0, 0, 1, 1), ippStsSizeErr);
    // Four 8-bit pixels need a step of 4 bytes, which the calls above use, so 3 is one byte short.
    EXPECT_EQ(ippiThreshold_LTValGTVal_8u_C1R(&source[0][0], 3, &out[0][0], 6, {4, 2}, 0, 0, 1, 1), ippStsStepErr);
    EXPECT_EQ(ippiThreshold_LTValGTVal_8u_C1R(&source[0][0], 4, &out[0][0], 6, {4, 2}, 2, 0, 1, 1), ippStsThresholdErr);
}

} // namespace ippi_tests
