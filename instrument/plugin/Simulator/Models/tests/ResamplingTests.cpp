// The 16-bit image operations: copies through both paths, binning, rotation, the affine warp
// against OpenCV, and pixel counting.
#include "Simulator/Models/SimulatorImage.h"
#include "Simulator/Models/SimulatorMath.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace ResamplingTests {

using namespace Qyr::Tem::Kelvo::Simulator;

// Checks the 16-bit image operations against expectations the tests work out independently: plain
// memcpy loops, values calculated by hand, a formula evaluated pixel by pixel, and OpenCV. Most
// sources come from Counting, which stores width * y + x, so the value of a pixel tells where it
// came from; beyond 65535 the values wrap, as in a 500 x 500 image. The stride tests build on each
// other: CopyImageRows is compared with memcpy first and then serves as the reference for
// ProcessImageTiles. Steps, strides and offsets are in bytes, 2 for each packed pixel, and a
// negative step needs a start offset at the far end.
SimulatorImage Counting(std::int32_t width, std::int32_t height)
{
    SimulatorImage image(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.View().at(x, y) = static_cast<std::uint16_t>(width * y + x);
    return image;
}

std::vector<std::uint16_t> Rows(const SimulatorImage& image) { return image.Pixels(); }

// All eight sign combinations run with the same 5 x 3 source, and SCOPED_TRACE names the failing
// one. Only the target's element step changes sign; its row step stays positive.
TEST(CopyImageRows, EqualsAPlainStridedCopyForEverySignOfTheSteps)
{
    constexpr int width = 5, height = 3;
    std::vector<std::uint16_t> source(width * height);
    std::iota(source.begin(), source.end(), 100);
    for (const int elementSign : {1, -1})
        for (const int rowSign : {1, -1})
            for (const int targetSign : {1, -1}) {
                SCOPED_TRACE(testing::Message() << elementSign << " " << rowSign << " " << targetSign);
                const std::ptrdiff_t sElem = 2 * elementSign, sRow = 2 * width * rowSign;
                // A negative step has to start at the last element it will visit, or the walk
                // leaves the buffer. With 5 x 3 pixels, reversed elements start at byte 8,
                // reversed rows at 20, and both together at 28, the last pixel of the 30 bytes.
                const std::ptrdiff_t sOff = (elementSign < 0 ? 2 * (width - 1) : 0) + (rowSign < 0 ? 2 * width * (height - 1) : 0);
                const std::ptrdiff_t dElem = 2 * targetSign, dRow = 2 * width;
                // The target follows the same rule within a row: for a negative step it starts at
                // byte 8 and fills columns 4 down to 0, then moves 10 bytes on to the next row.
                const std::ptrdiff_t dOff = targetSign < 0 ? 2 * (width - 1) : 0;
                std::vector<std::uint16_t> copied(width * height), expected(width * height);
                auto* to = reinterpret_cast<unsigned char*>(copied.data());
                const auto* from = reinterpret_cast<const unsigned char*>(source.data());
                CopyImageRows(width, height, to + dOff, dElem, dRow, from + sOff, sElem, sRow);
                auto* plain = reinterpret_cast<unsigned char*>(expected.data());
                // The reference addresses each pixel from scratch as offset + i * row + j *
                // element, so it shares no running pointer with the function under test. A wrong
                // step at the end of a row therefore shows up as a difference.
                for (int i = 0; i < height; ++i)
                    for (int j = 0; j < width; ++j)
                        std::memcpy(plain + dOff + i * dRow + j * dElem, from + sOff + i * sRow + j * sElem, 2);
                EXPECT_EQ(copied, expected);
            }
}

TEST(ProcessImageTiles, EqualsAPlainStridedCopyForEverySignOfTheSteps)
{
    struct Size {
        std::size_t columns, rows;
    };
    // Sizes are far apart on purpose of the comparison: 35 pixels and 180000 pixels. In the larger
    // one the 16-bit counter wraps past 65535 to 0, so values repeat, but only at a distance of
    // 65536 elements.
    for (const Size size : {Size{7, 5}, Size{600, 300}}) {
        const std::size_t count = size.columns * size.rows;
        std::vector<std::uint16_t> source(count);
        std::iota(source.begin(), source.end(), 1);
        for (const int elementSign : {1, -1})
            for (const int rowSign : {1, -1}) {
                SCOPED_TRACE(testing::Message() << size.columns << "x" << size.rows << " " << elementSign << " " << rowSign);
                // A source laid out column by column, walked with the chosen signs.
                const std::ptrdiff_t sElem = 2 * static_cast<std::ptrdiff_t>(size.rows) * elementSign, sRow = 2 * rowSign;
                // The source is column-major, so stepping to the next column skips a whole column
                // of rows. For 7 x 5, reversed columns start at byte 2 * 5 * 6 = 60, reversed rows
                // at 2 * 4 = 8, and both at 68, the last pixel of the 70 bytes.
                const std::ptrdiff_t sOff = (elementSign < 0 ? 2 * static_cast<std::ptrdiff_t>(size.rows * (size.columns - 1)) : 0) +
                                            (rowSign < 0 ? 2 * static_cast<std::ptrdiff_t>(size.rows - 1) : 0);
                const std::ptrdiff_t dElem = 2, dRow = 2 * static_cast<std::ptrdiff_t>(size.columns);
                std::vector<std::uint16_t> tiled(count), expected(count);
                // ProcessImageTiles takes the buffer starts and separate byte offsets, 0 for the
                // target and sOff for the source. CopyImageRows below has no offset parameters, so
                // its source pointer is advanced by sOff before the call. Passing the offset both
                // ways would apply it twice.
                ProcessImageTiles(size.columns, size.rows, tiled.data(), dElem, dRow, 0, source.data(), sElem, sRow, sOff);
                CopyImageRows(size.columns, size.rows, expected.data(), dElem, dRow,
                              reinterpret_cast<const unsigned char*>(source.data()) + sOff, sElem, sRow);
                EXPECT_EQ(tiled, expected);
            }
    }
    // A quarter turn takes (1, 0) to (0, 1), which fixes the direction of positive angles. The
    // cosine of the rounded angle is not exactly 0 in double, hence the small tolerance.
    const auto rotated = Rotate({2, {1.0, 0.0}}, std::acos(-1.0) / 2);
    EXPECT_NEAR(rotated.storage[0], 0.0, 1e-12);
    EXPECT_NEAR(rotated.storage[1], 1.0, 1e-12);
}

TEST(CopyImage, RefusesOtherSizesWidthFirst)
{
    // The second target differs from the source in both width and height and must still report the
    // width, which pins the order of the two checks. The texts are compared character by
    // character, spacing included.
    SimulatorImage source(100, 50), taller(100, 51), narrower(99, 51);
    try {
        CopyImage(source.View(), taller.View());
        // Reached only if the copy did not throw; FAIL records the failure and leaves the test.
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "target height and source height notidentical");
    }
    try {
        CopyImage(source.View(), narrower.View());
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "target width and source width not identical");
    }
}

