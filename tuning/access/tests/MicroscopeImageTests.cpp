// The microscope image: pixel types, references held by copies, the pixel view and the metadata
// record's copy rules.
#include "FakeComObjects.h"

#include "Qyr/Prismo/Unmanaged/MicroscopeImage.h"

#include "ComErrors/HResultException.h"

#include <pixelbank/Pixelbank.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>

namespace GantryImageTests {

using GantryTestSupport::FakeFormat;
using GantryTestSupport::FakeRawImage;
using Qyr::Prismo::Unmanaged::FromRawImage;
using Qyr::Prismo::Unmanaged::ImageMetadata;
using Qyr::Prismo::Unmanaged::MicroscopeImage;
using Qyr::Prismo::Unmanaged::PixelTypeFromFormat;
using Qyr::Prismo::Unmanaged::RawImage;
namespace KT = Qyr::Tem::Kelvo::Types;

TEST(PixelTypes, EncodingAndBitsGiveOneCodeOrAreRefused)
{
    struct Case {
        LONG encoding;
        LONG bits;
        std::optional<int> code;
    };
    const Case cases[] = {
        {0, 8, 0},   {0, 9, 1},   {0, 12, 1},  {0, 16, 1},  {0, 17, {}},  {1, 8, 4},     {1, 9, 5},
        {1, 12, 5},  {1, 16, 5},  {1, 17, {}}, {0, 24, {}}, {3, 24, 16},  {0, 264, {}},  {1, 264, {}},
        {0, -8, {}}, {-1, 8, {}}, {-256, 8, {}}, {2, 32, 8}, {10, 64, 10}, {12, 128, 14}, {13, 32, 19},
        {0, 32, 2},  {1, 64, 7},
    };
    auto* format = new FakeFormat;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "encoding " << c.encoding << ", bits " << c.bits);
        format->encoding = c.encoding;
        format->bits = c.bits;
        if (c.code) {
            EXPECT_EQ(static_cast<int>(PixelTypeFromFormat(format)), *c.code);
        } else {
            try {
                PixelTypeFromFormat(format);
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Unsupported RawImage encoding/bits");
            }
        }
    }
    format->Release();
}

// A 3 x 2 image of 16-bit pixels, rows stored bottom-up: a negative row stride from the last row.
FakeRawImage* BottomUpImage()
{
    auto* image = new FakeRawImage;
    auto& f = *image->format;
    f.width = 3;
    f.height = 2;
    f.bits = 16;
    f.encoding = 0;
    f.pixelStride = 2;
    f.rowStride = -6;
    f.offset = 6;   // row 0 starts at byte 6, row 1 at byte 0
    image->buffer->memory = {10, 0, 11, 0, 12, 0, 0, 0, 1, 0, 2, 0};
    return image;
}

std::uint16_t PixelAt(const RawImage& part, int x, int y)
{
    std::uint16_t value = 0;
    std::memcpy(&value, part.data + part.offset + y * part.lineStride + x * part.pixelStride, 2);
    return value;
}

TEST(MicroscopeImage, TheImagePartDescribesThePixelsInPlace)
{
    auto* raw = BottomUpImage();
    {
        const RawImage part = FromRawImage(raw);
        EXPECT_EQ(raw->lastPlane, 0);
        EXPECT_EQ(raw->lastTimeout, 1.0);
        EXPECT_EQ(part.pixelType, Qyr::Imaging::PixelType::UInt16);
        EXPECT_EQ(part.width, 3);
        EXPECT_EQ(part.height, 2);
        EXPECT_EQ(part.lineStride, -6);
        EXPECT_EQ(part.data, raw->buffer->memory.data());   // not copied
        EXPECT_EQ(PixelAt(part, 0, 0), 0);
        EXPECT_EQ(PixelAt(part, 2, 0), 2);
        EXPECT_EQ(PixelAt(part, 1, 1), 11);   // the rows walk backwards
        const MicroscopeImage image(part, ImageMetadata{});
        EXPECT_EQ(image.PixelAddress(2, 1), raw->buffer->memory.data() + 4);
    }
    EXPECT_EQ(raw->Others(), 0);
    EXPECT_EQ(raw->buffer->Others(), 0);
    raw->Release();

    try {
        FromRawImage(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "null IRawImage2");
    }
}

