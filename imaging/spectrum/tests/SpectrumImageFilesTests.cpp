// The spectrum-image files that read back what they wrote (TSF, SER, FRS): byte layouts, round
// trips in every encoding, the destination reuse rule, refusals and the report of a destructor
// that cannot finish its file.

#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/SpectrumFiles.h"

#include "filefaults.h"
#include "win32testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace SpectrumImageFilesTests {

using namespace Qyr::Imaging::Spectrum;
using Qyr::Imaging::range;
using Qyr::Imaging::rectangle;
namespace fs = std::filesystem;

// Writes spectrum images with the TSF, SER and FRS writers into a temporary folder, then checks
// the raw bytes or the values read back. Header and RandomImage build the input, Values flattens
// an image to doubles so that different encodings can be compared, and ParseSer decodes SER bytes
// without the production readers. Many tests put the writer in a braced scope, because its
// destructor completes the file and the bytes are examined only afterwards. Other tests read
// through a writer that is still open. The offset limit, the failure handler and the file size
// limit reach beyond one object, so the tests that set them also put them back.
struct Folder {
    // The running test's name goes into the path, which keeps the tests of this suite out of each
    // other's folders. It also means that a Folder can be made only while a test is running.
    fs::path path = fs::temp_directory_path() /
                    ("spectrum-image-files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    Folder() { fs::create_directories(path); }
    // Writers are declared after the folder and therefore destroyed before it, so their files are
    // closed by the time the tree is removed.
    ~Folder() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
};

// A file that cannot be opened gives an empty vector and no error, so callers check the size
// before they index.
std::vector<unsigned char> Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// There is no bounds check here; the size assertion in the calling test has to come first.
std::uint32_t U32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return ReadLittleU32(bytes.data() + at);
}

// Dispersion and offset get distinct non-zero values, so a round trip that loses or swaps them is
// noticed.
SpectrumHeader Header(int w, int h, int bins, SpectrumEncoding encoding, int dimensionality)
{
    SpectrumHeader header;
    header.size = {w, h};
    header.bin_count = bins;
    header.encoding = encoding;
    header.dimensionality = dimensionality;
    header.info.dispersion = 10;
    header.info.offset = -100;
    return header;
}

// A dense block of random sparse counts (about one bin in five non-zero).
dynamic_spectrum_image_ref RandomImage(int w, int h, int bins, SpectrumEncoding encoding, unsigned seed)
{
    // The same arguments and seed give the same image again, which lets a test rebuild its
    // expected data instead of keeping the source. Non-zero values run from 1 to 250, so they fit
    // into UInt8 and are exact in every encoding, while the long runs of zeros exercise the TSF
    // packing.
    SpectrumHeader header = Header(w, h, bins, encoding, 2);
    auto image = MakeDenseSpectrumImage({0, 0, w, h}, {0, bins}, header);
    std::mt19937 random(seed);
    DispatchEncoding(encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto data = image.get_spectrum_image_data<T>();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int b = 0; b < bins; ++b)
                    data.at(x, y, b) = random() % 5 == 0 ? static_cast<T>(random() % 250 + 1) : T(0);
    });
    return image;
}

// Values of the block as doubles in pixel, bin order.
std::vector<double> Values(const dynamic_spectrum_image_ref& image)
{
    // Bin b of pixel (x, y) lands at index (y * width + x) * bins + b; tests use this to cut out
    // single pixels.
    std::vector<double> out;
    DispatchEncoding(image.encoding, [&](auto type) {
        using T = typename decltype(type)::type;
        const auto data = image.get_spectrum_image_data<T>();
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                for (int b = 0; b < image.bin_count; ++b)
                    out.push_back(static_cast<double>(data.at(x, y, b)));
    });
    return out;
}