// Flipped and column-major views through the row copy (small) and the tiled copy (large).
TEST(CopyImage, FlippedAndTransposedViewsEqualAPixelByPixelCopy)
{
    // The image has to be square: the column-major layout swaps the strides but not width and
    // height, which stays within the buffer only when both sides are equal.
    for (const std::int32_t side : {37, 500}) {
        const SimulatorImage source = Counting(side, side);
        struct Layout {
            const char* name;
            bool flipX, flipY, transpose;
        };
        for (const Layout layout : {Layout{"plain", false, false, false}, Layout{"flip x", true, false, false},
                                    Layout{"flip y", false, true, false}, Layout{"both", true, true, false},
                                    Layout{"column major", false, false, true}, Layout{"column major flipped", true, true, true}}) {
            SCOPED_TRACE(testing::Message() << side << " " << layout.name);
            // The view is a local description of the source's memory. Changing its strides and
            // start reorders how the pixels are visited without moving any of them.
            ImageView view = source.View();
            if (layout.transpose)
                std::swap(view.stride_x, view.stride_y);
            if (layout.flipX) {
                // The start must move before the stride is negated, because at() still uses the
                // old stride to find the last column. The y flip then works from the view already
                // flipped in x, so with both flips the start ends up at the opposite corner.
                view.data = &view.at(view.width - 1, 0);
                view.stride_x = -view.stride_x;
            }
            if (layout.flipY) {
                view.data = &view.at(0, view.height - 1);
                view.stride_y = -view.stride_y;
            }
            SimulatorImage copied(side, side), expected(side, side);
            CopyImage(view, copied.View());
            for (std::int32_t y = 0; y < side; ++y)
                for (std::int32_t x = 0; x < side; ++x)
                    expected.View().at(x, y) = view.at(x, y);
            EXPECT_EQ(copied.Pixels(), expected.Pixels());
        }
    }
}

