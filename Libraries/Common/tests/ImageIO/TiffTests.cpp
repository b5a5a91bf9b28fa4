// TIFF export and reading: the files as libtiff itself and another program see them, the custom
// fields, the writer's errors, and crafted files that the reader refuses.

#include "ImageIO/TiffExporter.h"
#include "ImageIO/TiffReader.h"
#include "ImageIO/TiffTags.h"
#include "Metadata/Metadata.h"
#include "MetadataSerializer/MetadataSerializer.h"

#include <debugapi.h>
#include <win32save.h>
#include <win32testing.h>
#include <filefaults.h>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>
#include <thread>
#include <vector>

namespace TiffTests {

using namespace Qyr::Oskel::ImageIO;
using Qyr::Imaging::PixelType::type;
namespace PixelType = Qyr::Imaging::PixelType;
using Qyr::MetadataLib::Metadata;

namespace {

// The exporter and the reader take wide paths, while libtiff, the streams and the shell commands
// take narrow ones.
std::wstring Wide(const std::string& path)
{
    return std::filesystem::path(path).wstring();
}

// An image of `height` rows of `lineLength` bytes whose bytes count up (padding included).
std::vector<std::uint8_t> Pattern(std::size_t lineLength, int height)
{
    std::vector<std::uint8_t> bytes(lineLength * std::size_t(height));
    // The i / 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is 1792
    // + 1, which is 1 after the wrap. Without it, rows of 128 bytes would be equal two apart and a
    // wrong row order could pass.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// A libtiff handle of its own, apart from the reader under test.
struct LibTiff {
    // The handle is null when libtiff cannot open the file, so a test asserts on it before it asks
    // for a tag. The object closes its handle at the end of its scope and is therefore used in
    // place, not copied.
    explicit LibTiff(const std::string& path) : handle(TIFFOpen(path.c_str(), "r")) {}
    ~LibTiff()
    {
        if (handle)
            TIFFClose(handle);
    }
    // TIFFGetField is variadic and writes through the pointer without a type check, so the
    // variable must have the width libtiff uses for the tag: this one for 32-bit tags, U16 for
    // 16-bit ones. An absent tag is a test failure and gives 0.
    std::uint32_t U32(ttag_t tag) const
    {
        std::uint32_t value = 0;
        EXPECT_EQ(TIFFGetField(handle, tag, &value), 1) << tag;
        return value;
    }
    std::uint16_t U16(ttag_t tag) const
    {
        std::uint16_t value = 0;
        EXPECT_EQ(TIFFGetField(handle, tag, &value), 1) << tag;
        return value;
    }
    bool Has(ttag_t tag) const
    {
        const TIFFField* field = TIFFFindField(handle, tag, TIFF_ANY);
        return field && TIFFFieldIsAnonymous(field) == 0 ? TIFFVGetField(handle, tag, nullptr) != 0 : false;
    }
    TIFF* handle;
};

// What the file must say about one pixel type. The bytes of a pixel are bytesPerSample * samples:
// 1 * 3 for RGB24, 4 * 1 for Float32.
struct PixelTypeRow {
    const char* name;
    type pixelType;
    unsigned bytesPerSample;
    unsigned samples;
    unsigned photometric;
    unsigned sampleFormat;
};

// Int8 and Int16 are expected with the same tags as UInt8 and UInt16, so the sample format in the
// file does not tell signed pixels from unsigned ones.
const PixelTypeRow PixelTypes[] = {
    {"UInt8", PixelType::UInt8, 1, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT},
    {"UInt16", PixelType::UInt16, 2, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT},
    {"Int8", PixelType::Int8, 1, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT},
    {"Int16", PixelType::Int16, 2, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_UINT},
    {"Float32", PixelType::Float32, 4, 1, PHOTOMETRIC_MINISBLACK, SAMPLEFORMAT_IEEEFP},
    {"RGB24", PixelType::RGB24, 1, 3, PHOTOMETRIC_RGB, SAMPLEFORMAT_UINT},
};

// googletest builds a new fixture for each test, so the tests share neither a folder nor an
// exporter and may reuse file names.
class TiffFiles : public ::testing::Test {
protected:
    Win32Testing::ScratchFolder folder;
    TiffExporter exporter;
};

// Checks a written file with libtiff: the baseline tags, the strips and their bytes.
void ExpectFile(const std::string& path, const PixelTypeRow& row, int width, int height, std::size_t lineLength,
                std::uint32_t rowsPerStrip, const std::vector<std::uint8_t>& pixels)
{
    LibTiff tiff(path);
    // A fatal assertion returns from this function alone; the calling test goes on with its next
    // layout.
    ASSERT_NE(tiff.handle, nullptr);
    EXPECT_EQ(tiff.U32(TIFFTAG_IMAGEWIDTH), std::uint32_t(width));
    EXPECT_EQ(tiff.U32(TIFFTAG_IMAGELENGTH), std::uint32_t(height));
    EXPECT_EQ(tiff.U16(TIFFTAG_BITSPERSAMPLE), row.bytesPerSample * 8);
    EXPECT_EQ(tiff.U16(TIFFTAG_SAMPLESPERPIXEL), row.samples);
    EXPECT_EQ(tiff.U16(TIFFTAG_PHOTOMETRIC), row.photometric);
    EXPECT_EQ(tiff.U16(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
    EXPECT_EQ(tiff.U16(TIFFTAG_ORIENTATION), ORIENTATION_TOPLEFT);
    EXPECT_EQ(tiff.U16(TIFFTAG_PLANARCONFIG), PLANARCONFIG_CONTIG);
    EXPECT_EQ(tiff.U16(TIFFTAG_SAMPLEFORMAT), row.sampleFormat);
    EXPECT_EQ(tiff.U32(TIFFTAG_ROWSPERSTRIP), rowsPerStrip);
    EXPECT_EQ(TIFFIsTiled(tiff.handle), 0);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff.handle), 1);
    // The standard resolution tags must be absent. The resolution goes into fields with numbers of
    // their own, which CustomFieldsWrittenByMetadata checks.
    for (const ttag_t standardResolution : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_RESOLUTIONUNIT}) {
        float value = 0;
        EXPECT_EQ(TIFFGetField(tiff.handle, standardResolution, &value), 0) << standardResolution;
    }

    // The file holds rows without padding, so this may be less than lineLength: 7 RGB24 pixels
    // take 21 bytes, also when the source lines are 24 bytes long.
    const std::size_t rowBytes = std::size_t(width) * row.bytesPerSample * row.samples;
    // Rounded up: 64 rows in strips of 32 give 95 / 32 = 2, and 5 rows in strips of 1 give 5.
    const std::uint32_t strips = (std::uint32_t(height) + rowsPerStrip - 1) / rowsPerStrip;
    ASSERT_EQ(TIFFNumberOfStrips(tiff.handle), strips);
    // libtiff owns this array; it stays valid while the handle is open and is not freed here.
    std::uint64_t* byteCounts = nullptr;
    ASSERT_EQ(TIFFGetField(tiff.handle, TIFFTAG_STRIPBYTECOUNTS, &byteCounts), 1);
    std::vector<std::uint8_t> strip(rowBytes * rowsPerStrip);
    for (std::uint32_t s = 0; s < strips; ++s) {
        // Every strip is expected to be full, so callers must pass a height that is a multiple of
        // rowsPerStrip. With a shorter last strip this check would fail, and the row loop below
        // would run past the end of pixels.
        EXPECT_EQ(byteCounts[s], rowBytes * rowsPerStrip) << "strip " << s;
        ASSERT_EQ(TIFFReadEncodedStrip(tiff.handle, s, strip.data(), tmsize_t(strip.size())), tmsize_t(strip.size()));
        for (std::uint32_t r = 0; r < rowsPerStrip; ++r) {
            // The source advances by lineLength, padding included, and the strip by rowBytes. With
            // 32 rows per strip, row 3 of strip 1 is source row 35.
            const std::uint8_t* expected = pixels.data() + (s * rowsPerStrip + r) * lineLength;
            EXPECT_TRUE(std::equal(expected, expected + rowBytes, strip.data() + r * rowBytes)) << "row " << s * rowsPerStrip + r;
        }
    }
}

TEST_F(TiffFiles, EachPixelTypeIsWrittenAsLibtiffReadsIt)
{
    // The height decides the strips that are expected: 64 rows go out as two strips of 32, 100
    // rows as a single strip, and 5 rows as five strips of one row. The padded layout also shows
    // that the padding does not reach the file.
    const struct {
        const char* name;
        int height;
        std::size_t padding;
        std::uint32_t rowsPerStrip;
    } layouts[] = {{"32-row strips", 64, 0, 32}, {"one strip", 100, 0, 100}, {"padded lines", 5, 3, 1}};
    const int width = 7;
    for (const auto& row : PixelTypes) {
        for (const auto& layout : layouts) {
            SCOPED_TRACE(std::string(row.name) + ", " + layout.name);
            // With 3 bytes of padding the line length need not be a multiple of the sample size: a
            // Float32 line is 7 * 4 + 3 = 31 bytes.
            const std::size_t lineLength = width * row.bytesPerSample * row.samples + layout.padding;
            const auto pixels = Pattern(lineLength, layout.height);
            const std::string path = folder / (std::string(row.name) + layout.name + ".tif");
            exporter.Export(Wide(path), row.pixelType, pixels.data(), {width, layout.height},
                            layout.padding ? int(lineLength) : 0, nullptr);
            ExpectFile(path, row, width, layout.height, lineLength, layout.rowsPerStrip, pixels);

            // The dynamic image of the same pixels gives the same file.
            Qyr::Imaging::dynamic_image_ref image;
            image.pixel_type = row.pixelType;
            image.size = {unsigned(width), unsigned(layout.height)};
            // Both strides are in bytes. The pixel stride has to equal the pixel's size, as
            // ExporterErrors shows, and padding is expressed by the row stride alone; there is no
            // 0 for "no padding" as in the call above.
            image.pixel_stride = row.bytesPerSample * row.samples;
            image.row_stride = std::ptrdiff_t(lineLength);
            image.data = const_cast<std::uint8_t*>(pixels.data());
            // A name of its own, so that the check below cannot pass on the file that the raw call
            // left behind.
            const std::string dynamicPath = folder / (std::string(row.name) + layout.name + "-dynamic.tif");
            exporter.Export(Wide(dynamicPath), image, nullptr);
            ExpectFile(dynamicPath, row, width, layout.height, lineLength, layout.rowsPerStrip, pixels);
        }
    }
}

TEST_F(TiffFiles, AnotherProgramOpensEveryPixelType)
{
    if (std::system("command -v tiffinfo > /dev/null") != 0)
        GTEST_SKIP() << "tiffinfo (libtiff-tools) is not installed";
    // With a pixel size in the metadata the files also carry the custom fields, which a program
    // that does not know them must get past without an error.
    Metadata metadata;
    metadata.BinaryResult.PixelSize = std::make_pair(1e-9, 1e-9);
    metadata.BinaryResult.PixelSizeXUnit = "m";
    for (const auto& row : PixelTypes) {
        const auto pixels = Pattern(9 * row.bytesPerSample * row.samples, 40);
        const std::string path = folder / (std::string(row.name) + ".tif");
        exporter.Export(Wide(path), row.pixelType, pixels.data(), {9, 40}, 0, &metadata);
        // The error stream is merged into the output, so that messages printed there are searched
        // as well.
        const std::string command = "tiffinfo -D '" + path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        // The output is read to its end before pclose; a program that still had text to write
        // would otherwise fail on the closed pipe and spoil the exit status.
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        const int status = pclose(pipe);
        EXPECT_EQ(status, 0) << output;
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
        EXPECT_NE(output.find("Image Width: 9 Image Length: 40"), std::string::npos) << output;
    }
}

TEST_F(TiffFiles, CustomFieldsWrittenByMetadata)
{
    // Builds a record with one size and one optional unit for each side. The shared pointer lets a
    // row without metadata hold null, which is then what the exporter gets.
    const auto withPixelSize = [](double x, double y, std::optional<std::string> xUnit, std::optional<std::string> yUnit) {
        auto metadata = std::make_shared<Metadata>();
        metadata->BinaryResult.PixelSize = std::make_pair(x, y);
        metadata->BinaryResult.PixelSizeXUnit = xUnit;
        metadata->BinaryResult.PixelSizeYUnit = yUnit;
        return metadata;
    };
    const struct {
        const char* name;
        std::shared_ptr<Metadata> metadata;
        // One value is 0.01 m divided by the pixel size: 2 angstroms are 2e-10 m and give 5e7.
        // Without a unit the size counts as metres. The three fields stand or fall together, so
        // one side without a usable length, such as the negative y, removes the resolution of
        // both.
        std::optional<std::pair<double, double>> pixelsPerCentimetre;   // 65450, 65451 with 65452 = 3
        // Expected whenever there is a metadata object, even an empty one.
        bool xml;
        // In these rows this text is there exactly when at least one side has the unit "m",
        // whether or not a resolution can be computed. Of the extreme sizes below, 1e-12 nm would
        // need 1e19 pixels per centimetre, more than a 32-bit numerator holds, and 1e-320 m would
        // overflow a double to infinity.
        bool zk;
    } rows[] = {
        {"no metadata", nullptr, std::nullopt, false, false},
        {"no pixel size", std::make_shared<Metadata>(), std::nullopt, true, false},
        // Each side in its own unit: 1 nm is 1e7 pixels per centimetre, 2 nm 5e6.
        {"metres and nanometres", withPixelSize(1e-9, 2, "m", "nm"), std::make_pair(1e7, 5e6), true, true},
        {"nanometres and metres", withPixelSize(1, 2e-9, "nm", "m"), std::make_pair(1e7, 5e6), true, true},
        {"nanometres", withPixelSize(0.5, 0.25, "nm", "nm"), std::make_pair(2e7, 4e7), true, false},
        {"angstroms", withPixelSize(2, 4, "A", "A"), std::make_pair(5e7, 2.5e7), true, false},
        {"no units", withPixelSize(1e-9, 2e-9, std::nullopt, std::nullopt), std::make_pair(1e7, 5e6), true, false},
        // A reciprocal record (a diffractogram) and a unit that is no length give no resolution:
        // read as metres they would be 6.4e-10 pixels per centimetre.
        {"reciprocal metres", withPixelSize(1.5625e7, 1.5625e7, "1/m", "1/m"), std::nullopt, true, false},
        {"reciprocal nanometres", withPixelSize(0.015625, 0.03125, "1/nm", "1/nm"), std::nullopt, true, false},
        {"pixels", withPixelSize(1, 1, "px", "px"), std::nullopt, true, false},
        {"a length and a reciprocal", withPixelSize(1e-9, 1e7, "m", "1/m"), std::nullopt, true, true},
        {"too small for a rational", withPixelSize(1e-12, 1e-12, "nm", "nm"), std::nullopt, true, false},
        {"zero size", withPixelSize(0, 2e-9, "m", "m"), std::nullopt, true, true},
        {"negative size", withPixelSize(1e-9, -2e-9, "m", "m"), std::nullopt, true, true},
        {"size too small for a finite rate", withPixelSize(1e-320, 1e-9, "m", "m"), std::nullopt, true, true},
        {"not a number", withPixelSize(std::nan(""), 1e-9, "m", "m"), std::nullopt, true, true},
    };
    const std::vector<std::uint8_t> pixels(4 * 4 * 2, 0x11);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder / (std::string(row.name) + ".tif");
        exporter.Export(Wide(path), PixelType::UInt16, pixels.data(), {4, 4}, 0, row.metadata.get());
        LibTiff tiff(path);
        ASSERT_NE(tiff.handle, nullptr);
        // Points to memory of the libtiff handle, so the text is used while tiff is still open.
        const char* text = nullptr;
        EXPECT_EQ(TIFFGetField(tiff.handle, TiffTagXmlMetadata, &text) == 1, row.xml);
        if (row.xml) {
            // rfind with position 0 looks at the start of the text alone, which makes this a
            // "starts with" test.
            EXPECT_EQ(std::string(text).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
        }
        EXPECT_EQ(TIFFGetField(tiff.handle, TiffTagZkMetadata, &text) == 1, row.zk);
        if (row.zk) {
            EXPECT_EQ(std::string(text).rfind("[Beam]\r\nBeam=EBeam\r\n", 0), 0u);
        }
        float x = 0, y = 0;
        std::uint16_t unit = 0;
        // Absent fields are checked as strictly as present ones: the call has to succeed exactly
        // when the row expects a resolution.
        EXPECT_EQ(TIFFGetField(tiff.handle, TiffTagXPixelsPerUnit, &x) == 1, row.pixelsPerCentimetre.has_value());
        EXPECT_EQ(TIFFGetField(tiff.handle, TiffTagYPixelsPerUnit, &y) == 1, row.pixelsPerCentimetre.has_value());
        EXPECT_EQ(TIFFGetField(tiff.handle, TiffTagResolutionUnit, &unit) == 1, row.pixelsPerCentimetre.has_value());
        if (row.pixelsPerCentimetre) {
            EXPECT_FLOAT_EQ(x, row.pixelsPerCentimetre->first);
            EXPECT_FLOAT_EQ(y, row.pixelsPerCentimetre->second);
            EXPECT_EQ(unit, 3);
        }
    }
}

TEST_F(TiffFiles, ExporterErrors)
{
    const std::vector<std::uint8_t> pixels(4096, 0);
    // Returns the call instead of making it, because the loop below runs it inside its try block.
    // The arguments are captured by value, as they are gone once this lambda has returned; the
    // pixel buffer is reached by pointer and lives to the end of the test.
    const auto raw = [&](type pixelType, const void* data, int width, int height, int lineLength, const std::string& path) {
        return [=, this] { exporter.Export(Wide(path), pixelType, data, {width, height}, lineLength, nullptr); };
    };
    // The same for the overload that takes a dynamic image, with a fixed height of 4. The image
    // structure is copied into the returned call, its data pointer still leads to pixels.
    const auto dynamic = [&](type pixelType, unsigned width, std::ptrdiff_t pixelStride, std::ptrdiff_t rowStride,
                             const std::string& path) {
        Qyr::Imaging::dynamic_image_ref image;
        image.pixel_type = pixelType;
        image.size = {width, 4};
        image.pixel_stride = pixelStride;
        image.row_stride = rowStride;
        image.data = const_cast<std::uint8_t*>(pixels.data());
        return [=, this] { exporter.Export(Wide(path), image, nullptr); };
    };
    const std::string file = folder / "error.tif";
    const std::string missingFolder = folder / "missing/error.tif";
    // The rows keep a pointer into this string, so it has to outlive them and must not be changed
    // after they are built.
    const std::string noFolder = "Unable to open file '" + missingFolder + "' for writing: No such file or directory.";
    const struct {
        const char* name;
        std::function<void()> call;
        const char* detail;
        // False in all rows: an export that is refused must not leave a file behind. The line
        // lengths are worked out from the pixel size: 100 pixels of UInt16 need 200 bytes, so 150
        // are too few, and 4 of them need 8, so a stride of 6 is refused like the negative one.
        bool fileCreated;
    } rows[] = {
        {"raw: null data", raw(PixelType::UInt16, nullptr, 4, 4, 0, file), "Data cannot be nullptr", false},
        {"raw: unsigned 32-bit", raw(PixelType::UInt32, pixels.data(), 4, 4, 0, file), "Unknown pixel format.", false},
        {"raw: short lines", raw(PixelType::UInt16, pixels.data(), 100, 4, 150, file), "Too few bytes per line.", false},
        {"raw: zero width", raw(PixelType::UInt16, pixels.data(), 0, 4, 8, file), "Width and height need to be > 0.", false},
        {"raw: negative height", raw(PixelType::UInt8, pixels.data(), 4, -1, 0, file), "Width and height need to be > 0.", false},
        {"raw: no folder", raw(PixelType::UInt8, pixels.data(), 4, 4, 0, missingFolder), noFolder.c_str(), false},
        {"dynamic: unsigned 32-bit", dynamic(PixelType::UInt32, 4, 4, 16, file), "Unsupported pixel type", false},
        {"dynamic: zero width", dynamic(PixelType::UInt8, 0, 1, 0, file), "Width and height need to be > 0.", false},
        {"dynamic: pixel stride", dynamic(PixelType::UInt16, 4, 4, 16, file), "The pixel stride must be the pixel's size in bytes.", false},
        {"dynamic: negative row stride", dynamic(PixelType::UInt16, 4, 2, -8, file), "Too few bytes per line.", false},
        {"dynamic: short rows", dynamic(PixelType::UInt16, 4, 2, 6, file), "Too few bytes per line.", false},
        {"dynamic: no folder", dynamic(PixelType::UInt8, 4, 1, 4, missingFolder), noFolder.c_str(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears away what an earlier row may have left, so that the existence check below speaks
        // for this row. A file that is not there is no error for remove.
        std::filesystem::remove(file);
        try {
            row.call();
            ADD_FAILURE() << "no exception";
        }
        catch (const ExportRawImageException& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Failed to write TIFF image. ") + row.detail);
            // The text differs from row to row but the error code does not, so callers can
            // recognise a failed export by the code.
            EXPECT_EQ(e.GetErrorCode(), 4001);
        }
        EXPECT_EQ(std::filesystem::exists(file), row.fileCreated);
    }
    // A line length of 200 bytes for 100 16-bit pixels is accepted.
    EXPECT_NO_THROW(raw(PixelType::UInt16, pixels.data(), 100, 4, 200, file)());
}

TEST_F(TiffFiles, AFullDiskIsAFailure)
{
    // 131072 bytes of pixels, eight times the limit of 16 KiB set below, so the export cannot fit.
    const std::vector<std::uint8_t> pixels(256 * 256 * 2, 0x5A);
    // On Linux, writing to this device fails with "no space left", which stands in for a full
    // disk.
    EXPECT_THROW(exporter.Export(L"/dev/full", PixelType::UInt16, pixels.data(), {256, 256}, 0, nullptr),
                 ExportRawImageException);

    // A file that may not grow beyond 16 KiB: the header goes out, the strips do not.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default the signal sent on crossing the limit ends the process. When it is ignored the
    // write fails with an error instead, and that is what the exporter has to notice.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Just the soft limit is lowered. The hard limit stays, so the old value can be restored below
    // without privileges.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string thrown;
    try {
        exporter.Export(Wide(folder / "limited.tif"), PixelType::UInt16, pixels.data(), {256, 256}, 0, nullptr);
    }
    catch (const ExportRawImageException& e) {
        thrown = e.what();
    }
    // The limit and the handler belong to the whole process, so both are put back before the
    // result is checked. Later tests write files above 16 KiB and would fail under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(thrown.rfind("Failed to write TIFF image. ", 0), 0u) << thrown;
}

// An export over an earlier TIFF that is written in place (here: on a share that cannot say what
// the file carries) and whose process is killed when half the new image is written leaves a torn
// file; the reader puts the earlier content back before it reads, and reads the earlier image.
TEST_F(TiffFiles, AnExportWrittenInPlaceAndKilledMidwayIsReadAsTheEarlierImage)
{
    const auto earlier = Pattern(64 * 2, 64);
    const std::string path = folder / "series.tif";
    exporter.Export(Wide(path), PixelType::UInt16, earlier.data(), {64, 64}, 0, nullptr);
    std::ifstream in(path, std::ios::binary);
    const std::string earlierBytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Set before the fork, so that the child inherits it and its save takes the path that writes
    // in place. It is switched off again once the child has ended.
    Win32Test::AnswerAsAShare(folder.Path().string(), {.attributesUnsupported = true, .groupChangesRefused = false, .refusedAttribute = {}});
    // The later image's file as the exporter writes it, saved over the earlier one by the save
    // helper and killed when half of it is written (only the write in place may cross the limit).
    const auto later = Pattern(256 * 2, 256);
    const std::string elsewhere = folder / "later.tif";
    exporter.Export(Wide(elsewhere), PixelType::UInt16, later.data(), {256, 256}, 0, nullptr);
    std::ifstream laterIn(elsewhere, std::ios::binary);
    const std::string laterBytes{std::istreambuf_iterator<char>(laterIn), std::istreambuf_iterator<char>()};
    // The save runs in a child because the signal has to kill a whole process in the middle of its
    // write, which leaves it no chance to tidy up.
    const pid_t child = ::fork();
    if (child == 0) {
        Win32Save::SafeSave save(path);
        // The child leaves through _exit in every branch, so it runs no destructors or exit
        // handlers of the copied test process; the scratch folder is still needed by the parent.
        // The codes 1, 2 and 3 tell a failed preparation, a finished commit and a failed commit
        // apart.
        if (save.Error() || save.Write(laterBytes) != 0)
            ::_exit(1);
        // Taken after Write has received all the bytes, so the limit first applies to Commit. Half
        // is more than 65536 bytes, well beyond the earlier file with its 8192 bytes of pixels, so
        // the earlier content is fully overwritten when the child dies.
        const rlim_t half = laterBytes.size() / 2;
        const rlimit limit{half, half};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Restores the action that ends the process; were the signal ignored, the write would
        // return an error and the save could clean up after itself.
        std::signal(SIGXFSZ, SIG_DFL);
        ::_exit(save.Commit() == 0 ? 2 : 3);
    }
    const auto status = Win32Testing::WaitForChild(child);
    Win32Test::AnswerAsAShare("");
    // An ordinary exit with any code fails here, since the rest of the test means something only
    // if the child was killed by this signal.
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGXFSZ) << "the export was not killed in its write";
    std::ifstream torn(path, std::ios::binary);
    const std::string tornBytes{std::istreambuf_iterator<char>(torn), std::istreambuf_iterator<char>()};
    // The torn file must differ from both images, or the read below would succeed without any
    // repair. The comparison sits inside ASSERT_TRUE, so a failure does not print the binary
    // content.
    ASSERT_TRUE(tornBytes != earlierBytes && tornBytes != laterBytes) << "the save did not tear the file";

    // Emptied first, so that the message looked for below comes from this Open and not from an
    // earlier save or read.
    Win32Test::ClearDebugOutput();
    TiffReader reader;
    reader.Open(Wide(path));
    EXPECT_EQ(reader.GetImageWidth(), 64u);
    EXPECT_EQ(reader.GetImageHeight(), 64u);
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), reader.GetRawImageData())) << "not the earlier image";
    // The reader says it, and so does the log (the debug output).
    EXPECT_NE(reader.GetOpenNotes().find("its earlier content was put back"), std::string::npos) << reader.GetOpenNotes();
    std::string told;
    for (const std::string& line : Win32Test::DebugOutput())
        told += line;
    EXPECT_NE(told.find("series.tif': a save that wrote"), std::string::npos) << told;
    // A second read finds nothing beside the file.
    reader.Open(Wide(path));
    EXPECT_EQ(reader.GetOpenNotes(), "");
    std::ifstream back(path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(back), std::istreambuf_iterator<char>()) == earlierBytes);
}