TEST(MicroscopeImage, FailuresLeaveNoReference)
{
    auto* raw = BottomUpImage();
    raw->format->bits = 24;   // encoding 0 has no 24-bit type
    EXPECT_THROW(FromRawImage(raw), std::invalid_argument);
    EXPECT_EQ(raw->Others(), 0);
    EXPECT_EQ(raw->buffer->Others(), 0);
    EXPECT_EQ(raw->format->Others(), 0);

    raw->lockResult = E_ACCESSDENIED;
    try {
        FromRawImage(raw);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, E_ACCESSDENIED);
    }
    EXPECT_EQ(raw->Others(), 0);
    EXPECT_EQ(raw->buffer->Others(), 0);
    raw->Release();
}

TEST(MicroscopeImage, EveryCopyHoldsExactlyOneReferenceToEach)
{
    auto* raw = BottomUpImage();
    auto* other = BottomUpImage();
    {
        MicroscopeImage first(FromRawImage(raw), ImageMetadata{});
        EXPECT_EQ(raw->Others(), 1);
        EXPECT_EQ(raw->buffer->Others(), 1);
        {
            MicroscopeImage copy(first);
            MicroscopeImage assigned(FromRawImage(other), ImageMetadata{});
            EXPECT_EQ(other->Others(), 1);
            assigned = copy;   // drops the other image, takes this one
            EXPECT_EQ(other->Others(), 0);
            EXPECT_EQ(other->buffer->Others(), 0);
            EXPECT_EQ(raw->Others(), 3);
            EXPECT_EQ(raw->buffer->Others(), 3);

            const auto& same = assigned;
            assigned = same;   // self-assignment changes no count
            EXPECT_EQ(raw->Others(), 3);
            EXPECT_EQ(raw->buffer->Others(), 3);

            RawImage part = first.GetRawImage();
            EXPECT_EQ(raw->Others(), 4);
            EXPECT_EQ(part.data, first.GetRawImage().data);
            EXPECT_EQ(first.GetPixelType(), Qyr::Imaging::PixelType::UInt16);
        }
        EXPECT_EQ(raw->Others(), 1);
        EXPECT_EQ(raw->buffer->Others(), 1);

        MicroscopeImage empty;
        empty = first;
        EXPECT_EQ(raw->Others(), 2);
    }
    EXPECT_EQ(raw->Others(), 0);
    EXPECT_EQ(raw->buffer->Others(), 0);
    raw->Release();
    other->Release();
}

TEST(ImageMetadataRecord, CopiesShareDetectorsAndCopyEverythingElse)
{
    ImageMetadata original;
    EXPECT_FALSE(original.Optics.AccelerationVoltage);
    EXPECT_FALSE(original.BinaryResult.PixelSize);
    EXPECT_TRUE(original.Detectors.empty());
    EXPECT_TRUE(original.GasInjectionSystems.empty());
    EXPECT_EQ(static_cast<int>(original.Optics.OperatingMode), 0);

    original.Core.Comment = "first";
    original.Detectors.push_back(std::make_shared<KT::ImagingDetector>());
    original.Detectors.push_back(std::make_shared<KT::ScanningDetector>());
    EXPECT_TRUE(std::static_pointer_cast<KT::ImagingDetector>(original.Detectors[0])->Shutters.empty());

    auto* raw = BottomUpImage();
    const MicroscopeImage image(FromRawImage(raw), original);
    ImageMetadata copy = image.GetMetadata();
    copy.Core.Comment = "changed";
    copy.BinaryResult.PixelSize = KT::Size2D<double>{1e-9, 1e-9};
    std::dynamic_pointer_cast<KT::ImagingDetector>(copy.Detectors[0])->Gain = 4.0;

    const ImageMetadata again = image.GetMetadata();
    EXPECT_EQ(again.Core.Comment, "first");
    EXPECT_FALSE(again.BinaryResult.PixelSize);
    EXPECT_EQ(again.Detectors[0].get(), copy.Detectors[0].get());
    EXPECT_EQ(std::dynamic_pointer_cast<KT::ImagingDetector>(again.Detectors[0])->Gain, 4.0);
    EXPECT_EQ(original.Detectors[0].use_count(), 4);   // original, image, copy, again
    raw->Release();
}

} // namespace GantryImageTests