TEST(BinImage, AveragesBlocksAndIgnoresRemainderAndBlocksBeyondTheTarget)
{
    const SimulatorImage source = Counting(5, 5);
    SimulatorImage binned(2, 2);
    // With 5 x 5 pixels and blocks of 2, only two whole blocks fit each way. The fifth row and
    // column belong to no block and must not enter an average.
    BinImage(source.View(), 2, binned.View());
    // (0 + 1 + 5 + 6) / 4 = 3, (2 + 3 + 7 + 8) / 4 = 5, (10 + 11 + 15 + 16) / 4 = 13, 15.
    EXPECT_EQ(binned.Pixels(), (std::vector<std::uint16_t>{3, 5, 13, 15}));
    // A sample larger than twice the image: the blocks outside it are ignored, nothing written past it.
    std::vector<std::uint16_t> guarded(3, 0xBEEF);
    // The view covers just the first of the three values; the other two are markers. The source
    // yields 2 x 2 blocks, so only the first average, 3, has a place to go.
    ImageView small{1, 1, guarded.data(), 2, 2};
    BinImage(source.View(), 2, small);
    EXPECT_EQ(guarded, (std::vector<std::uint16_t>{3, 0xBEEF, 0xBEEF}));
}

TEST(RotateImage, ZeroIsACopyAndQuarterTurnsAreExact)
{
    const SimulatorImage square = Counting(4, 4);
    // The last argument, 999, fills target pixels that have no source. Neither an angle of 0 nor a
    // quarter turn of a square leaves such pixels, so it must not appear in these two results.
    EXPECT_EQ(RotateImage(square, 0.0, 999).Pixels(), square.Pixels());
    const double quarter = std::acos(-1.0) / 2;
    // Target (x, y) holds source (3 - y, x): the first row, 3 7 11 15, is the source's last column
    // read from top to bottom.
    EXPECT_EQ(RotateImage(square, quarter, 999).Pixels(),
              (std::vector<std::uint16_t>{3, 7, 11, 15, 2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12}));
    const SimulatorImage wide = Counting(4, 3);
    // The result keeps the 4 x 3 size although the turned picture would be 3 x 4. Source column 0
    // (0, 4, 8) therefore falls off the bottom, and the fourth target column has no source and
    // takes the fill value.
    EXPECT_EQ(RotateImage(wide, quarter, 999).Pixels(), (std::vector<std::uint16_t>{3, 7, 11, 999, 2, 6, 10, 999, 1, 5, 9, 999}));
}

