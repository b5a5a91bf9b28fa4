// The Lispix export: header lines byte for byte, the vector and image orders, and the binned
// export's bin factors, dispersions, groupings and plane count.

#include "spectrum/Lispix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace LispixTests {

using namespace Qyr::Imaging::Spectrum;
namespace fs = std::filesystem;

struct Folder {
    // The running test's name is part of the path, so differently named tests do not overwrite
    // each other's files.
    fs::path path = fs::temp_directory_path() /
                    ("lispix-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    Folder() { fs::create_directories(path); }
    // Runs on early exits too, such as a failed ASSERT returning from the test body.
    ~Folder() { fs::remove_all(path); }
    std::wstring File(const std::string& name) const { return (path / name).wstring(); }
};

// Binary mode keeps the \r\n line ends and raw bytes unchanged on platforms that translate text. A
// file that cannot be opened reads as an empty string.
std::string Text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// T must match the width the export wrote, since nothing in the file is consulted. The division
// drops trailing bytes that do not fill a whole T, and the copy takes the host's byte order.
template <class T>
std::vector<T> Raw(const fs::path& file)
{
    const std::string bytes = Text(file);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// A view over a w x h x bins block whose value at (x, y, b) is value(x, y, b).
template <class T, class F>
ContiguousSpectrumImageView View(int w, int h, int bins, SpectrumEncoding encoding, double dispersion, F value)
{
    SpectrumHeader header;
    header.size = {w, h};
    header.bin_count = bins;
    header.encoding = encoding;
    header.info.dispersion = dispersion;
    header.info.acquisition.high_tension = 300000;
    auto data = MakeDenseSpectrumImage({0, 0, w, h}, {0, bins}, header);
    // T must agree with the encoding given in the header. The block is filled completely before
    // the view is built over it.
    const auto typed = data.get_spectrum_image_data<T>();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bins; ++b)
                typed.at(x, y, b) = static_cast<T>(value(x, y, b));
    return ContiguousSpectrumImageView(data);
}

TEST(Lispix, HeaderLinesByteForByte)
{
    RplHeader header;
    header.width = 3;
    header.height = 2;
    header.depth = 4;
    header.data_type = "unsigned";
    header.data_length = 2;
    header.record_by = RecordType::Image;
    // Full equality also proves that nothing follows the record-by line when the second argument
    // is false.
    EXPECT_EQ(RplText(header, false), "key\tvalue\r\nwidth\t3\r\nheight\t2\r\ndepth\t4\r\noffset\t0\r\n"
                                      "data-type\tunsigned\r\ndata-length\t2\r\nbyte-order\tlittle-endian\r\n"
                                      "record-by\timage\r\n");
    header.magnification = 25000;
    header.ev_per_channel = 10;
    header.image_width_microns = 1.5;
    header.accelerating_voltage_kv = 300;
    // The searched text starts at the record-by line, so it pins both the order of the extra lines
    // and that they follow directly. Their order is the writer's own: magnification is set first
    // here but comes out last.
    const std::string binned = RplText(header, true);
    EXPECT_NE(binned.find("record-by\timage\r\n;\r\n; Trailhand required parameters \r\n;\r\nvelk-version\t1\r\n"
                          "velk-instrument\tQYR Instrument\r\nvelk-energy-offset-channels\t0\r\n"
                          "velk-image-width-microns\t1.5\r\nvelk-ev-per-channel\t10\r\n"
                          "velk-accelerating-voltage-kV\t300\r\nvelk-magnification\t25000\r\n"),
              std::string::npos)
        << binned;
    // A value outside the enumerators must be refused, with its number in the message.
    header.record_by = static_cast<RecordType>(5);
    try {
        RplText(header, false);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown recordType 5");
    }
}

TEST(Lispix, VectorAndImageOrder)
{
    Folder folder;
    // Each value spells out its own position in decimal: x = 1, y = 0, b = 2 gives 12. That value
    // belongs at index 1 * 4 + 2 = 6 in vector order and at 2 * 6 + 1 = 13 in image order, so a
    // swapped loop shows up.
    auto view = View<std::uint16_t>(3, 2, 4, UInt16, 10, [](int x, int y, int b) { return 100 * y + 10 * x + b; });
    // The given extension is replaced, not extended: v.data yields v.rpl and v.raw, and no v.data
    // is left behind.
    ExportLispixByVector(view, folder.File("v.data"));
    ExportLispixByImage(view, folder.File("i"));
    const auto vector = Raw<std::uint16_t>(folder.path / "v.raw");
    const auto image = Raw<std::uint16_t>(folder.path / "i.raw");
    // 3 * 2 * 4 values; this must stop the test on a mismatch because the loops below index
    // without a bounds check.
    ASSERT_EQ(vector.size(), 24u);
    ASSERT_EQ(image.size(), 24u);
    // Vector order keeps a pixel's bins together: b runs fastest, then x, then y.
    std::size_t i = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(vector[i++], 100 * y + 10 * x + b);
    // Image order writes one whole plane per bin: x runs fastest, then y, and b slowest.
    i = 0;
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(image[i++], 100 * y + 10 * x + b);
    const std::string rpl = Text(folder.path / "v.rpl");
    EXPECT_NE(rpl.find("data-type\tunsigned\r\ndata-length\t2\r\n"), std::string::npos);
    EXPECT_NE(rpl.find("record-by\tvector\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder.path / "v.data"));
}

TEST(Lispix, FilesThatCannotBeCreatedAreErrors)
{
    Folder folder;
    auto view = View<std::uint8_t>(1, 1, 2, UInt8, 10, [](int, int, int) { return 1; });
    try {
        // The subfolder is never created, so opening the output fails, and the error has to name
        // the header file.
        ExportLispixByVector(view, folder.File("missing/x"));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.rpl"), std::string::npos) << e.what();
    }
}

TEST(Lispix, BinnedExport)
{
    Folder folder;
    // 1025 columns bin by 2 into 512; the last column is dropped.
    {
        auto view = View<std::uint8_t>(1025, 1, 10, UInt8, 10, [](int, int, int) { return 1; });
        WriteLispixBinned(view, folder.File("wide"), 1000, 2.0);
        const std::string rpl = Text(folder.path / "wide.rpl");
        EXPECT_NE(rpl.find("width\t512\r\n"), std::string::npos);
        EXPECT_NE(rpl.find("depth\t10\r\n"), std::string::npos);
        // The input is 8-bit, but binned sums are written as 32-bit counts. The single row stays
        // one row while the columns are paired.
        const auto values = Raw<std::uint32_t>(folder.path / "wide.raw");
        ASSERT_EQ(values.size(), 512u * 1u * 10u);
        EXPECT_EQ(values[0], 2u) << "two pixels of 1 each";
    }
    // 4.99 eV per bin truncates to 4.
    {
        // Rounding would give 5, which the table below shows to be accepted, so the 4 in the
        // message proves truncation.
        auto view = View<std::uint8_t>(2, 2, 10, UInt8, 4.99, [](int, int, int) { return 1; });
        try {
            WriteLispixBinned(view, folder.File("bad"), 1, 1);
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Not supported dispersion 4");
        }
        EXPECT_FALSE(fs::exists(folder.path / "bad.rpl"));
    }
    struct Row {
        double dispersion;
        int bins;
        std::vector<std::uint32_t> planes;   // pixel (0, 0) of every plane; input bin b holds b + 1
    };
    // The results fit planes of 10 eV: at 5 eV two bins are summed into one plane, and at 20 eV
    // one bin's value is repeated in two planes, not halved.
    const Row rows[] = {
        {5, 8, {1 + 2, 3 + 4, 5 + 6, 7 + 8}},   // two input bins per output bin
        {20, 3, {1, 1, 2, 2, 3, 3}},            // every input bin into two output bins
        {10, 3, {1, 2, 3}},
    };
    for (const Row& row : rows) {
        auto view = View<float>(1, 1, row.bins, Float32, row.dispersion, [](int, int, int b) { return b + 1; });
        // Every row reuses the same file name, so the export must replace the earlier contents;
        // comparing whole vectors would reveal leftover values.
        WriteLispixBinned(view, folder.File("g"), 1, 1);
        const auto values = Raw<std::uint32_t>(folder.path / "g.raw");
        EXPECT_EQ(values, row.planes) << row.dispersion;
        EXPECT_NE(Text(folder.path / "g.rpl").find("depth\t" + std::to_string(row.planes.size()) + "\r\n"),
                  std::string::npos)
            << "depth equals the planes written at " << row.dispersion << " eV";
    }
}

// Counts are unsigned 32-bit: a negative or NaN total is written as 0, a total beyond the range as
// the largest count, each read back as little-endian words; a dispersion or offset with no integer
// part is refused before any file exists.
TEST(Lispix, BinnedExportOfValuesOutsideTheCounts)
{
    Folder folder;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 2.5 becoming 3 shows that a half is rounded up rather than to even, and 4294967294 is one
    // below the largest count and must pass unchanged. Doubles are needed here, as a float would
    // turn that last value into 4294967296.
    const std::vector<double> inputs{-5.0, nan, 1e10, -0.4, 2.5, 4294967294.0};
    const std::vector<std::uint32_t> expected{0, 0, 4294967295u, 0, 3, 4294967294u};
    // At a dispersion of 10 each bin becomes its own plane, so output word i answers input i.
    auto view = View<double>(1, 1, static_cast<int>(inputs.size()), Float64, 10,
                             [&](int, int, int b) { return inputs[static_cast<std::size_t>(b)]; });
    WriteLispixBinned(view, folder.File("signed"), 1, 1);
    const std::string bytes = Text(folder.path / "signed.raw");
    ASSERT_EQ(bytes.size(), 4 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // Assembling the word from bytes makes the check independent of the host's byte order. The
        // top byte is widened to unsigned before the shift, because 255 << 24 does not fit a
        // signed 32-bit int.
        const std::uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
        EXPECT_EQ(word, expected[i]) << "input " << inputs[i];
    }
    struct Refusal {
        double dispersion, offset;
        const char* message;
    };
    // The last row pairs a usable dispersion with a NaN offset, so only the offset can cause that
    // refusal.
    for (const Refusal& row : {Refusal{nan, 0, "Not supported dispersion nan"},
                               Refusal{1e300, 0, "Not supported dispersion 1e+300"},
                               Refusal{-std::numeric_limits<double>::infinity(), 0, "Not supported dispersion -inf"},
                               Refusal{10, nan, "Not supported offset nan"}}) {
        auto bad = View<std::uint8_t>(1, 1, 4, UInt8, row.dispersion, [](int, int, int) { return 1; });
        // The offset is not a parameter of the helper, so it is changed by reading the info,
        // editing it and setting it back.
        auto info = bad.GetSpectrumInfo();
        info.offset = row.offset;
        bad.SetSpectrumInfo(info);
        try {
            WriteLispixBinned(bad, folder.File("refused"), 1, 1);
            ADD_FAILURE() << row.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), row.message);
        }
        EXPECT_FALSE(fs::exists(folder.path / "refused.rpl")) << row.message;
    }
    // An offset far beyond the bins writes the header and no plane.
    auto far = View<std::uint8_t>(1, 1, 4, UInt8, 10, [](int, int, int) { return 1; });
    auto info = far.GetSpectrumInfo();
    // Huge but finite, so unlike NaN it is accepted, and the export has to return without
    // throwing.
    info.offset = -1e200;
    far.SetSpectrumInfo(info);
    WriteLispixBinned(far, folder.File("far"), 1, 1);
    EXPECT_EQ(Text(folder.path / "far.raw"), "");
}

} // namespace LispixTests