TEST_F(TiffFiles, ReadingBackGivesThePixelsAndTheMetadata)
{
    Metadata metadata;
    metadata.Core.Comment = "read back";
    metadata.BinaryResult.PixelSize = std::make_pair(2.5e-10, 2.5e-10);
    metadata.BinaryResult.PixelSizeXUnit = "m";
    metadata.Optics.BeamCurrent = 1.5e-9;
    const auto pixels = Pattern(33 * 2, 64);
    const std::string path = folder / "back.tif";
    exporter.Export(Wide(path), PixelType::UInt16, pixels.data(), {33, 64}, 0, &metadata);

    TiffReader reader;
    reader.Open(Wide(path));
    EXPECT_EQ(reader.GetImageWidth(), 33u);
    EXPECT_EQ(reader.GetImageHeight(), 64u);
    EXPECT_EQ(reader.GetBytesPerSample(), 2);
    EXPECT_EQ(reader.GetSampleFormat(), TiffSampleFormat::UnsignedInteger);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), reader.GetRawImageData()));
    Metadata copy = metadata;
    Metadata readCopy = reader.GetMetadata();
    using namespace Qyr::Oskel::MetadataSerializer;
    // Comparing the XML texts covers whatever the serializer writes, not just the fields set
    // above.
    EXPECT_EQ(Record(readCopy).SerializeToString(Xml), Record(copy).SerializeToString(Xml));

    // A second file without metadata starts from a default record.
    const std::string bare = folder / "bare.tif";
    exporter.Export(Wide(bare), PixelType::Float32, pixels.data(), {4, 4}, 0, nullptr);
    // The same reader is used again on purpose: the comment and the pixel size of the first file
    // must not survive into the second.
    reader.Open(Wide(bare));
    EXPECT_EQ(reader.GetMetadata().Core.Comment, std::nullopt);
    EXPECT_EQ(reader.GetMetadata().BinaryResult.PixelSize, std::nullopt);
    EXPECT_EQ(reader.GetSampleFormat(), TiffSampleFormat::IeeeFloatingPoint);
    EXPECT_EQ(reader.GetBytesPerSample(), 4);
}

