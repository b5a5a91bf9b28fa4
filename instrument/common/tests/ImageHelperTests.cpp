#include "ApartmentTestSupport.h"
#include "KeelsonTestSupport.h"

#include "Keelson/Exceptions.h"
#include "Keelson/ImageHelper.h"

#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/ImageFiles.h>
#include <pixelbank/Pixelbank.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <vector>

namespace ImageHelperTests {

using namespace Qyr::Tem::Kelvo;
using Qyr::Tem::Kelvo::Utilities::ImageHelper;
using KeelsonTest::Wide;

namespace {

constexpr const char* kLoadRawImage = "Qyr::Tem::Kelvo::Utilities::ImageHelper::LoadRawImage";

// A grey TIFF whose pixel at (x, y) holds the sample value x + 10·y - 5 in its type.
template <class T>
std::vector<T> WriteTiff(const std::string& path, uint16_t format, uint32_t width, uint32_t height)
{
    std::vector<T> values;
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(sizeof(T) * 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<T> row;
        for (uint32_t x = 0; x < width; ++x)
            row.push_back(static_cast<T>(double(x) + 10.0 * y - 5.0));
        TIFFWriteScanline(tiff, row.data(), y, 0);
        values.insert(values.end(), row.begin(), row.end());
    }
    TIFFClose(tiff);
    return values;
}

template <class T>
void ExpectPixels(const Qyr::MtaComPtr<Pixelbank::IRawImage2>& image, LONG bits, LONG encoding, const std::vector<T>& values)
{
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    ASSERT_EQ(PixelbankStandIn::ReadLayout(image.Get(), layout, &pixels), S_OK);
    EXPECT_EQ(layout.width, 7);
    EXPECT_EQ(layout.height, 5);
    EXPECT_EQ(layout.bitsPerPixel, bits);
    EXPECT_EQ(layout.encoding, encoding);
    for (LONG y = 0; y < layout.height; ++y)
        for (LONG x = 0; x < layout.width; ++x) {
            T value;
            std::memcpy(&value, pixels + layout.dataOffset + layout.rowStride * y + layout.pixelStride * x, sizeof value);
            ASSERT_EQ(value, values[size_t(y * layout.width + x)]) << x << "," << y;
        }
}

} // namespace

TEST(ImageHelper, TiffOfEachPixelTypeLoadsWithItsFormatAndPixels)
{
    KeelsonTest::LogFixture fixture;
    ImageHelper helper;
    const std::string u8 = fixture.folder / "u8.tif", u16 = fixture.folder / "u16.tif", s16 = fixture.folder / "s16.tif",
                      u32 = fixture.folder / "u32.tif", s32 = fixture.folder / "s32.tif", f32 = fixture.folder / "f32.tif";
    const auto v8 = WriteTiff<uint8_t>(u8, SAMPLEFORMAT_UINT, 7, 5);
    const auto v16 = WriteTiff<uint16_t>(u16, SAMPLEFORMAT_UINT, 7, 5);
    const auto vs16 = WriteTiff<int16_t>(s16, SAMPLEFORMAT_INT, 7, 5);
    const auto v32 = WriteTiff<uint32_t>(u32, SAMPLEFORMAT_UINT, 7, 5);
    const auto vs32 = WriteTiff<int32_t>(s32, SAMPLEFORMAT_INT, 7, 5);
    const auto vf = WriteTiff<float>(f32, SAMPLEFORMAT_IEEEFP, 7, 5);
    ExpectPixels(helper.LoadRawImage(Wide(u8)), 8, 0, v8);
    ExpectPixels(helper.LoadRawImage(Wide(u16)), 16, 0, v16);
    ExpectPixels(helper.LoadRawImage(Wide(s16)), 16, 1, vs16);
    ExpectPixels(helper.LoadRawImage(Wide(u32)), 32, 0, v32);
    ExpectPixels(helper.LoadRawImage(Wide(s32)), 32, 1, vs32);
    ExpectPixels(helper.LoadRawImage(Wide(f32)), 32, 2, vf);
    // The library's own raw files, and a TIFF written by the library, read back the same.
    auto image = helper.LoadRawImage(Wide(s16));
    const std::string raw = fixture.folder / "copy.qri", tiff = fixture.folder / "copy.tif";
    ASSERT_EQ(PixelbankStandIn::SaveImageFile(image.Get(), raw), S_OK);
    ASSERT_EQ(PixelbankStandIn::SaveImageFile(image.Get(), tiff), S_OK);
    ExpectPixels(helper.LoadRawImage(Wide(raw)), 16, 1, vs16);
    ExpectPixels(helper.LoadRawImage(Wide(tiff)), 16, 1, vs16);
    EXPECT_EQ(fixture.Count(std::string(">> ") + kLoadRawImage), 9u);
}

TEST(ImageHelper, AMissingFileGivesAKelvoExceptionAndOneErrorLine)
{
    KeelsonTest::LogFixture fixture;
    ImageHelper helper;
    const std::string missing = fixture.folder / "missing.tif";
    try {
        helper.LoadRawImage(Wide(missing));
        ADD_FAILURE();
    } catch (const KelvoException& e) {
        EXPECT_NE(std::string(e.what()).find("missing.tif"), std::string::npos) << e.what();
        // The COM error text spans lines; its first line is in the error record.
        const std::string text = e.what();
        EXPECT_EQ(fixture.Count(std::string(kLoadRawImage) + " throws class Qyr::HResultException: " + text.substr(0, text.find('\n'))),
                  1u);
    }
    std::size_t errors = 0;
    for (const auto& record : fixture.Records())
        if (record.category == "Internal error") {
            ++errors;
            EXPECT_EQ(record.source, "Tem_Kelvo");
        }
    EXPECT_EQ(errors, 1u);
    // The trace lines close before the error line.
    const auto lines = fixture.Lines();
    const auto unwinding = std::find(lines.begin(), lines.end(), std::string("<< during stack unwinding: ") + kLoadRawImage);
    ASSERT_NE(unwinding, lines.end());
    EXPECT_EQ(*(unwinding + 1), std::string("<< ") + kLoadRawImage);
    EXPECT_EQ((unwinding + 2)->rfind(std::string(kLoadRawImage) + " throws ", 0), 0u);
    // An empty path is a null string, which the library refuses.
    EXPECT_THROW(helper.LoadRawImage(L""), KelvoException);
}

TEST(ImageHelper, MtaAndOtherCallersGetTheSameImage)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = fixture.folder / "u8.tif";
    const auto values = WriteTiff<uint8_t>(file, SAMPLEFORMAT_UINT, 7, 5);
    for (DWORD coinit : {DWORD(COINIT_APARTMENTTHREADED), DWORD(COINIT_MULTITHREADED)})
        KeelsonTest::RunInApartment(coinit, [&] { ExpectPixels(ImageHelper().LoadRawImage(Wide(file)), 8, 0, values); });
}

