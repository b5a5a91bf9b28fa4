// Raw images made for the processing code: strides per pixel type, zeroed writable pixels, the
// refused pixel types, the float image and the view of an existing image.
#include "Imaging/RawImages.h"

#include "pixelbank/Pixelbank.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

namespace RawImageTests {

using namespace Qyr::Oskel::DataProcessing;

// Each test runs between its own COM initialisation and release, because the images are COM
// objects. S_FALSE, returned when the thread has already joined COM, also passes the check and
// needs its own CoUninitialize.
class RawImages : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    void TearDown() override { CoUninitialize(); }
};

TEST_F(RawImages, CreatedImagesArePackedAndZeroed)
{
    struct Row {
        const char* name;
        int width, height, type;
        std::int64_t pixelStride;
    };
    // Rows are packed with no alignment padding: the rgb24 row is 5 * 3 = 15 bytes, not rounded up
    // to 16.
    const Row rows[] = {
        {"float", 512, 256, 8, 4}, {"uint16", 7, 3, 1, 2}, {"rgb24", 5, 4, 16, 3}, {"uint8", 9, 2, 0, 1},
        {"double", 3, 3, 9, 8},    {"int32", 4, 1, 6, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Qyr::Imaging::raw_image image = CreateRawImage({row.width, row.height}, row.type);
        EXPECT_EQ(image.pixel_type, row.type);
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        EXPECT_EQ(image.data_offset, 0);
        EXPECT_EQ(image.pixel_stride, row.pixelStride);
        EXPECT_EQ(image.row_stride, row.pixelStride * row.width);
        ASSERT_NE(image.data, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(image.first_pixel());
        std::int64_t nonZero = 0;
        // With packed rows this covers the whole pixel block, 15 * 4 = 60 bytes for rgb24.
        for (std::int64_t i = 0; i < image.row_stride * image.height; ++i)
            nonZero += bytes[i] != 0;
        EXPECT_EQ(nonZero, 0);
        static_cast<unsigned char*>(image.first_pixel())[image.row_stride * image.height - 1] = 1;   // writable
    }
}

TEST_F(RawImages, UnknownPixelTypesAreRefusedFirst)
{
    for (int type : {20, 25, -1}) {
        SCOPED_TRACE(type);
        try {
            CreateRawImage({4, 4}, type);
            // A non-fatal failure, so the description check below and the remaining types still
            // run.
            ADD_FAILURE() << "created";
        } catch (const std::invalid_argument& e) {
            // The message shows that the refusal comes from the bit-size lookup for the type.
            EXPECT_STREQ(e.what(), "GetRawImageBits: unknown pixel_type");
        }
        EXPECT_THROW(CreateRawImageDescription(4, 4, 0, 0, 0, type), std::invalid_argument);
    }
}

TEST_F(RawImages, FloatImagesAndViewsOfExistingImages)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image = CreateComFloatImage({6, 5});
    ATL::CComPtr<Pixelbank::IRawImageBuffer> data;
    // The view below is built from both the image and this locked buffer.
    ASSERT_EQ(image->LockRead(0, -1.0, &data), S_OK);
    Qyr::Imaging::raw_image view = FromComRawImage(image, data);
    EXPECT_EQ(view.pixel_type, 8);
    EXPECT_EQ(view.width, 6);
    EXPECT_EQ(view.height, 5);
    EXPECT_EQ(view.pixel_stride, 4);
    EXPECT_EQ(view.row_stride, 24);
    // The view refers to the same COM object, not to a copy of the image.
    EXPECT_EQ(view.com_image.p, image.p);

    auto description = CreateRawImageDescription(10, 20, 8, 6, 64, 10);   // complex float
    // Starting from zero, which differs from each expected value, a getter that writes nothing
    // fails the checks below.
    LONG encoding = 0, bits = 0, offset = 0, rowStride = 0;
    description->get_Encoding(&encoding);
    description->get_BitsPerPixel(&bits);
    description->get_DataOffset(&offset);
    description->get_RowStride(&rowStride);
    EXPECT_EQ(encoding, 10);
    // Two 32-bit floats per pixel; the row stride below is also 64, but is the fifth argument
    // handed back.
    EXPECT_EQ(bits, 64);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(rowStride, 64);
}

} // namespace RawImageTests