// The file as another program reads it: `tiffdump` (libtiff-tools) lists every field by its
// number. A record in nanometres gives its pixels per centimetre; a diffractogram's record in
// reciprocal units gives no length field at all, keeps its unit in the XML record, and the
// reader gives back the size and unit it was written with.
TEST_F(TiffFiles, AnotherProgramReadsTheResolutionInTheRecordsOwnUnit)
{
    if (std::system("command -v tiffdump > /dev/null") != 0)
        GTEST_SKIP() << "tiffdump (libtiff-tools) is not installed";
    const struct {
        const char* name;
        std::pair<double, double> size;
        std::string unit;
        // From the size: 0.01 m / 2e-9 m = 5e6 and 0.01 m / 4e-9 m = 2.5e6. A null x also means
        // that the unit field 65452 must be missing.
        const char* x;   // what tiffdump prints for 65450 and 65451, or null when absent
        const char* y;
    } rows[] = {
        {"2 x 4 nm", {2, 4}, "nm", "65450 (0xffaa) RATIONAL (5) 1<5e+06>", "65451 (0xffab) RATIONAL (5) 1<2.5e+06>"},
        {"1.5625e7 1/m", {1.5625e7, 1.5625e7}, "1/m", nullptr, nullptr},
        {"0.5 1/nm", {0.5, 0.25}, "1/nm", nullptr, nullptr},
    };
    const std::vector<std::uint8_t> pixels(64 * 64 * 4, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Metadata metadata;
        metadata.BinaryResult.PixelSize = row.size;
        metadata.BinaryResult.PixelSizeXUnit = row.unit;
        metadata.BinaryResult.PixelSizeYUnit = row.unit;
        // All rows write to the same name, so from the second row on the export replaces an
        // existing file, whose resolution fields must not show up in the new one.
        const std::string path = folder / "dump.tif";
        exporter.Export(Wide(path), PixelType::Float32, pixels.data(), {64, 64}, 0, &metadata);
        FILE* pipe = popen(("tiffdump '" + path + "' 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string dump;
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            dump.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << dump;
        // An expected text is searched in full. For an absent field the search is for the number
        // with its hexadecimal form, which is how tiffdump begins a field; the bare number might
        // also turn up among the values.
        for (const auto& [tag, expected] : {std::pair{"65450 (0xffaa)", row.x}, std::pair{"65451 (0xffab)", row.y},
                                            std::pair{"65452 (0xffac)", row.x ? "65452 (0xffac) SHORT (3) 1<3>" : nullptr}}) {
            if (expected) {
                EXPECT_NE(dump.find(expected), std::string::npos) << dump;
            } else {
                EXPECT_EQ(dump.find(tag), std::string::npos) << dump;
            }
        }
        EXPECT_NE(dump.find("34683 (0x877b) ASCII"), std::string::npos) << dump;

        TiffReader reader;
        reader.Open(Wide(path));
        const auto& back = reader.GetMetadata().BinaryResult;
        ASSERT_TRUE(back.PixelSize);
        // The size comes back in the record's own unit: 2 nm is read as 2 with "nm", not as 2e-9
        // metres or as a value computed back from the resolution fields.
        EXPECT_DOUBLE_EQ(back.PixelSize->first, row.size.first);
        EXPECT_DOUBLE_EQ(back.PixelSize->second, row.size.second);
        EXPECT_EQ(back.PixelSizeXUnit, row.unit);
        EXPECT_EQ(back.PixelSizeYUnit, row.unit);
    }
}

// A little-endian classic TIFF of one directory, with the entries given and the strip bytes after
// the directory (offsets and byte counts of one strip each, filled in here).
struct CraftedTiff {
    // The map keeps the tags in ascending order, as TIFF demands of a directory, in whatever order
    // they are set.
    std::map<std::uint16_t, std::pair<std::uint16_t, std::vector<std::uint32_t>>> entries;   // tag -> type, values
    std::vector<std::vector<std::uint8_t>> strips;

    // Replaces an entry that exists already, so a test can start from Grey8 and spoil one field.
    void Set(std::uint16_t tag, std::uint32_t value, std::uint16_t fieldType = TIFF_LONG)
    {
        entries[tag] = {fieldType, {value}};
    }

    // Lays the file out as header, directory, value lists and strips. The strip offsets are needed
    // in the directory before the strips are written, so the positions are computed first. Returns
    // the path, ready to be opened.
    std::string WriteTo(const std::string& path)
    {
        std::vector<std::uint32_t> offsets, counts;
        const std::size_t count = entries.size() + (strips.empty() ? 0 : 2);
        // 8 bytes of header, 2 for the entry count, 12 per entry, 4 for the next directory, and
        // 512 kept for the lists of offsets and counts, enough for 64 strips. The seven fields of
        // Grey8 plus the two strip fields give 8 + 2 + 108 + 4 + 512 = 634 as the start of the
        // first strip.
        std::uint32_t dataStart = 8 + 2 + std::uint32_t(count) * 12 + 4 + 64 * 4 * 2;
        for (const auto& strip : strips) {
            offsets.push_back(dataStart);
            counts.push_back(std::uint32_t(strip.size()));
            dataStart += std::uint32_t(strip.size());
        }
        if (!strips.empty()) {
            entries[TIFFTAG_STRIPOFFSETS] = {TIFF_LONG, offsets};
            entries[TIFFTAG_STRIPBYTECOUNTS] = {TIFF_LONG, counts};
        }
        // The length is given because the text contains a zero byte, at which the string would
        // otherwise end.
        std::string bytes = std::string("II*\0", 4);
        // The bytes go out in the machine's own order, which must be little-endian to agree with
        // the "II" mark.
        const auto u16 = [&](std::uint16_t v) { bytes.append(reinterpret_cast<const char*>(&v), 2); };
        const auto u32 = [&](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
        u32(8);
        u16(std::uint16_t(entries.size()));
        std::string arrays;
        // The entries now include the two strip fields, so nine of them put the lists at 8 + 2 +
        // 108 + 4 = 122.
        const std::uint32_t arrayStart = 8 + 2 + std::uint32_t(entries.size()) * 12 + 4;
        for (const auto& [tag, entry] : entries) {
            const auto& [fieldType, values] = entry;
            u16(tag);
            u16(fieldType);
            u32(std::uint32_t(values.size()));
            // TIFF stores a value that fits into four bytes in the entry itself. A SHORT fills the
            // first two, and two zero bytes complete the field.
            if (values.size() == 1) {
                if (fieldType == TIFF_SHORT) {
                    u16(std::uint16_t(values[0]));
                    u16(0);
                }
                else
                    u32(values[0]);
            }
            else {
                // Longer lists are stored behind the directory, and the entry holds their offset.
                // Each value takes four bytes, so a list has to be of type TIFF_LONG.
                u32(arrayStart + std::uint32_t(arrays.size()));
                for (const std::uint32_t v : values)
                    arrays.append(reinterpret_cast<const char*>(&v), 4);
            }
        }
        // An offset of 0 says that no further directory follows.
        u32(0);
        bytes += arrays;
        // By now dataStart is the end of the last strip; taking off the strips' total size gives
        // the start of the first again. Strips of 6, 6 and 3 bytes end at 649, and 649 - 15 = 634.
        // The gap after the lists is filled with zeros, and max keeps the lists from being cut.
        bytes.resize(std::max<std::size_t>(bytes.size(), dataStart - [&] {
                         std::size_t total = 0;
                         for (const auto& s : strips)
                             total += s.size();
                         return total;
                     }()),
                     '\0');
        for (const auto& strip : strips)
            bytes.append(reinterpret_cast<const char*>(strip.data()), strip.size());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
};

// The valid base for the crafted files: uncompressed grey with one 8-bit sample per pixel. It has
// no strips yet; the caller adds those that fit or contradict the size given here.
CraftedTiff Grey8(std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip)
{
    CraftedTiff tiff;
    tiff.Set(TIFFTAG_IMAGEWIDTH, width);
    tiff.Set(TIFFTAG_IMAGELENGTH, height);
    tiff.Set(TIFFTAG_BITSPERSAMPLE, 8, TIFF_SHORT);
    tiff.Set(TIFFTAG_COMPRESSION, 1, TIFF_SHORT);
    tiff.Set(TIFFTAG_PHOTOMETRIC, 1, TIFF_SHORT);
    tiff.Set(TIFFTAG_SAMPLESPERPIXEL, 1, TIFF_SHORT);
    tiff.Set(TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    return tiff;
}

TEST_F(TiffFiles, CraftedFilesAreRefusedOrReadWithinTheBuffer)
{
    // Strips that continue each other's count, such as 0, 6 and 12 as first values, make a good
    // image read as 0, 1, 2 and so on across the strip borders.
    const auto strip = [](std::size_t bytes, std::uint8_t first) {
        std::vector<std::uint8_t> data(bytes);
        std::iota(data.begin(), data.end(), first);
        return data;
    };
    const struct {
        const char* name;
        std::function<CraftedTiff()> make;
        // Just the beginning of the message is compared. A declared size of 2^16 x 2^15 is exactly
        // the 2147483648 bytes allowed, so those rows pass the size check and must fail on the
        // strip or the compression; 2^20 x 2^20 is beyond it.
        const char* error;   // "" when the file reads
    } rows[] = {
        {"zero rows per strip", [&] { auto t = Grey8(4, 4, 0); t.strips = {strip(16, 0)}; return t; }, "Unable to open Tiff file"},
        {"huge dimensions, many strips", [&] { auto t = Grey8(1u << 20, 1u << 20, 1); t.strips = {strip(16, 0)}; return t; },
         "Unable to open Tiff file"},
        {"huge dimensions, one strip", [&] { auto t = Grey8(1u << 20, 1u << 20, 1u << 20); t.strips = {strip(16, 0)}; return t; },
         "Unable to open Tiff file, image data of 1048576 x 1048576 pixels exceeds 2147483648 bytes"},
        {"12-bit samples", [&] { auto t = Grey8(4, 4, 4); t.Set(TIFFTAG_BITSPERSAMPLE, 12, TIFF_SHORT); t.strips = {strip(24, 0)}; return t; },
         "Unable to open Tiff file, unsupported bits per sample: 12"},
        {"separate planes", [&] {
             // The file is complete, with one full 16-byte strip for each of the three planes, so
             // the planar layout is the one reason to refuse it.
             auto t = Grey8(4, 4, 4);
             t.Set(TIFFTAG_SAMPLESPERPIXEL, 3, TIFF_SHORT);
             t.Set(TIFFTAG_PHOTOMETRIC, 2, TIFF_SHORT);
             t.Set(TIFFTAG_PLANARCONFIG, 2, TIFF_SHORT);
             t.strips = {strip(16, 0), strip(16, 16), strip(16, 32)};
             return t;
         }, "Unable to open Tiff file, separate sample planes are not supported"},
        {"strip shorter than its rows", [&] { auto t = Grey8(4, 4, 4); t.strips = {strip(10, 0)}; return t; },
         "Unable to open Tiff file, error while reading image data"},
        // Refused before the 2 GiB buffer is allocated (and cleared).
        {"2 GiB declared in a 16-byte strip", [&] { auto t = Grey8(1u << 16, 1u << 15, 1u << 15); t.strips = {strip(16, 0)}; return t; },
         "Unable to open Tiff file, error while reading image data"},
        {"2 GiB declared in a compression libtiff does not know",
         [&] { auto t = Grey8(1u << 16, 1u << 15, 1u << 15); t.Set(TIFFTAG_COMPRESSION, 256, TIFF_SHORT); t.strips = {strip(16, 0)}; return t; },
         "Unable to open Tiff file, unsupported compression: 256"},
        {"fewer strips than the rows need", [&] { auto t = Grey8(4, 4, 1); t.strips = {strip(4, 0), strip(4, 4)}; return t; },
         "Unable to open Tiff file, error while reading image data"},
        {"partial last strip", [&] { auto t = Grey8(3, 5, 2); t.strips = {strip(6, 0), strip(6, 6), strip(3, 12)}; return t; }, ""},
        {"rows per strip above the height", [&] { auto t = Grey8(3, 5, 1000); t.strips = {strip(15, 0)}; return t; }, ""},
        {"no rows per strip", [&] { auto t = Grey8(3, 5, 0); t.entries.erase(TIFFTAG_ROWSPERSTRIP); t.strips = {strip(15, 0)}; return t; }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.make().WriteTo(folder / (std::string(row.name) + ".tif"));
        TiffReader reader;
        std::string thrown;
        try {
            reader.Open(Wide(path));
        }
        catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        // An empty text marks the files that must read.
        if (*row.error) {
            EXPECT_EQ(thrown.rfind(row.error, 0), 0u) << thrown;
        }
        else {
            ASSERT_EQ(thrown, "");
            // Fatal, because the loop below reads 15 bytes from the reader's buffer and must not
            // start if the image has another size.
            ASSERT_EQ(reader.GetImageWidth() * reader.GetImageHeight(), 15u);
            for (std::uint8_t i = 0; i < 15; ++i)
                EXPECT_EQ(reader.GetRawImageData()[i], i);
        }
    }
}

// Run in a process of its own (death-test style "threadsafe" starts the test binary again), so
// that the first writers and readers of the process start on several threads at once.
TEST(TiffTagExtender, FirstWritersAndReadersOnSeveralThreadsAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Win32Testing::ScratchFolder folder;
    const auto run = [&folder] {
        constexpr int threads = 8;
        std::atomic<int> ready{0};
        std::atomic<int> good{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                ++ready;
                // The threads spin here until the eighth has counted itself, so that they reach
                // their first export together. Without it, an early thread could finish the
                // one-time setup before the others begin.
                while (ready.load() < threads) {
                }
                Metadata metadata;
                metadata.Core.Comment = "thread " + std::to_string(t);
                const std::vector<std::uint8_t> pixels(16 * 16, std::uint8_t(t));
                const std::wstring path = Wide(folder / ("thread" + std::to_string(t) + ".tif"));
                TiffExporter().Export(path, PixelType::UInt8, pixels.data(), {16, 16}, 0, &metadata);
                TiffReader reader;
                reader.Open(path);
                // Each thread has its own file, comment and pixel value, so content taken from
                // another thread shows. Index 255 is the last of the 16 x 16 pixels.
                if (reader.GetMetadata().Core.Comment == metadata.Core.Comment && reader.GetRawImageData()[255] == t)
                    ++good;
            });
        }
        for (auto& worker : workers)
            worker.join();
        // All workers are joined by now, so the count is final. An exception that leaves a thread
        // ends the process abnormally, which the parent also sees as a failure because it expects
        // exit code 0.
        std::exit(good.load() == threads ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TiffFiles, TheExtenderRefusesANullHandle)
{
    try {
        // The null handle has to be caught before it gets to libtiff, and reported as an exception
        // with this exact text.
        MergeCustomTiffFields(nullptr);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Tiff instance does not exist.");
    }
}

} // namespace

} // namespace TiffTests