TEST(SpectrumImageFiles, TsfLayoutOfTwoPixels)
{
    Folder folder;
    const std::string file = folder.File("two.tsf");
    std::vector<std::uint8_t> first{1, 2, 3, 4}, second{0, 0, 0, 9};
    {
        // Pixel 1 is written before pixel 0, to show that records lie in the order of writing and
        // the table alone ties them to pixels.
        FileIoTempSpectrumFormat tsf(file, Header(2, 1, 4, UInt8, 1));
        tsf.WriteData(1, 0, {first.data(), UInt8, 4, {}});
        tsf.WriteData(0, 0, {second.data(), UInt8, 4, {}});
    }
    const auto bytes = Bytes(file);
    // The offset table starts at byte 55 with four bytes per pixel, so two pixels end it at 63.
    // The first record has no zeros and takes four bytes, 63 to 66; the second is packed into
    // three, from 67 on.
    ASSERT_EQ(bytes.size(), 63u + 4u + 3u) << "records follow the header and table";
    EXPECT_EQ(ReadLittleI32(bytes.data() + 6), 4);    // bin count
    EXPECT_EQ(ReadLittleI32(bytes.data() + 14), 2);   // width
    EXPECT_EQ(U32(bytes, 55 + 4), 63u);               // entry 1: the first record
    EXPECT_EQ(U32(bytes, 55), 67u);                   // entry 0: the second
    // 0 0 0 9 encodes as a zero, its count 2, then 9.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 67, bytes.end()), (std::vector<unsigned char>{0, 2, 9}));
}

TEST(SpectrumImageFiles, TsfReadsWhatWasWrittenInAnyOrder)
{
    Folder folder;
    // The loop relies on the encodings being consecutive numbers from UInt8 to Float64.
    for (int encoding = UInt8; encoding <= Float64; ++encoding) {
        const std::string file = folder.File("order" + std::to_string(encoding) + ".tsf");
        FileIoTempSpectrumFormat tsf(file, Header(3, 2, 16, static_cast<SpectrumEncoding>(encoding), 2));
        // The source stays UInt16 whatever the file's encoding is, so the values are converted on
        // writing and GetSlice returns them in the file's own encoding.
        const auto source = RandomImage(3, 2, 16, UInt16, 7u + static_cast<unsigned>(encoding));
        // Out of order, with a rewrite and a read between two writes; pixel (0, 1) stays unwritten.
        tsf.WriteData(2, 1, PixelSpectrum(source, 0, 0));   // replaced below
        tsf.WriteData(1, 0, PixelSpectrum(source, 1, 0));
        StlSpectrum back(UInt16, 16, {});
        // Moves the file position away from the end between two writes.
        tsf.ReadData(1, 0, back);
        tsf.WriteData(2, 1, PixelSpectrum(source, 2, 1));   // the last pixel, rewritten after a read
        StlSpectrum earlier(UInt16, 16, {});
        tsf.ReadData(1, 0, earlier);   // a record before the end: the next write must go back to the end
        tsf.WriteData(0, 0, PixelSpectrum(source, 0, 0));
        tsf.WriteData(2, 0, PixelSpectrum(source, 2, 0));
        tsf.WriteData(1, 1, PixelSpectrum(source, 1, 1));

        const auto slice = tsf.GetSlice({0, 0, 3, 2}, {0, 16}, nullptr);
        EXPECT_EQ(slice.encoding, encoding);
        // Pixel (0, 1) is number 1 * 3 + 0 = 3 in the flattened order, so its 16 bins are elements
        // 48 to 63. An unwritten pixel reads as zeros and not as an error.
        auto expected = Values(source);
        std::fill(expected.begin() + 3 * 16, expected.begin() + 4 * 16, 0.0);   // (0, 1) never written
        EXPECT_EQ(Values(slice), expected) << "encoding " << encoding;
        // Pixel (1, 0) is number 1, elements 16 to 31. Both reads of it must agree, although
        // another pixel was rewritten in between.
        const auto firstPixel = Values(SinglePixelRef(back));
        EXPECT_EQ(firstPixel, std::vector<double>(expected.begin() + 16, expected.begin() + 32));
        EXPECT_EQ(Values(SinglePixelRef(earlier)), firstPixel);
    }
}

