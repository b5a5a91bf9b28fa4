// The files of an image export: each TIFF file carries its own frame's metadata (the pixel size per
// centimetre, the metadata document) beside the pixels the raw-image library wrote, read back here
// from the file's bytes by the published TIFF layout.

#include "ExportSupport.h"

#include "Export/ExportedImageFiles.h"
#include "Metadata/Metadata.h"
#include "MetadataCom/MetadataConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace ExportedImageFilesTests {

using namespace ExportSupport;
namespace fs = std::filesystem;

// The first directory of a little-endian TIFF file: tag -> (type, count, value or offset), and the
// file's bytes to follow the offsets.
struct Tiff {
    struct Entry {
        std::uint16_t type = 0;
        std::uint32_t count = 0, value = 0;
    };
    std::vector<unsigned char> bytes;
    std::map<std::uint16_t, Entry> entries;

    std::uint32_t U32(std::size_t at) const
    {
        return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | std::uint32_t(bytes.at(at + 3)) << 24;
    }
    std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); }
    bool Has(std::uint16_t tag) const { return entries.count(tag) != 0; }
    // A SHORT or LONG held in the entry itself.
    std::uint32_t Value(std::uint16_t tag) const
    {
        const Entry& e = entries.at(tag);
        return e.type == 3 ? (e.value & 0xFFFF) : e.value;
    }
    double Rational(std::uint16_t tag) const
    {
        const Entry& e = entries.at(tag);
        return static_cast<double>(U32(e.value)) / static_cast<double>(U32(e.value + 4));
    }
    std::string Ascii(std::uint16_t tag) const
    {
        const Entry& e = entries.at(tag);
        const std::size_t at = e.count <= 4 ? 0 : e.value;
        return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + e.count - 1));
    }
};

Tiff ReadTiff(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    Tiff tiff;
    tiff.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    EXPECT_GE(tiff.bytes.size(), 8u);
    if (tiff.bytes.size() < 8)
        return tiff;
    EXPECT_EQ(tiff.U16(0), 0x4949) << "little-endian";
    EXPECT_EQ(tiff.U16(2), 42);
    const std::uint32_t ifd = tiff.U32(4);
    const std::uint16_t count = tiff.U16(ifd);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::size_t at = ifd + 2 + 12u * i;
        tiff.entries[tiff.U16(at)] = {tiff.U16(at + 2), tiff.U32(at + 4), tiff.U32(at + 8)};
    }
    return tiff;
}

// Two frames of a series with pixel sizes of 2 and 3 Angstrom in metres: each file says its own.
TEST(ExportedImageFiles, TiffFilesCarryTheirFramesMetadata)
{
    ComApartment apartment;
    std::string pattern = (fs::temp_directory_path() / "qyr-exported-XXXXXX").string();
    const fs::path folder = mkdtemp(pattern.data());
    Filters::MemoryImageData frames;
    const double sizes[] = {2e-10, 3e-10};
    for (int i = 0; i < 2; ++i) {
        Qyr::MetadataLib::Metadata record;
        record.BinaryResult.PixelSize = std::make_pair(sizes[i], sizes[i]);
        record.BinaryResult.PixelSizeXUnit = "m";
        record.BinaryResult.PixelSizeYUnit = "m";
        auto metadata = NewMetadata();
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
        frames.Append(MakeImage<std::int16_t>(2, 2, 1, {-1, 2, -300, 4}), metadata, std::chrono::milliseconds(i));
    }
    WriteExportedImageFiles(frames, (folder / "HAADF.tif").wstring(), true);

    for (int i = 0; i < 2; ++i) {
        const fs::path file = folder / ("HAADF " + std::to_string(i) + ".tif");
        const Tiff tiff = ReadTiff(file);
        ASSERT_TRUE(tiff.Has(65450) && tiff.Has(65451) && tiff.Has(65452) && tiff.Has(34683)) << file;
        // Pixels per centimetre: 0.01 m / pixel size; unit code 3 (centimetre).
        EXPECT_NEAR(tiff.Rational(65450), 0.01 / sizes[i], 1e-6 * 0.01 / sizes[i]) << file;
        EXPECT_NEAR(tiff.Rational(65451), 0.01 / sizes[i], 1e-6 * 0.01 / sizes[i]) << file;
        EXPECT_EQ(tiff.Value(65452), 3u);
        const std::string xml = tiff.Ascii(34683);
        EXPECT_NE(xml.find("PixelSize"), std::string::npos) << xml.substr(0, 200);
        EXPECT_TRUE(tiff.Has(34682)) << "the text record of a pixel size in metres";
        // The pixels and their signed sample form as the raw-image library wrote them.
        EXPECT_EQ(tiff.Value(256), 2u);
        EXPECT_EQ(tiff.Value(257), 2u);
        EXPECT_EQ(tiff.Value(258), 16u);
        ASSERT_TRUE(tiff.Has(339));
        EXPECT_EQ(tiff.Value(339), 2u) << "signed integer samples";
        ASSERT_TRUE(tiff.Has(273));
        const std::uint32_t strip = tiff.entries.at(273).count == 1 ? tiff.Value(273) : tiff.U32(tiff.Value(273));
        std::vector<std::int16_t> pixels;
        for (std::uint32_t p = 0; p < 4; ++p)
            pixels.push_back(static_cast<std::int16_t>(tiff.U16(strip + 2 * p)));
        EXPECT_EQ(pixels, (std::vector<std::int16_t>{-1, 2, -300, 4}));
    }
    std::error_code error;
    fs::remove_all(folder, error);
}

} // namespace ExportedImageFilesTests