TEST(WarpAffine, RefusesUnknownMethodsAndSingularMatricesBeforeWriting)
{
    SimulatorImage source(2, 2), empty(0, 0), target(2, 2, 7);
    const AffineMatrix identity{1, 0, 0, 0, 1, 0};
    // The determinant is 1 * 4 - 2 * 2 = 0. The matrices are two rows of three, with the shift as
    // the third number of each row.
    const AffineMatrix singular{1, 2, 0, 2, 4, 0};
    struct Case {
        AffineMatrix matrix;
        int interpolation, expansion;
        const char* text;
    };
    // The last case has both an unknown interpolation, 2, and an unknown expansion, 9, and expects
    // the expansion text, so the expansion method is checked first.
    for (const Case& c : {Case{identity, 0, 4, "Unknown expansionMethod"}, Case{identity, 2, 0, "Unknown interpolationMethod"},
                          Case{identity, 2, 9, "Unknown expansionMethod"}}) {
        try {
            WarpAffine(source.View(), c.matrix, 0, c.interpolation, c.expansion, target.View());
            FAIL() << c.text;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    try {
        // The target is 0 x 0, so there is no pixel to compute, yet the singular matrix must still
        // be refused: the inverse is needed before the target's size matters.
        WarpAffine(source.View(), singular, 0, Nearest, Constant, empty.View());
        FAIL();
    } catch (const std::overflow_error& e) {
        EXPECT_STREQ(e.what(), "matrix inverse does not exist");
    }
    // The target was filled with 7, and none of the refused calls may have changed it.
    EXPECT_EQ(target.Pixels(), (std::vector<std::uint16_t>(4, 7)));
}

TEST(WarpAffine, ExpansionMethodsReadTheRightColumnLeftOfTheSource)
{
    // Shifting right by one: target column 0 reads source column -1.
    const SimulatorImage source = Counting(4, 1);
    const AffineMatrix shift{1, 0, 1, 0, 1, 0};
    struct Case {
        int expansion;
        std::uint16_t column0;
    };
    // Column -1 gives the fill value 500 for Constant, column 0 for Clamp and Mirror, and column 3
    // for Wrap. One step outside, Clamp and Mirror agree, so this table does not tell them apart.
    for (const Case c : {Case{Constant, 500}, Case{Clamp, 0}, Case{Mirror, 0}, Case{Wrap, 3}}) {
        SCOPED_TRACE(c.expansion);
        SimulatorImage target(4, 1);
        WarpAffine(source.View(), shift, 500, Nearest, c.expansion, target.View());
        EXPECT_EQ(target.Pixels(), (std::vector<std::uint16_t>{c.column0, 0, 1, 2}));
    }
    // Bilinear at half a pixel beyond the border blends the border pixel with the fill value.
    SimulatorImage bright(2, 1, 1000), blended(2, 1);
    // Target pixel 0 has its centre at 0.5 and reads position 0.0, midway between the centres of
    // columns -1 and 0: (0 + 1000) / 2 = 500. Pixel 1 reads 1.0, midway between two pixels of
    // 1000.
    WarpAffine(bright.View(), AffineMatrix{1, 0, 0.5, 0, 1, 0}, 0, Bilinear, Constant, blended.View());
    EXPECT_EQ(blended.At(0, 0), 500);
    EXPECT_EQ(blended.At(1, 0), 1000);
}

// Against OpenCV: OpenCV maps pixel corners, ours pixel centres, so its matrix is shifted by
// half a pixel on both sides. Rounding ties may differ in a few pixels.
TEST(WarpAffine, AgreesWithOpenCvForNearestAndBilinear)
{
    const std::int32_t width = 61, height = 47;
    SimulatorImage source(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            source.View().at(x, y) = static_cast<std::uint16_t>(x * 40 + y * 30 + (x * y) % 50);
    const double a = 0.37, c = std::cos(a), s = std::sin(a);
    // A rotation with different scales in x and y plus a fractional shift, so swapped or
    // transposed coefficients do not cancel out. WarpAffine receives this forward matrix and
    // inverts it itself, while OpenCV is given the inverse.
    const AffineMatrix forward{c * 1.1, s, 3.2, -s, c * 0.9, 5.7};
    const AffineMatrix inverse = InvertAffine(forward);
    // Our map: source = inverse(target + 0.5). OpenCV's (WARP_INVERSE_MAP, centres at integers):
    // source_cv = source - 0.5 = inverse * (target_cv + 0.5) - 0.5.
    cv::Mat map = (cv::Mat_<double>(2, 3) << inverse[0], inverse[1], inverse[2] + 0.5 * (inverse[0] + inverse[1]) - 0.5, inverse[3], inverse[4],
                   inverse[5] + 0.5 * (inverse[3] + inverse[4]) - 0.5);
    // This cv::Mat wraps the source's pixels without copying them, so source must outlive it. The
    // const_cast is there because the constructor takes a non-const pointer; warpAffine only reads
    // its input.
    cv::Mat input(height, width, CV_16UC1, const_cast<std::uint16_t*>(source.Pixels().data()));
    for (const int interpolation : {Nearest, Bilinear}) {
        SCOPED_TRACE(interpolation);
        SimulatorImage ours(width, height);
        WarpAffine(source.View(), forward, 0, interpolation, Constant, ours.View());
        cv::Mat reference;
        if (interpolation == Nearest) {
            // OpenCV's nearest rounds the corner-based position; floor of the centre position is that rounding.
            cv::warpAffine(input, reference, map, input.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
        } else {
            cv::warpAffine(input, reference, map, input.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
        }
        int differing = 0;
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                // The argument orders differ: At takes x then y, while OpenCV's at takes row then
                // column.
                const int difference = std::abs(int(ours.At(x, y)) - int(reference.at<std::uint16_t>(y, x)));
                // Nearest: a tie picks the other neighbour; bilinear: OpenCV's fixed-point weights.
                if (interpolation == Nearest ? difference != 0 : difference > 40)
                    ++differing;
            }
        // The integer division allows 57 of the 2867 pixels to differ.
        EXPECT_LE(differing, width * height / 50);
    }
}

// Nearest pixel with constant fill against the warp's definition computed here pixel by pixel:
// the target centre (x + 0.5, y + 0.5) in float, mapped through the inverse in double, rounded
// to float and floored; inside the source that pixel, else the fill. Rotations, a scaling that
// leaves most of the target outside, a shear, shifts onto pixel edges and beyond the source, and a strided source
// and target; widths that are no multiple of the vector widths.
TEST(WarpAffine, NearestConstantEqualsTheDefinitionPixelByPixel)
{
    const std::int32_t width = 203, height = 157;
    std::vector<std::uint16_t> buffer(static_cast<std::size_t>(2 * width) * height);
    for (std::size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 20);
    const ImageView packed{width, height, buffer.data(), 2, 2 * width};
    // Reads every second value of the same buffer: 4 bytes per pixel and 812 per row. The last
    // pixel, (202, 156), is element 63740 of 63742, which is why the buffer holds twice width *
    // height values.
    const ImageView everyOther{width, height, buffer.data(), 4, 4 * width / 2 * 2};
    const double c = std::cos(0.3), s = std::sin(0.3);
    // The last matrix has a determinant of only 1e-24 and must still count as invertible; only an
    // exact inverse failure would stop the loop below.
    const AffineMatrix cases[] = {
        {c, s, width / 2.0 - c * width / 2.0 - s * height / 2.0, -s, c, height / 2.0 + s * width / 2.0 - c * height / 2.0},
        {std::cos(2.5), std::sin(2.5), 150.0, -std::sin(2.5), std::cos(2.5), 90.0},
        {3.0, 0.0, -20.0, 0.0, 3.0, -7.5},
        {1.0, 0.4, 0.25, 0.0, 1.0, 0.0},
        {1.0, 0.0, 0.5, 0.0, 1.0, 0.5},     // positions x and y exactly: column and row 0 are inside
        {1.0, 0.0, -2.5, 0.0, 1.0, -2.5},   // positions x + 3: the last column lands on the source's width
        {1.0, 0.0, 1e6, 0.0, 1.0, -3e5},
        {1e-12, 0.0, 0.0, 0.0, 1e-12, 0.0},
    };
    const std::uint16_t fill = 65535;
    for (const ImageView& source : {packed, everyOther})
        for (const AffineMatrix& forward : cases) {
            const AffineMatrix inverse = InvertAffine(forward);
            // Each target row has 206 values, of which the view uses 201. The 5 beyond it keep the
            // marker 7 and reveal a vectorised write that runs past the row's end.
            std::vector<std::uint16_t> targetBuffer(static_cast<std::size_t>(width + 3) * (height + 1), 7);
            const ImageView target{width - 2, height + 1, targetBuffer.data(), 2, 2 * (width + 3)};
            WarpAffine(source, forward, fill, Nearest, Constant, target);
            std::size_t inside = 0;
            for (std::int32_t y = 0; y < target.height; ++y)
                for (std::int32_t x = 0; x < target.width; ++x) {
                    const double px = static_cast<double>(static_cast<float>(x) + 0.5f);
                    const double py = static_cast<double>(static_cast<float>(y) + 0.5f);
                    // Rounding to float before the floor is part of the definition: 2.99999999999
                    // becomes 3.0f and selects pixel 3, where a floor in double would select 2.
                    // Changing the order here would make pixels on edges disagree.
                    const double fu = std::floor(static_cast<float>(inverse[0] * px + inverse[1] * py + inverse[2]));
                    const double fv = std::floor(static_cast<float>(inverse[3] * px + inverse[4] * py + inverse[5]));
                    std::uint16_t want = fill;
                    // The range is tested on the floating-point values, before the conversion to
                    // an index. The 1e-12 scaling gives positions from 5e11 upwards, far outside
                    // the range of a 32-bit integer.
                    if (fu >= 0 && fu < source.width && fv >= 0 && fv < source.height) {
                        want = source.at(static_cast<std::ptrdiff_t>(fu), static_cast<std::ptrdiff_t>(fv));
                        ++inside;
                    }
                    ASSERT_EQ(target.at(x, y), want) << "pixel " << x << ", " << y << " of matrix " << (&forward - cases);
                }
            for (std::int32_t y = 0; y < target.height; ++y)   // nothing written beside the target's rows
                for (std::int32_t x = target.width; x < width + 3; ++x)
                    ASSERT_EQ(targetBuffer[static_cast<std::size_t>(y) * (width + 3) + x], 7);
            // The first six matrices must reach the source at least once, so that a match cannot
            // come from fill values alone. The last two, the huge shift and the tiny scaling,
            // leave the whole target outside. The index comes from the address, so forward must
            // stay a reference into the array.
            if (&forward - cases < 6) {
                EXPECT_GT(inside, 0u);
            }
        }
}

TEST(CountPixels, EveryFlagCombination)
{
    // Pixels 0..8 against the threshold 4: 4 below, 1 equal, 4 above.
    const SimulatorImage image = Counting(3, 3);
    // Flag 1 adds the equal pixel, and flags 2 and 4 add one side each: 3 gives 4 + 1 = 5, 6 gives
    // 4 + 4 = 8, and 7 gives all 9. Flags 0 counts the pixels that differ from the threshold, 8
    // here.
    const int expected[8] = {8, 1, 4, 5, 4, 5, 8, 9};
    for (int flags = 0; flags < 8; ++flags)
        EXPECT_EQ(CountPixels(image.View(), 4.0, flags), expected[flags]) << flags;
    // All six pixels equal the threshold, so with flags 0 none is counted.
    EXPECT_EQ(CountPixels(SimulatorImage(3, 2, 4).View(), 4.0, 0), 0);
}

TEST(ScaleAndMultiply, TruncateAndKeepTheLow16Bits)
{
    SimulatorImage image(2, 1);
    image.View().at(0, 0) = 10;
    image.View().at(1, 0) = 301;
    // Source and target are the same view, so scaling in place must work. 10 * 0.55 = 5.5 becomes
    // 5 and 301 * 0.55 = 165.55 becomes 165; rounding would give 6 and 166.
    ScaleImage(image.View(), 0.55, image.View());
    EXPECT_EQ(image.Pixels(), (std::vector<std::uint16_t>{5, 165}));
    SimulatorImage big(1, 1, 300), product(1, 1);
    MultiplyImage(big.View(), big.View(), product.View());
    // 300 * 300 = 90000 does not fit in 16 bits and keeps 90000 - 65536 = 24464 instead of
    // stopping at 65535.
    EXPECT_EQ(product.At(0, 0), static_cast<std::uint16_t>(90000 & 0xFFFF));
    SimulatorImage larger(2, 2);
    EXPECT_THROW(ScaleImage(product.View(), 1.0, larger.View()), std::invalid_argument);
}

} // namespace ResamplingTests