TEST(SpectrumImageFiles, TsfRefusals)
{
    Folder folder;
    FileIoTempSpectrumFormat tsf(folder.File("r.tsf"), Header(2, 1, 4, UInt8, 1));
    std::vector<std::uint8_t> three{1, 2, 3};
    try {
        tsf.WriteData(0, 0, {three.data(), UInt8, 3, {}});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "WriteData: binCounts do not match");
    }
    try {
        // The mismatch is refused for reading as well: the destination must have the file's bin
        // count and is not resized.
        StlSpectrum wrong(UInt8, 3, {});
        tsf.ReadData(0, 0, wrong);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ReadData: binCounts do not match");
    }
    // The bin count is right this time, so the encoding is the one thing left to refuse.
    StlSpectrum wide(UInt32, 4, {});
    EXPECT_THROW(tsf.WriteData(0, 0, wide), std::runtime_error) << "32-bit sources are not supported";
    // Bad bin ranges raise std::invalid_argument, which is not a std::runtime_error, so callers
    // that catch only the latter would let it pass.
    EXPECT_THROW(tsf.GetSlice({0, 0, 1, 1}, {0, 5}, nullptr), std::invalid_argument) << "bins beyond the bin count";
    EXPECT_THROW(FileIoTempSpectrumFormat(folder.File("missing/x.tsf"), Header(1, 1, 4, UInt8, 0)), std::runtime_error);
}

TEST(SpectrumImageFiles, TsfRefusesOffsetsBeyondTheTableWidth)
{
    Folder folder;
    // The limit is static and applies to every TSF object in the process; lowering it avoids
    // writing gigabytes to reach the real one.
    FileIoTempSpectrumFormat::SetOffsetLimitForTesting(100);
    FileIoTempSpectrumFormat tsf(folder.File("big.tsf"), Header(2, 1, 32, UInt8, 1));
    std::vector<std::uint8_t> full(32, 1);
    tsf.WriteData(0, 0, {full.data(), UInt8, 32, {}});   // 63 + 32 = 95 fits
    // The second record would start at 95, still below the limit, but end at 127. The size of the
    // record has to be counted in, not just its start.
    EXPECT_THROW(tsf.WriteData(1, 0, {full.data(), UInt8, 32, {}}), std::runtime_error);
    // Restored to the largest value that a 32-bit table entry can hold, before the remaining
    // checks run.
    FileIoTempSpectrumFormat::SetOffsetLimitForTesting(0xFFFFFFFFull);
    StlSpectrum back(UInt8, 32, {});
    tsf.ReadData(1, 0, back);
    EXPECT_EQ(Values(SinglePixelRef(back)), std::vector<double>(32, 0.0)) << "the refused pixel stays unwritten";
}

TEST(SpectrumImageFiles, SerLayouts)
{
    Folder folder;
    struct Row {
        int w, h, bins;
        SpectrumEncoding encoding;
        int dimensionality;
        std::uint32_t arrayOffset, firstElement, elementBytes;
    };
    // A spot has no dimension records, so the arrays start right after the 30-byte header; one
    // element needs 4 + 4 bytes of offsets, which puts the data at 38. Its size is 26 + 2048 * 4.
    // The 3 x 2 raster adds two records of 32 bytes, 30 + 64 = 94, then 6 * 8 = 48 bytes of
    // offsets, and its elements take 26 + 4 * 2 = 34.
    for (const Row& row : {Row{1, 1, 2048, UInt32, 0, 30, 38, 26 + 8192}, Row{3, 2, 4, UInt16, 2, 94, 94 + 48, 34}}) {
        const std::string file = folder.File("layout.ser");
        {
            // No pixel is written: the header and the complete offset arrays must come from
            // construction and destruction alone.
            FileIoSer ser(file, Header(row.w, row.h, row.bins, row.encoding, row.dimensionality));
        }
        const auto bytes = Bytes(file);
        const std::uint32_t n = static_cast<std::uint32_t>(row.w * row.h);
        // The file ends with the two offset arrays, although the offsets in them already point to
        // where the elements will go.
        ASSERT_EQ(bytes.size(), row.arrayOffset + 8 * n);
        EXPECT_EQ(bytes[0], 0x49);
        EXPECT_EQ(ReadLittleI32(bytes.data() + 22), static_cast<std::int32_t>(row.arrayOffset));
        EXPECT_EQ(ReadLittleI32(bytes.data() + 26), row.dimensionality);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Elements have a fixed size, so their places follow from the index. For the raster,
            // element 2 lies at 142 + 2 * 34 = 210.
            EXPECT_EQ(U32(bytes, row.arrayOffset + 4 * i), row.firstElement + i * row.elementBytes);
            EXPECT_EQ(U32(bytes, row.arrayOffset + 4 * n + 4 * i), 0u);
        }
        if (row.dimensionality == 2) {
            // The first dimension is the width, at 30; the second is the height, one 32-byte
            // record further on, at 62.
            EXPECT_EQ(ReadLittleI32(bytes.data() + 30), 3);
            EXPECT_EQ(ReadLittleI32(bytes.data() + 62), 2);
        }
    }
}

