// Reading image files through the raw-image library's image-file factory: TIFFs that the exporter
// writes read back with their pixel type, size, strides and pixels; the encoding table; the
// failures (null objects, an unregistered factory, an encoding outside the table); and that the
// result holds the only references left.
#include "DisplayBuffers/ConstRawImage.h"
#include "ImageIO/ReadImageFromFile.h"
#include "ImageIO/TiffExporter.h"

#include <ComErrors/HResultException.h>
#include <comstandin.h>
#include <pixelbank/ImageFiles.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using Qyr::Oskel::ImageIO::RawImageEncodingToPixelType;
using Qyr::Oskel::ImageIO::ReadImageFromFile;
using Controls = PixelbankStandIn::ImageFileTestControls;

namespace {

struct ReadingFixture : ::testing::Test {
    std::filesystem::path folder;
    PixelbankStandIn::ScopedImageFileTestControls controls;

    void SetUp() override
    {
        // The tests join the multithreaded apartment before their first COM call. TearDown leaves
        // it last, once the folder is gone, and googletest runs TearDown even when SetUp fails.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // mkdtemp replaces the six X characters in place, so it needs a writable string. The
        // folder is set only after that has worked; otherwise it stays empty and TearDown finds
        // nothing to remove.
        std::string pattern = (std::filesystem::temp_directory_path() / "read-image-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        CoUninitialize();
    }
    // A file the exporter wrote: 5 x 3 pixels whose bytes count up.
    std::wstring Exported(const std::string& name, Qyr::Imaging::PixelType::type type, int bytesPerPixel, std::vector<std::uint8_t>& bytes)
    {
        bytes.resize(std::size_t(5 * 3 * bytesPerPixel));
        // Byte 0 is 1 and byte 24 is 265 - 256 = 9. Because 11 is odd, the values repeat only
        // after 256 bytes, so the at most 60 bytes used here all differ and a shifted pixel shows.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 11 + 1);
        const std::wstring path = (folder / name).wstring();
        // A line length of 0 stands for rows without padding.
        Qyr::Oskel::ImageIO::TiffExporter().Export(path, type, bytes.data(), {5, 3}, 0, nullptr);
        return path;
    }
};

TEST_F(ReadingFixture, ExportedTiffsReadBackWithTheirPixelTypeSizeStridesAndPixels)
{
    namespace PixelType = Qyr::Imaging::PixelType;
    struct Row {
        const char* name;
        PixelType::type type;
        int bytes;
    };
    for (const Row& row : {Row{"u8.tif", PixelType::UInt8, 1}, Row{"u16.tif", PixelType::UInt16, 2},
                           Row{"f32.tif", PixelType::Float32, 4}, Row{"rgb.tif", PixelType::RGB24, 3}}) {
        SCOPED_TRACE(row.name);
        std::vector<std::uint8_t> bytes;
        const auto image = ReadImageFromFile(Exported(row.name, row.type, row.bytes, bytes));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixel_type, row.type);
        EXPECT_EQ(image->width, 5);
        EXPECT_EQ(image->height, 3);
        EXPECT_EQ(image->offset, 0);
        EXPECT_EQ(image->pixel_stride, row.bytes);
        EXPECT_EQ(image->row_stride, 5 * row.bytes);
        ASSERT_NE(image->data, nullptr);
        // One comparison covers all three rows because the strides checked above leave no gap
        // between them: for UInt16 that is 3 rows of 10 bytes, 30 in all.
        EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(image->data) + image->offset, bytes.data(), bytes.size()), 0);
    }
}

TEST(RawImageEncodingToPixelType, MapsEveryPairOfTheTableAndRefusesOthers)
{
    struct Row {
        std::int32_t encoding, bits;
        int code;
    };
    // Several depths may share one code: 9, 12 and 16 bits of encoding 0 all give 1. Together the
    // rows reach each code from 0 to 19.
    const Row rows[] = {
        {0, 8, 0},    {0, 9, 1},    {0, 12, 1},   {0, 16, 1},   {0, 32, 2},   {0, 64, 3},    {1, 8, 4},
        {1, 14, 5},   {1, 16, 5},   {1, 32, 6},   {1, 64, 7},   {2, 32, 8},   {2, 64, 9},    {3, 24, 16},
        {4, 32, 17},  {5, 24, 18},  {10, 64, 10}, {10, 128, 13}, {12, 64, 11}, {12, 128, 14}, {13, 32, 19},
        {17, 64, 12}, {17, 128, 15},
    };
    for (const Row& row : rows)
        EXPECT_EQ(RawImageEncodingToPixelType(row.encoding, row.bits), row.code) << row.encoding << "/" << row.bits;
    // Neighbours of valid pairs, such as 0/17 beside 0/16, must not be rounded to them. The pair
    // -1/264 guards against a combined key: with encoding * 256 + bits it would give -256 + 264 =
    // 8, the same as 0/8. The code column is not read for these rows.
    const Row refused[] = {{0, 17, 0}, {0, 24, 0}, {2, 16, 0}, {3, 32, 0}, {1, 7, 0}, {6, 32, 0}, {-1, 264, 0}, {0, 0, 0}};
    for (const Row& row : refused) {
        try {
            RawImageEncodingToPixelType(row.encoding, row.bits);
            ADD_FAILURE() << row.encoding << "/" << row.bits;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unsupported RawImage encoding/bits");
        }
    }
}

