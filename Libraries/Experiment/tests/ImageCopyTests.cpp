// The image copy: mismatches refused before anything is written, bottom-up and column-major
// sources, the choice between the direct and the tiled copy, and pixels of every element size.
#include "Operations/CopyImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace ImageCopyTests {

using namespace Qyr::Imaging;

// Memory for a width × height image of `element` bytes a pixel, viewed in one of three layouts.
struct Buffer {
    enum class Layout { RowMajor, BottomUp, ColumnMajor, ColumnMajorRightToLeft };
    // The member element is declared before bytes and is therefore initialised first, which lets
    // the size of bytes use it. The view points into this object's own vector, so a Buffer is
    // built in place: a copy would still view the memory of the buffer it came from.
    Buffer(int width, int height, int type, Layout layout = Layout::RowMajor)
        : element(PixelElementSize(type)), bytes(std::size_t(width) * height * element)
    {
        view.pixel_type = static_cast<PixelType::type>(type);
        view.size = {unsigned(width), unsigned(height)};
        view.data = bytes.data();
        switch (layout) {
        case Layout::RowMajor:
            view.pixel_stride = element;
            view.row_stride = std::ptrdiff_t(width) * element;
            break;
        case Layout::BottomUp:
            view.pixel_stride = element;
            view.row_stride = -std::ptrdiff_t(width) * element;
            // Row 0 lies last in memory and the negative stride walks back from it. For 37 x 21
            // pixels the offset is 20 * 37 = 740 elements, and row 20 then starts at element 0.
            view.offset = std::ptrdiff_t(height - 1) * width * element;
            break;
        case Layout::ColumnMajor:
            // A step in x skips a whole column, a step in y one element: in a 500 x 300 image the
            // neighbour to the right is 300 elements away and the one below is next in memory.
            view.pixel_stride = std::ptrdiff_t(height) * element;
            view.row_stride = element;
            break;
        case Layout::ColumnMajorRightToLeft:   // the last column first in memory
            view.pixel_stride = -std::ptrdiff_t(height) * element;
            view.row_stride = element;
            // Column 0 starts after all the others: for 613 x 419 pixels at element 612 * 419 =
            // 256428, from where the negative pixel stride walks back.
            view.offset = std::ptrdiff_t(width - 1) * height * element;
            break;
        }
    }
    // Every byte of pixel (x, y) gets a value of its own.
    void Fill()
    {
        // Written through PixelAddress, so the value depends on the logical position and not on
        // the layout. Sums wrap at 256; byte 1 of pixel (2, 1) gets 14 + 13 + 101 = 128.
        for (unsigned y = 0; y < view.size.height; ++y)
            for (unsigned x = 0; x < view.size.width; ++x)
                for (int b = 0; b < element; ++b)
                    const_cast<std::uint8_t*>(view.PixelAddress(x, y))[b] = std::uint8_t(x * 7 + y * 13 + b * 101);
    }
    bool SamePixels(const Buffer& other) const
    {
        // Each side is addressed through its own strides and offset, so buffers of different
        // layouts can be compared. The bounds come from this buffer, so both must have the same
        // size; an empty image compares as equal.
        for (unsigned y = 0; y < view.size.height; ++y)
            for (unsigned x = 0; x < view.size.width; ++x)
                if (std::memcmp(view.PixelAddress(x, y), other.view.PixelAddress(x, y), std::size_t(element)) != 0)
                    return false;
        return true;
    }
    int element;
    std::vector<std::uint8_t> bytes;
    dynamic_image_ref view;
};

TEST(ImageCopy, MismatchesAreRefusedBeforeAnythingIsWritten)
{
    struct Row {
        const char* name;
        Buffer source, target;
        // The height mismatch has two texts and the caller chooses one. The run-together
        // "notidentical" is the exact text expected for Joined.
        CopyHeightWording wording;
        const char* message;
    };
    Row rows[] = {
        {"float into unsigned of the same size", Buffer(4, 3, 8), Buffer(4, 3, 2), CopyHeightWording::Joined,
         "target pixel_type and source pixel_type not identical"},
        {"narrower target", Buffer(4, 3, 1), Buffer(3, 3, 1), CopyHeightWording::Joined,
         "target width and source width not identical"},
        {"shorter target, the radial profile's wording", Buffer(4, 3, 1), Buffer(4, 2, 1), CopyHeightWording::Joined,
         "target height and source height notidentical"},
        {"shorter target, the centre injection's wording", Buffer(4, 3, 1), Buffer(4, 2, 1), CopyHeightWording::Spaced,
         "target height and source height not identical"},
        {"pixel type above 19", Buffer(4, 3, 1), Buffer(4, 3, 1), CopyHeightWording::Joined, "Unsupported pixel_type"},
    };
    // Set after construction, because the constructor needs a type whose element size it can look
    // up to allocate the bytes. Both views get the same value, so the check for identical types
    // passes and the one for supported types has to refuse.
    rows[4].source.view.pixel_type = rows[4].target.view.pixel_type = static_cast<PixelType::type>(20);
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.source.Fill();
        // A known pattern in the target lets the comparison after the refused copy show whether
        // even one byte was written.
        std::fill(row.target.bytes.begin(), row.target.bytes.end(), 0xEE);
        const std::vector<std::uint8_t> before = row.target.bytes;
        try {
            CopyImage(row.source.view, row.target.view, row.wording);
            ADD_FAILURE() << "copied";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_EQ(row.target.bytes, before);
    }
}