// A SER file read by the published layout alone: the 30-byte header, the dimension records (size,
// calibration offset and delta, element, description and units), the data and tag offset arrays,
// and each element's 26-byte header and values.
struct SerFile {
    std::int32_t dataType = 0, tagType = 0, total = 0, valid = 0, arrayOffset = 0, dimensions = 0;
    std::vector<std::int32_t> sizes;
    // Where the dimension records end according to their own lengths, kept apart from arrayOffset
    // so that the two can be compared.
    std::int64_t afterDimensions = 0;
    std::vector<std::uint32_t> dataOffsets, tagOffsets;
    // May hold fewer entries than total, when the file ends before some element.
    std::vector<std::vector<std::uint16_t>> elements;   // UInt16 values of each element
};

// Decodes with its own little-endian readers, so a mistake in the production helpers cannot hide
// itself. Access goes through at(), so a truncated file raises std::out_of_range instead of
// reading past the end.
SerFile ParseSer(const std::vector<unsigned char>& b)
{
    const auto i32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | std::uint32_t(b.at(at + 3)) << 24);
    };
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8); };
    SerFile f;
    EXPECT_EQ(u16(0), 0x4949);
    EXPECT_EQ(u16(2), 0x0197);
    EXPECT_EQ(u16(4), 0x0210);
    f.dataType = i32(6);
    f.tagType = i32(10);
    f.total = i32(14);
    f.valid = i32(18);
    f.arrayOffset = i32(22);
    f.dimensions = i32(26);
    std::size_t at = 30;
    for (int d = 0; d < f.dimensions; ++d) {
        f.sizes.push_back(i32(at));
        // Skips the size, two 8-byte calibration values and the calibration element, 24 bytes in
        // all. The two texts that follow each have a 4-byte length in front, so a record's size
        // depends on its content.
        at += 4 + 8 + 8 + 4;
        at += 4 + static_cast<std::size_t>(i32(at));   // description
        at += 4 + static_cast<std::size_t>(i32(at));   // units
    }
    f.afterDimensions = static_cast<std::int64_t>(at);
    // The tag offsets follow the data offsets directly, so tag i is entry total + i of one run of
    // 32-bit numbers.
    for (int i = 0; i < f.total; ++i) {
        f.dataOffsets.push_back(static_cast<std::uint32_t>(i32(f.arrayOffset + 4 * i)));
        f.tagOffsets.push_back(static_cast<std::uint32_t>(i32(f.arrayOffset + 4 * (f.total + i))));
    }
    for (const auto offset : f.dataOffsets) {
        // Offsets are filled in even for elements that were never written, so a file may end
        // before they point to anything.
        if (offset + 26 > b.size())
            break;
        EXPECT_EQ(u16(offset + 20), 2) << "UInt16 elements";
        // The element states its own value count at byte 22, and the values start at byte 26. They
        // are read as two bytes each, which is why this parser suits UInt16 files alone.
        std::vector<std::uint16_t> values(static_cast<std::size_t>(i32(offset + 22)));
        for (std::size_t v = 0; v < values.size(); ++v)
            values[v] = u16(offset + 26 + 2 * v);
        f.elements.push_back(values);
    }
    return f;
}