// An image-file factory class whose creation reports success and hands out nothing.
HRESULT CreateNothing(REFIID, void** ppv)
{
    *ppv = nullptr;
    // Success with a null pointer: a caller that tests the HRESULT alone would go on with no
    // object.
    return S_OK;
}

TEST_F(ReadingFixture, NullObjectsGiveTheirTexts)
{
    std::vector<std::uint8_t> bytes;
    const std::wstring path = Exported("grey.tif", Qyr::Imaging::PixelType::UInt8, 1, bytes);
    const std::string narrow = (folder / "grey.tif").string();
    struct Row {
        const char* what;
        Controls::NullResult control;
        bool nullFactory;
        std::string text;
    };
    const Row rows[] = {
        {"factory", Controls::NullResult::None, true, "ReadImageFromFile: failed to create Imaging::RawImage::Com::ImageFileFactory"},
        {"image file", Controls::NullResult::Open, false, "ReadImageFromFile: failed to open file -" + narrow},
        {"image", Controls::NullResult::Image, false, "ReadImageFromFile: failed to obtain image from the file -" + narrow},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Set on each pass, with None for the factory row, so that the row's failure comes from
        // the class registered below and not from a null file or image.
        Controls::SucceedWithNull(row.control);
        // Declared inside the loop, so the replacement class lasts for one row and the next rows
        // get past the factory again.
        std::unique_ptr<ComStandIn::ClassRegistration> nothing;
        if (row.nullFactory) {
            ComStandIn::ClassInfo info;
            info.clsid = Pixelbank::CLSID_ImageFileFactory;
            info.create = &CreateNothing;
            nothing = std::make_unique<ComStandIn::ClassRegistration>(info);
        }
        try {
            ReadImageFromFile(path);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            // No failing HRESULT exists in these cases, so the error has to be a plain
            // runtime_error and not the HResultException derived from a failed call.
            EXPECT_EQ(dynamic_cast<const Qyr::HResultException*>(&e), nullptr);
            EXPECT_EQ(e.what(), row.text);
        }
    }
}

TEST_F(ReadingFixture, TheFactoryUnregisteredOrAFileItRefusesIsAnHResultException)
{
    Controls::SetFactoryRegistered(false);
    try {
        // This file does not exist either. The class error shows that the factory is created
        // before the path is looked at.
        ReadImageFromFile((folder / "any.tif").wstring());
        ADD_FAILURE();
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, REGDB_E_CLASSNOTREG);
        EXPECT_EQ(e.description, L"CoCreateInstance({D0F235AF-3285-4AFB-A30B-2C890F4F97DF})");
    }
    // The factory has to be back for the second half, or the missing file would never be reached.
    Controls::SetFactoryRegistered(true);
    try {
        ReadImageFromFile((folder / "missing.tif").wstring());
        ADD_FAILURE();
    } catch (const Qyr::HResultException& e) {
        EXPECT_EQ(e.hresult, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
        EXPECT_NE(e.description.find(L"missing.tif"), std::wstring::npos);
    }
}

TEST_F(ReadingFixture, AnEncodingOutsideTheTableIsRefusedAfterTheFormatIsRead)
{
    std::vector<std::uint8_t> bytes;
    const std::wstring path = Exported("grey.tif", Qyr::Imaging::PixelType::UInt16, 2, bytes);
    // The file itself holds 16-bit pixels; the control changes just the format that the image
    // reports. The pair 0/17 is not in the table, while 0/12 below maps to UInt16, so the same
    // file reads again after the refusal.
    Controls::ReportFormat(0, 17);
    EXPECT_THROW(ReadImageFromFile(path), std::invalid_argument);
    Controls::ReportFormat(0, 12);
    EXPECT_EQ(ReadImageFromFile(path)->pixel_type, Qyr::Imaging::PixelType::UInt16);
}

TEST_F(ReadingFixture, TheResultHoldsTheOnlyReferencesAndItsReadLock)
{
    std::vector<std::uint8_t> bytes;
    const std::wstring path = Exported("grey.tif", Qyr::Imaging::PixelType::UInt8, 1, bytes);
    auto result = ReadImageFromFile(path);
    // A reference of the test's own keeps the image alive past the reset of the result, so that
    // its lock and its count can still be examined.
    ATL::CComPtr<Pixelbank::IRawImage2> image = result->image;
    // The read lock lives with the result: another thread cannot write meanwhile.
    ATL::CComPtr<Pixelbank::IRawImageBuffer> write;
    std::thread([&] { EXPECT_EQ(image->LockWrite(0, 0.0, &write), Pixelbank::PIXELBANK_E_LOCK_TIMEOUT); }).join();
    result.reset();
    // The same call that timed out above succeeds once the result is gone, so it was the result
    // that held the read lock.
    EXPECT_EQ(image->LockWrite(0, 0.0, &write), S_OK);
    write.Release();
    // Neither the image-file object nor the factory kept a reference to the image.
    Pixelbank::IRawImage2* last = image.Detach();
    // Detach hands over the pointer without releasing it, which makes this the test's one
    // remaining reference. A count of 0 proves that nobody else holds one; the write buffer was
    // released first so that it could not count.
    EXPECT_EQ(last->Release(), 0u);
}

} // namespace