TEST(ImageHelper, PipelineSourceFromAFileAndFromARawImage)
{
    KeelsonTest::LogFixture fixture;
    const std::string file = fixture.folder / "u16.tif";
    WriteTiff<uint16_t>(file, SAMPLEFORMAT_UINT, 7, 5);
    KeelsonTest::RunInApartment(COINIT_APARTMENTTHREADED, [&] {
        ImageHelper helper;
        Qyr::MtaComPtr<Conduvia::IInputFilter> filter;
        filter.CoCreateInstance(Conduvia::CLSID_InputFilter);
        ASSERT_NE(filter.Get(), nullptr);
        auto source = helper.LoadPipelineSourceImage(Wide(file), filter);
        EXPECT_NE(source.p, nullptr);
        auto image = helper.LoadRawImage(Wide(file));
        auto again = helper.LoadPipelineSourceImage(image, filter);
        EXPECT_TRUE(again.IsEqualObject(source));
        // The caller's holders still hold their interfaces.
        EXPECT_NE(filter.Get(), nullptr);
        EXPECT_NE(image.Get(), nullptr);
        LONG sent = 0;
        MultiThreadedApartment::GetInstance()->Invoke([&] { filter->get_SentFrames(&sent); });
        EXPECT_EQ(sent, 2);
        // Empty holders are refused with a clear text, not called through.
        const Qyr::MtaComPtr<Conduvia::IInputFilter> noFilter;
        const Qyr::MtaComPtr<Pixelbank::IRawImage2> noImage;
        try {
            helper.LoadPipelineSourceImage(noImage, filter);
            ADD_FAILURE();
        } catch (const KelvoException& e) {
            EXPECT_STREQ(e.what(), "ImageHelper::LoadPipelineSourceImage: the raw image holds no interface.");
        }
        EXPECT_THROW(helper.LoadPipelineSourceImage(Wide(file), noFilter), KelvoException);
    });
    // The file variant traces itself and the nested load.
    EXPECT_EQ(fixture.Count(">> Qyr::Tem::Kelvo::Utilities::ImageHelper::LoadPipelineSourceImage"), 4u);
    EXPECT_EQ(fixture.Count(std::string(">> ") + kLoadRawImage), 2u);
}

} // namespace ImageHelperTests