// The header agrees with its data: the dimension sizes multiply to the element count, and a header
// that cannot say so (a "spot" of several pixels, a "line" of several rows) is refused before any
// file exists. Cube views give a one-row image the line form W x 1 and a one-column image the
// raster form 1 x H.
TEST(SpectrumImageFiles, SerHeaderAgreesWithItsData)
{
    Folder folder;
    struct Row {
        int w, h, dimensionality;
        std::vector<std::int32_t> sizes;   // empty: refused
    };
    const Row rows[] = {{1, 1, 0, {}},        {4, 1, 1, {4}},  {3, 2, 2, {3, 2}},
                        {1, 3, 2, {1, 3}},    {1, 3, 1, {}},   {2, 2, 0, {}},
                        {3, 2, 1, {}},        {2, 1, 0, {}}};
    for (const Row& row : rows) {
        const std::string file = folder.File("h.ser");
        // The rows share one file name. Without the removal, a file from an earlier row would make
        // the check that a refused row creates nothing fail.
        fs::remove(file);
        const auto header = Header(row.w, row.h, 3, UInt16, row.dimensionality);
        const std::string name = std::to_string(row.w) + "x" + std::to_string(row.h) + " d" + std::to_string(row.dimensionality);
        // The rule under test: dimensionality 0 needs exactly one pixel and dimensionality 1
        // exactly one row. So 1 x 3 is refused as a line but accepted as a raster, and
        // dimensionality 2 is never refused in these rows.
        if (row.dimensionality == 0 ? row.w * row.h != 1 : row.dimensionality == 1 && row.h != 1) {
            EXPECT_THROW(FileIoSer(file, header), std::runtime_error) << name;
            EXPECT_FALSE(fs::exists(file)) << name;
            continue;
        }
        {
            FileIoSer ser(file, header);
            auto source = RandomImage(row.w, row.h, 3, UInt16, 11);
            ser.SetSlice({0, 0, row.w, row.h}, {0, 3}, source);
        }
        const SerFile parsed = ParseSer(Bytes(file));
        EXPECT_EQ(parsed.dataType, 0x4120) << name;
        EXPECT_EQ(parsed.tagType, 0) << name;
        EXPECT_EQ(parsed.dimensions, row.dimensionality) << name;
        EXPECT_EQ(parsed.sizes, row.sizes) << name;
        // Starting from 1 makes the spot work too: it has no dimension sizes, and its element
        // count is 1.
        std::int32_t product = 1;
        for (const auto size : parsed.sizes)
            product *= size;
        EXPECT_EQ(parsed.total, product) << name;
        EXPECT_EQ(parsed.valid, product) << name;
        // The offset stated in the header must be the place where the dimension records really
        // end.
        EXPECT_EQ(parsed.arrayOffset, parsed.afterDimensions) << name;
        EXPECT_EQ(parsed.tagOffsets, std::vector<std::uint32_t>(static_cast<std::size_t>(product), 0u)) << name;
        // Rebuilt from the same seed, so the expectation does not depend on the image that was
        // handed to the writer.
        const auto expected = Values(RandomImage(row.w, row.h, 3, UInt16, 11));
        std::vector<double> got;
        for (const auto& element : parsed.elements)
            got.insert(got.end(), element.begin(), element.end());
        EXPECT_EQ(got, expected) << name;
    }
    // The header a cube file's view gives: 5 x 1 is a line, 1 x 5 a raster of one column.
    for (const auto& [w, h, dimensionality] : {std::tuple{5, 1, 1}, std::tuple{1, 5, 2}, std::tuple{1, 1, 0}}) {
        // The dimensionality of -1 passed in fits no image; the value checked below has to be
        // worked out from width and height by the cube file.
        auto cubeHeader = Header(w, h, 3, UInt16, -1);
        const auto viewHeader = FileIoCompressedSpectrum(folder.File("v.ccube"), cubeHeader, 0).GetHeader();
        EXPECT_EQ(viewHeader.dimensionality, dimensionality) << w << "x" << h;
        const std::string file = folder.File("v.ser");
        {
            // Construction alone is the point: the header taken from the cube view must be
            // accepted by the SER writer. No element data is written, so the parser finds offsets
            // but no elements.
            FileIoSer ser(file, viewHeader);
        }
        const SerFile parsed = ParseSer(Bytes(file));
        std::int32_t product = 1;
        for (const auto size : parsed.sizes)
            product *= size;
        EXPECT_EQ(parsed.total, product) << w << "x" << h;
        EXPECT_EQ(parsed.total, w * h);
    }
}