TEST(ImageCopy, LayoutsAndElementSizesLookTheSameAfterTheCopy)
{
    using Layout = Buffer::Layout;
    struct Row {
        const char* name;
        int width, height, type;
        Layout source, target;
        bool tiled;
    };
    // The plan does not follow from the pixel count alone: 400 x 400 has 160000 pixels and is
    // copied directly, while 500 x 300 has 150000 and is tiled.
    const Row rows[] = {
        {"bottom-up source into a top-down target", 37, 21, 1, Layout::BottomUp, Layout::RowMajor, false},
        {"row-major 16-bit", 64, 48, 5, Layout::RowMajor, Layout::RowMajor, false},
        {"3-byte pixels", 19, 11, 16, Layout::RowMajor, Layout::RowMajor, false},
        {"3-byte pixels, column-major", 23, 9, 18, Layout::ColumnMajor, Layout::RowMajor, false},
        {"16-byte pixels bottom-up", 9, 5, 13, Layout::BottomUp, Layout::RowMajor, false},
        {"8-byte pixels into a column-major target", 30, 20, 9, Layout::RowMajor, Layout::ColumnMajor, false},
        {"400 x 400 column-major: direct", 400, 400, 1, Layout::ColumnMajor, Layout::RowMajor, false},
        {"500 x 300 column-major: tiled", 500, 300, 1, Layout::ColumnMajor, Layout::RowMajor, true},
        {"1030 x 520 column-major 4-byte: tiled", 1030, 520, 8, Layout::ColumnMajor, Layout::RowMajor, true},
        {"1030 x 523 column-major 16-bit: tiled, tiles not a multiple of 8", 1030, 523, 1, Layout::ColumnMajor,
         Layout::RowMajor, true},
        {"512 x 512 column-major 16-bit: tiled, tiles a multiple of 8", 512, 512, 5, Layout::ColumnMajor,
         Layout::RowMajor, true},
        {"613 x 419 column-major 16-bit, right to left: tiled", 613, 419, 1, Layout::ColumnMajorRightToLeft,
         Layout::RowMajor, true},
        {"613 x 419 column-major 16-bit into a bottom-up target: tiled", 613, 419, 5, Layout::ColumnMajor, Layout::BottomUp,
         true},
        {"500 x 300 column-major 16-bit into a column-major target: tiled", 500, 300, 5, Layout::ColumnMajor,
         Layout::ColumnMajor, true},
        {"empty", 0, 0, 0, Layout::RowMajor, Layout::RowMajor, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Buffer source(row.width, row.height, row.type, row.source);
        Buffer target(row.width, row.height, row.type, row.target);
        source.Fill();
        // The plan is made from the source view alone; the layout of the target plays no part in
        // it.
        EXPECT_EQ(PlanImageCopy(source.view).tiled, row.tiled);
        CopyImage(source.view, target.view);
        EXPECT_TRUE(source.SamePixels(target));
    }
}

TEST(ImageCopy, AColumnMajorSourceIsCutIntoTilesOfAFewHundredPixels)
{
    Buffer source(500, 300, 1, Buffer::Layout::ColumnMajor);
    const CopyPlan plan = PlanImageCopy(source.view);
    ASSERT_TRUE(plan.tiled);
    // Rectangles are left, top, right, bottom, with the right and bottom edges shared by the next
    // tile. 500 splits into 2 x 250 and 300 into 2 x 150, listed row by row.
    const std::vector<rectangle<int>> expected{{0, 0, 250, 150}, {250, 0, 500, 150}, {0, 150, 250, 300}, {250, 150, 500, 300}};
    EXPECT_EQ(plan.tiles, expected);

    // The last band and block take the remainder.
    Buffer odd(1030, 520, 1, Buffer::Layout::ColumnMajor);
    const CopyPlan oddPlan = PlanImageCopy(odd.view);
    ASSERT_EQ(oddPlan.tiles.size(), 2u * 4u);
    // 1030 / 4 = 257 with 2 left over, and 520 / 2 = 260. The first three blocks are 257 wide, and
    // the last runs from 3 * 257 = 771 to 1030, so it is 259 wide.
    EXPECT_EQ(oddPlan.tiles.front(), (rectangle<int>{0, 0, 257, 260}));
    EXPECT_EQ(oddPlan.tiles.back(), (rectangle<int>{771, 260, 1030, 520}));
}

} // namespace ImageCopyTests