TEST(SpectrumImageFiles, RoundTripsInEveryEncoding)
{
    Folder folder;
    for (const char* kind : {"ser", "frs", "tsf"}) {
        for (int e = UInt8; e <= Float64; ++e) {
            const auto encoding = static_cast<SpectrumEncoding>(e);
            const std::string file = folder.File(std::string("round.") + kind);
            const auto header = Header(3, 2, 24, encoding, 2);
            auto writer = CreateFileIo(file, header, nullptr);
            const bool tsf = std::string(kind) == "tsf";
            // TSF does not accept 32-bit sources, so it is always fed UInt16 and converts to the
            // file's encoding. The other two need the source in the file's encoding.
            const auto source = RandomImage(3, 2, 24, tsf ? UInt16 : encoding, 40u + static_cast<unsigned>(e));
            writer->SetSlice({0, 0, 3, 2}, {0, 24}, source);
            // Read through the same open writer, so what was written must be visible without
            // closing the file. The -1 edges ask for the whole image.
            const auto slice = writer->GetSlice({0, 0, -1, -1}, {0, 24}, nullptr);
            EXPECT_EQ(slice.encoding, e) << kind;
            EXPECT_EQ(Values(slice), Values(source)) << kind << " encoding " << e;
            // The energy axis comes back as written.
            EXPECT_EQ(slice.info.offset, header.info.offset) << kind;
            EXPECT_EQ(slice.info.dispersion, header.info.dispersion) << kind;
            EXPECT_EQ(writer->GetHeader().info.offset, header.info.offset) << kind;
            EXPECT_EQ(writer->GetHeader().info.dispersion, header.info.dispersion) << kind;
            // Covers pixels (1, 1) and (2, 1), an area that starts neither at the first column nor
            // at the first row.
            const auto corner = writer->GetSlice({1, 1, 3, 2}, {0, 24}, nullptr);
            EXPECT_EQ(Values(corner), Values(source.slice({1, 1, 3, 2}, {0, 24}))) << kind;
        }
    }
}

TEST(SpectrumImageFiles, DestinationIsReusedOnlyWhenItFits)
{
    Folder folder;
    struct Row {
        int w, h, bins;
        bool reused;
    };
    // The request is 2 x 2 pixels with 4 bins. Width and height must match exactly, while spare
    // bins are fine: 6 will do and 3 will not.
    const Row rows[] = {{2, 2, 4, true}, {2, 2, 6, true}, {1, 2, 4, false}, {2, 1, 4, false}, {2, 2, 3, false}};
    for (const char* kind : {"tsf", "ser", "frs"}) {
        auto writer = CreateFileIo(folder.File(std::string("reuse.") + kind), Header(3, 3, 4, UInt16, 2), nullptr);
        writer->SetSlice({0, 0, 3, 3}, {0, 4}, RandomImage(3, 3, 4, UInt16, 3));
        for (const Row& row : rows) {
            SpectrumHeader destinationHeader = Header(row.w, row.h, row.bins, UInt16, 2);
            auto destination = MakeDenseSpectrumImage({0, 0, row.w, row.h}, {0, row.bins}, destinationHeader);
            const auto result = writer->GetSlice({1, 1, 3, 3}, {0, 4}, &destination);
            // Equal data pointers mean that the destination was filled in place; otherwise the
            // result has storage of its own. An unsuitable size is not an error, and the result is
            // 2 x 2 either way.
            EXPECT_EQ(result.data == destination.data, row.reused) << kind << " " << row.w << "x" << row.h << "x" << row.bins;
            EXPECT_EQ(result.width, 2);
            EXPECT_EQ(result.height, 2);
        }
        // TSF converts into the destination's encoding; SER and FRS refuse it.
        auto floats = MakeDenseSpectrumImage({0, 0, 1, 1}, {0, 4}, Header(1, 1, 4, Float32, 0));
        if (std::string(kind) == "tsf")
            EXPECT_EQ(writer->GetSlice({0, 0, 1, 1}, {0, 4}, &floats).encoding, Float32);
        else
            EXPECT_THROW(writer->GetSlice({0, 0, 1, 1}, {0, 4}, &floats), std::runtime_error) << kind;
    }
}

TEST(SpectrumImageFiles, SerRefusals)
{
    Folder folder;
    const std::string file = folder.File("refuse.ser");
    {
        FileIoSer ser(file, Header(2, 1, 4, UInt16, 1));
        const auto source = RandomImage(2, 1, 4, UInt16, 1);
        try {
            // The source has all 4 bins, but the range {0, 3} names three. SER elements are
            // written whole, unlike FRS, which takes part of a pixel's bins.
            ser.SetSlice({0, 0, 2, 1}, {0, 3}, source);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "FileIoSer::SetSlice: only the full bin range can be written");
        }
        const auto tall = RandomImage(2, 2, 4, UInt16, 1);
        try {
            // The area is one row high and the data two; the surplus row is refused and not
            // silently dropped.
            ser.SetSlice({0, 0, 2, 1}, {0, 4}, tall);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "FileIoSer::SetSlice: data has invalid height");
        }
        try {
            ser.SetSlice({0, 0, 2, 1}, {0, 4}, RandomImage(2, 1, 4, Float32, 1));
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "FileIoSer::SetSlice: data encoding differs from the file encoding");
        }
    }
    EXPECT_THROW(FileIoSer(folder.File("d3.ser"), Header(2, 2, 4, UInt16, 3)), std::runtime_error);
    EXPECT_THROW(FileIoFrs(folder.File("d3.frs"), Header(2, 2, 4, UInt16, 3)), std::runtime_error);
    // 1024 x 1024 pixels of 2048 doubles need offsets far beyond 32 bits: refused before any write.
    const std::string huge = folder.File("huge.ser");
    // Each element takes 26 + 2048 * 8 = 16410 bytes, and 1048576 of them come to about 17.2 *
    // 10^9, while a 32-bit offset ends near 4.3 * 10^9.
    EXPECT_THROW(FileIoSer(huge, Header(1024, 1024, 2048, Float64, 2)), std::runtime_error);
    // The size is worked out before the file is opened, so a refused image leaves nothing behind.
    EXPECT_FALSE(fs::exists(huge));
}

TEST(SpectrumImageFiles, FrsLayoutAndPartialBins)
{
    Folder folder;
    const std::string spot = folder.File("spot.frs");
    {
        FileIoFrs frs(spot, Header(1, 1, 1024, UInt16, 0));
        std::vector<std::uint16_t> values(1024, 7);
        frs.SetSpectrum(0, 0, {values.data(), UInt16, 1024, {}});
    }
    const auto bytes = Bytes(spot);
    // A header of 123 bytes, then 1024 values of two bytes each.
    ASSERT_EQ(bytes.size(), 123u + 2048u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 15), "QYR RawSpectrum");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 20)), "Spot  ");
    EXPECT_EQ(ReadLittleI32(bytes.data() + 27), 2);
    // Without an EDX part, the header bytes from 83 up to the pixel data must be written as zeros,
    // not left with stray content.
    for (std::size_t i = 27 + 56; i < 123; ++i)
        EXPECT_EQ(bytes[i], 0) << "no EDX part: offset " << i - 27;
    EXPECT_EQ(FrsEncodingCode(Float32), 5);
    EXPECT_EQ(FrsEncodingCode(Float64), 8);

    FileIoFrs raster(folder.File("raster.frs"), Header(4, 2, 8, UInt16, 2));
    // Pixels are stored row by row: (1, 1) in a width of 4 is number 5, and with 8 bins of 2 bytes
    // it starts at 123 + 80 = 203.
    EXPECT_EQ(raster.Layout().PixelOffset(1, 1), 123 + 5 * 8 * 2);
    // The whole raster is filled first, so the partial write below replaces bins inside existing
    // data.
    raster.SetSlice({0, 0, 4, 2}, {0, 8}, RandomImage(4, 2, 8, UInt16, 5));
    // Bins 3 to 5 of pixel (1, 1) written at their place and read back into the result's own pixel.
    auto part = RandomImage(1, 1, 3, UInt16, 9);
    raster.SetSlice({1, 1, 2, 2}, {3, 6}, part);
    // The result holds the three requested bins, numbered from 0 again, not a full pixel with
    // gaps.
    const auto back = raster.GetSlice({1, 1, 2, 2}, {3, 6}, nullptr);
    EXPECT_EQ(back.bin_count, 3);
    EXPECT_EQ(Values(back), Values(part));
    // Bins 6 to 8 are asked for, but the last bin is 7.
    EXPECT_THROW(raster.GetSlice({0, 0, 1, 1}, {6, 9}, nullptr), std::invalid_argument);
}

// A read of a pixel not yet written fails, and the file stays writable: the next pixel reaches the
// file at its place (read back here from the file's bytes, pixel x at 123 + x * bins * 2).
TEST(SpectrumImageFiles, FrsFailedReadLeavesTheFileWritable)
{
    Folder folder;
    const std::string file = folder.File("line.frs");
    // The second pixel's values need both bytes, so a lost or swapped high byte is noticed.
    const std::vector<std::uint16_t> first{1, 2, 3, 4}, second{500, 600, 700, 65535};
    {
        FileIoFrs frs(file, Header(3, 1, 4, UInt16, 1));
        // The cast is needed because the spectrum reference takes a non-const pointer.
        frs.SetSpectrum(0, 0, {const_cast<std::uint16_t*>(first.data()), UInt16, 4, {}});
        // Pixel 1 would start at 131, exactly where the file ends so far. The failed read puts the
        // stream into an error state, and if that state stayed, the next write would do nothing.
        EXPECT_THROW(frs.GetSlice({1, 0, 2, 1}, {0, 4}, nullptr), std::ios_base::failure);
        frs.SetSpectrum(1, 0, {const_cast<std::uint16_t*>(second.data()), UInt16, 4, {}});
        const auto back = frs.GetSlice({0, 0, 2, 1}, {0, 4}, nullptr);
        EXPECT_EQ(Values(back), (std::vector<double>{1, 2, 3, 4, 500, 600, 700, 65535}));
    }
    // The acquisition's file takes its name when the object has finished it.
    const auto bytes = Bytes(file);
    // The third pixel was never written, and the file is not padded for it: it ends at 139.
    ASSERT_EQ(bytes.size(), 123u + 2 * 8u) << "pixel 1 never reached the file";
    for (std::size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(bytes[123 + 2 * b] | bytes[124 + 2 * b] << 8, first[b]) << "pixel 0 bin " << b;
        EXPECT_EQ(bytes[131 + 2 * b] | bytes[132 + 2 * b] << 8, second[b]) << "pixel 1 bin " << b;
    }
}

// A write that cannot reach the disk fails with the file's name, and so does every later one; a
// disk full from the start refuses the header, at construction.
TEST(SpectrumImageFiles, FrsWriteFailuresAreRaisedEveryTime)
{
    // A device full from its first byte, where this user may write it (a plain user's /dev/full
    // is 0644 on some machines: that row is then skipped, saying so).
    if (!fs::exists("/dev/full") || ::access("/dev/full", W_OK) != 0) {
        std::cout << "[ SKIPPED ROW ] /dev/full is missing or may not be written by this user here" << std::endl;
    } else {
        try {
            // The header must be pushed out to the device inside the constructor; left in the
            // stream's buffer, the failure would appear only later.
            FileIoFrs full("/dev/full", Header(2, 1, 4, UInt8, 1));
            ADD_FAILURE() << "the header was reported written";
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find("could not write the header of '/dev/full'"), std::string::npos) << e.what();
        }
    }
    Win32Testing::ScratchFolder folder;
    const std::string file = folder / "line.frs";
    // Constructed before the limit is set, so that its header goes through; from then on the file
    // cannot grow past those 123 bytes.
    FileIoFrs frs(file, Header(2, 1, 4, UInt8, 1));
    const auto source = RandomImage(1, 1, 4, UInt8, 2);
    // Declared after the writer and so lifted before the writer is destroyed.
    Win32Testing::ScopedFileSizeLimit fills(123);   // the disk is full after the header
    // The second attempt goes to pixel 1. It must fail just as loudly, since a stream already in
    // an error state could otherwise skip the write without a word.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            frs.SetSlice({attempt, 0, attempt + 1, 1}, {0, 4}, source);
            ADD_FAILURE() << "write " << attempt << " was reported as done";
        } catch (const std::ios_base::failure& e) {
            EXPECT_NE(std::string(e.what()).find("could not write the pixels to '" + file + "'"), std::string::npos)
                << e.what();
        }
    }
}

TEST(SpectrumImageFiles, DestructorFailureIsReportedNotThrown)
{
    if (!fs::exists("/dev/full") || ::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is missing or may not be written by this user here";
    std::vector<std::string> reports;
    // The handler is shared by the whole process and refers to the local vector, so the previous
    // one must be back before this test returns.
    const auto previous = SetFinishFailureHandler(
        [&](const std::string& file, const std::string& what) { reports.push_back(file + ": " + what); });
    {
        // The header waits in the stream's buffer; closing cannot write it.
        FileIoTempSpectrumFormat tsf("/dev/full", Header(2, 1, 4, UInt8, 1));
    }
    // Restored ahead of the assertions, because a failing ASSERT leaves the function at once.
    SetFinishFailureHandler(previous);
    // One report for one object: the failure is neither swallowed nor repeated.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("/dev/full: ", 0), 0u) << reports[0];
}

} // namespace SpectrumImageFilesTests
