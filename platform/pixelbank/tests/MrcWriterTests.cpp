// The MRC writer object: the stack it writes (read back by a small reader here), the modes of the
// pixel types, the frames it refuses, the metadata in the extended header and its test controls.
#include "pixelbank/MrcFile.h"
#include "pixelbank/MrcWriter.h"
#include "pixelbank/Pixelbank.h"

#include <MetadataLib/MetadataLib.h>

#include <atlbase.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

namespace MrcWriterTests {

struct Mta {
    Mta() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~Mta() { CoUninitialize(); }
};

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pixelbank-mrc-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// What the test reads back of an MRC file.
struct MrcFile {
    std::vector<char> bytes;
    std::int32_t Int(int word) const
    {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + 4 * (word - 1), 4);
        return v;
    }
    float Float(int word) const
    {
        float v = 0;
        std::memcpy(&v, bytes.data() + 4 * (word - 1), 4);
        return v;
    }
    std::string Text(std::size_t offset, std::size_t length) const { return std::string(bytes.data() + offset, length); }
    template <class T>
    T At(std::size_t offset) const
    {
        T v{};
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    // The data start after the 1024-byte header and the extended header.
    std::size_t Data() const { return 1024 + static_cast<std::size_t>(Int(24)); }
};

MrcFile Read(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return MrcFile{std::vector<char>(std::istreambuf_iterator<char>(in), {})};
}

// A packed image whose pixel (x, y) is value(x, y), stored as T.
template <class T>
ATL::CComPtr<Pixelbank::IRawImage2> Image(LONG width, LONG height, LONG bits, LONG encoding,
                                          const std::function<double(LONG, LONG)>& value)
{
    ATL::CComPtr<Pixelbank::IRawImage2> image;
    EXPECT_EQ(PixelbankStandIn::CreatePackedImage(width, height, bits, encoding, &image), S_OK);
    PixelbankStandIn::RawImageLayout layout;
    BYTE* pixels = nullptr;
    PixelbankStandIn::ReadLayout(image, layout, &pixels);
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            const T v = static_cast<T>(value(x, y));
            std::memcpy(pixels + layout.dataOffset + y * layout.rowStride + x * layout.pixelStride, &v, sizeof v);
        }
    return image;
}

ATL::CComPtr<MetadataLib::IMetadata> Metadata(double pixelSize, double datetime)
{
    ATL::CComPtr<MetadataLib::IMetadata> metadata;
    EXPECT_EQ(metadata.CoCreateInstance(MetadataLib::CLSID_Metadata), S_OK);
    ATL::CComPtr<MetadataLib::IBinaryResult> binary;
    metadata->get_BinaryResult(&binary);
    ATL::CComPtr<QyrComTypesLib::IOptionalSize2DFloat> optional;
    ATL::CComPtr<QyrComTypesLib::ISize2DFloat> size;
    binary->get_PixelSize(&optional);
    EXPECT_EQ(size.CoCreateInstance(QyrComTypesLib::CLSID_Size2DFloat), S_OK);
    size->put_Width(pixelSize);
    size->put_Height(pixelSize);
    optional->put_Value(size);
    binary->put_PixelSize(optional);
    ATL::CComPtr<MetadataLib::IAcquisition> acquisition;
    metadata->get_Acquisition(&acquisition);
    acquisition->put_AcquisitionDatetime(datetime);
    return metadata;
}

ATL::CComPtr<Pixelbank::IMrcWriter> Open(const std::filesystem::path& path)
{
    ATL::CComPtr<Pixelbank::IMrcWriter> writer;
    EXPECT_EQ(writer.CoCreateInstance(Pixelbank::CLSID_MrcWriter), S_OK);
    if (!writer)
        return writer;
    ATL::CComBSTR text(path.wstring().c_str());
    EXPECT_EQ(writer->Open(text, 1024, 1), S_OK);
    return writer;
}

ATL::CComPtr<Pixelbank::IMrcFrameCollection> Frames(Pixelbank::IMrcWriter* writer)
{
    ATL::CComPtr<Pixelbank::IMrcFrameCollection> frames;
    EXPECT_EQ(writer->get_Frames(&frames), S_OK);
    return frames;
}

// DMIN, DMAX, DMEAN and RMS are those of the finite pixels: NaN and infinite pixels are left out
// of all four (the truth here: the finite values summed directly). A stack without a finite pixel
// says its statistics are undetermined as MRC2014 defines it: DMAX below DMIN, DMEAN below both,
// RMS below 0.
TEST(MrcFile, StatisticsAreThoseOfTheFinitePixels)
{
    Folder folder;
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<std::vector<float>> frames;   // 3 x 2 pixels each
    } rows[] = {
        {"finite", {{1, 2, 3, 4, 5, 6}}},
        {"one NaN", {{1, nan, 3, 4, 5, 6}}},
        {"NaN and infinities over two frames", {{nan, -inf, 3, 4, 5, 6}, {inf, 10, -2, nan, 0.5f, 8}}},
        {"a NaN frame beside a finite one", {{nan, nan, nan, nan, nan, nan}, {7, 7, 7, 9, 9, 9}}},
        {"no finite pixel", {{nan, inf, nan, -inf, nan, nan}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<const BYTE*> sections;
        for (const auto& frame : row.frames)
            sections.push_back(reinterpret_cast<const BYTE*>(frame.data()));
        const auto path = folder.path / "stats.mrc";
        ASSERT_EQ(PixelbankStandIn::WriteMrcStack(PixelbankStandIn::PackedLayout(3, 2, 32, 2), sections, path.string()), S_OK);
        const MrcFile file = Read(path);
        double low = INFINITY, high = -INFINITY, sum = 0, count = 0;
        for (const auto& frame : row.frames)
            for (const float v : frame)
                if (std::isfinite(v)) {
                    low = std::min<double>(low, v);
                    high = std::max<double>(high, v);
                    sum += v;
                    ++count;
                }
        if (count == 0) {
            EXPECT_LT(file.Float(21), file.Float(20)) << "DMAX below DMIN";
            EXPECT_LT(file.Float(22), std::min(file.Float(20), file.Float(21))) << "DMEAN below both";
            EXPECT_LT(file.Float(55), 0.0f) << "RMS below 0";
            continue;
        }
        const double mean = sum / count;
        double squares = 0;
        for (const auto& frame : row.frames)
            for (const float v : frame)
                if (std::isfinite(v))
                    squares += (v - mean) * (v - mean);
        EXPECT_EQ(file.Float(20), static_cast<float>(low));
        EXPECT_EQ(file.Float(21), static_cast<float>(high));
        EXPECT_FLOAT_EQ(file.Float(22), static_cast<float>(mean));
        EXPECT_FLOAT_EQ(file.Float(55), static_cast<float>(std::sqrt(squares / count)));
    }
}

TEST(MrcWriter, ThreeFramesWithMetadataAreWrittenAsOneStack)
{
    Mta mta;
    Folder folder;
    const auto path = folder.path / "stack.mrc";
    auto writer = Open(path);
    ASSERT_TRUE(writer);
    auto frames = Frames(writer);
    auto value = [](int frame) { return [frame](LONG x, LONG y) { return x - 2.5 * y + 10.0 * frame; }; };
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(frames->Add(Image<float>(4, 3, 32, 2, value(frame)), Metadata(2e-10, 45000.0 + frame)), S_OK);
    LONG count = 0;
    frames->get_Count(&count);
    EXPECT_EQ(count, 3);
    // Nothing is written before Close.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(writer->Close(), S_OK);

    const MrcFile file = Read(path);
    ASSERT_EQ(file.bytes.size(), 1024u + 3 * 1024u + 3 * 12 * 4u);
    EXPECT_EQ(file.Int(1), 4);
    EXPECT_EQ(file.Int(2), 3);
    EXPECT_EQ(file.Int(3), 3);
    EXPECT_EQ(file.Int(4), 2);
    EXPECT_EQ(file.Int(10), 3);
    // Cell lengths in angstroms from the pixel size (2 A).
    EXPECT_FLOAT_EQ(file.Float(11), 8.0f);
    EXPECT_FLOAT_EQ(file.Float(12), 6.0f);
    EXPECT_EQ(file.Int(24), 3 * 1024);
    EXPECT_EQ(file.Text(104, 4), "QYRM");
    EXPECT_EQ(file.Int(28), 20140);
    EXPECT_EQ(file.Text(208, 4), "MAP ");
    EXPECT_EQ(static_cast<unsigned char>(file.bytes[212]), 0x44);
    // Statistics over the three sections: values x - 2.5 y + 10 f.
    double low = 1e9, high = -1e9, sum = 0, squares = 0;
    for (int f = 0; f < 3; ++f)
        for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 4; ++x) {
                const double v = value(f)(x, y);
                low = std::min(low, v), high = std::max(high, v), sum += v, squares += v * v;
            }
    const double mean = sum / 36;
    EXPECT_FLOAT_EQ(file.Float(20), static_cast<float>(low));
    EXPECT_FLOAT_EQ(file.Float(21), static_cast<float>(high));
    EXPECT_FLOAT_EQ(file.Float(22), static_cast<float>(mean));
    EXPECT_NEAR(file.Float(55), std::sqrt(squares / 36 - mean * mean), 1e-4);
    // Each frame's block: index, flags, pixel size, acquisition time.
    for (int f = 0; f < 3; ++f) {
        const std::size_t block = 1024 + static_cast<std::size_t>(f) * 1024;
        EXPECT_EQ(file.At<std::int32_t>(block), f);
        EXPECT_EQ(file.At<std::int32_t>(block + 4), 3);
        EXPECT_DOUBLE_EQ(file.At<double>(block + 8), 2e-10);
        EXPECT_DOUBLE_EQ(file.At<double>(block + 24), 45000.0 + f);
    }
    // The data, little-endian, frame after frame, x fastest.
    for (int f = 0; f < 3; ++f)
        for (LONG y = 0; y < 3; ++y)
            for (LONG x = 0; x < 4; ++x)
                EXPECT_FLOAT_EQ(file.At<float>(file.Data() + 4 * static_cast<std::size_t>(f * 12 + y * 4 + x)),
                                static_cast<float>(value(f)(x, y)));
}

// The cell as another program reads it: Python's own struct module over the MRC2014 header
// (NX, NY at words 1-2, MX, MY at 8-9, the cell lengths in angstroms at 11-12) and the first
// frame's block of the extended header (flags, then the pixel size in metres or per metre). Each
// side is read in its own unit (2 nm is 20 angstroms, not 2e10); a diffractogram's frequency
// steps give a cell in pixels and keep their per-metre size in the block; a unit that is no
// length gives no pixel size.
TEST(MrcWriter, AnotherProgramReadsTheCellInTheRecordsOwnUnit)
{
    if (std::system("test -x /usr/bin/python3") != 0)
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    Mta mta;
    Folder folder;
    struct Row {
        const char* name;
        double x, y;
        const wchar_t* unit;   // of both sides, null for none
        double cellX, cellY;   // angstroms (or pixels)
        int flags;
        double blockX, blockY;
    };
    const Row rows[] = {
        {"2 x 4 nm", 2, 4, L"nm", 10 * 20.0, 6 * 40.0, 1, 2e-9, 4e-9},
        {"metres", 2e-10, 3e-10, L"m", 10 * 2.0, 6 * 3.0, 1, 2e-10, 3e-10},
        {"no unit is metres", 2e-10, 3e-10, nullptr, 10 * 2.0, 6 * 3.0, 1, 2e-10, 3e-10},
        {"1.5625e7 1/m", 1.5625e7, 3.125e7, L"1/m", 10, 6, 1, 1.5625e7, 3.125e7},
        {"0.5 1/nm", 0.5, 0.25, L"1/nm", 10, 6, 1, 5e8, 2.5e8},
        {"pixels", 1, 1, L"px", 10, 6, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = folder.path / "cell.mrc";
        auto writer = Open(path);
        ASSERT_TRUE(writer);
        auto metadata = Metadata(1.0, 45000.0);
        ATL::CComPtr<MetadataLib::IBinaryResult> binary;
        metadata->get_BinaryResult(&binary);
        ATL::CComPtr<QyrComTypesLib::IOptionalSize2DFloat> optional;
        ATL::CComPtr<QyrComTypesLib::ISize2DFloat> size;
        binary->get_PixelSize(&optional);
        optional->get_Value(&size);
        size->put_Width(row.x);
        size->put_Height(row.y);
        optional->put_Value(size);
        binary->put_PixelSize(optional);
        if (row.unit) {
            for (auto [get, put] : {std::pair{&MetadataLib::IBinaryResult::get_PixelSizeXUnit, &MetadataLib::IBinaryResult::put_PixelSizeXUnit},
                                    std::pair{&MetadataLib::IBinaryResult::get_PixelSizeYUnit, &MetadataLib::IBinaryResult::put_PixelSizeYUnit}}) {
                ATL::CComPtr<QyrComTypesLib::IOptionalString> unit;
                (binary->*get)(&unit);
                ASSERT_TRUE(unit);
                unit->put_Value(ATL::CComBSTR(row.unit));
                (binary->*put)(unit);
            }
        }
        ASSERT_EQ(Frames(writer)->Add(Image<float>(10, 6, 32, 2, [](LONG x, LONG y) { return x + y; }), metadata), S_OK);
        ASSERT_EQ(writer->Close(), S_OK);
        const std::string script =
            "import struct,sys\n"
            "b=open(sys.argv[1],'rb').read()\n"
            "nx,ny=struct.unpack_from('<2i',b,0)\n"
            "mx,my=struct.unpack_from('<2i',b,28)\n"
            "cx,cy=struct.unpack_from('<2f',b,40)\n"
            "flags,=struct.unpack_from('<i',b,1024+4)\n"
            "px,py=struct.unpack_from('<2d',b,1024+8)\n"
            "print(nx,ny,mx,my,repr(cx),repr(cy),flags,repr(px),repr(py))\n";
        const auto scriptPath = folder.path / "cell.py";
        std::ofstream(scriptPath) << script;
        FILE* pipe = popen(("/usr/bin/python3 '" + scriptPath.string() + "' '" + path.string() + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[512] = {};
        const std::size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
        ASSERT_EQ(pclose(pipe), 0);
        std::istringstream read(std::string(buffer, n));
        int nx = 0, ny = 0, mx = 0, my = 0, flags = -1;
        double cx = 0, cy = 0, px = -1, py = -1;
        read >> nx >> ny >> mx >> my >> cx >> cy >> flags >> px >> py;
        ASSERT_TRUE(read) << buffer;
        EXPECT_EQ(nx, 10);
        EXPECT_EQ(ny, 6);
        EXPECT_EQ(mx, 10);
        EXPECT_EQ(my, 6);
        EXPECT_NEAR(cx, row.cellX, 1e-4 * row.cellX) << "cell x";
        EXPECT_NEAR(cy, row.cellY, 1e-4 * row.cellY) << "cell y";
        EXPECT_EQ(flags & 1, row.flags);
        EXPECT_NEAR(px, row.blockX, 1e-12 * row.blockX) << "block x";
        EXPECT_NEAR(py, row.blockY, 1e-12 * row.blockY) << "block y";
    }
}

TEST(MrcWriter, EachPixelTypeGetsItsModeAndOthersAreRefused)
{
    Mta mta;
    Folder folder;
    struct Case {
        const char* name;
        LONG bits, encoding;
        HRESULT added;
        LONG mode;
        int sampleBytes;
    };
    const Case cases[] = {
        {"signed 8-bit", 8, 1, S_OK, 0, 1},
        {"signed 16-bit", 16, 1, S_OK, 1, 2},
        {"32-bit float", 32, 2, S_OK, 2, 4},
        {"unsigned 16-bit", 16, 0, S_OK, 6, 2},
        {"unsigned 8-bit, widened", 8, 0, S_OK, 6, 2},
        {"signed 32-bit", 32, 1, E_INVALIDARG, -1, 0},
        {"64-bit float", 64, 2, E_INVALIDARG, -1, 0},
        {"RGB", 24, 3, E_INVALIDARG, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder.path / (std::string(c.name) + ".mrc");
        auto writer = Open(path);
        ASSERT_TRUE(writer);
        ATL::CComPtr<Pixelbank::IRawImage2> image;
        ASSERT_EQ(PixelbankStandIn::CreatePackedImage(2, 2, c.bits, c.encoding, &image), S_OK);
        PixelbankStandIn::RawImageLayout layout;
        BYTE* pixels = nullptr;
        PixelbankStandIn::ReadLayout(image, layout, &pixels);
        pixels[layout.dataOffset] = 200;   // first byte of the first pixel
        EXPECT_EQ(Frames(writer)->Add(image, nullptr), c.added);
        LONG mode = 0;
        writer->get_Mode(&mode);
        EXPECT_EQ(mode, c.mode);
        ASSERT_EQ(writer->Close(), S_OK);
        if (FAILED(c.added)) {
            EXPECT_FALSE(std::filesystem::exists(path));
            continue;
        }
        const MrcFile file = Read(path);
        EXPECT_EQ(file.Int(4), c.mode);
        EXPECT_EQ(file.Int(24), 1024);
        ASSERT_EQ(file.bytes.size(), 2048u + 4u * static_cast<unsigned>(c.sampleBytes));
        // Without metadata the block says so, and the cells are in pixels.
        EXPECT_EQ(file.At<std::int32_t>(1024 + 4), 0);
        EXPECT_FLOAT_EQ(file.Float(11), 2.0f);
        if (c.bits == 8 && c.encoding == 0) {
            EXPECT_EQ(file.At<std::uint16_t>(file.Data()), 200u);
        }
    }
}

// A camera's frames of 10, 12 and 14 bits, which the raw images store in 16: the writer and the
// stack writer the raw export uses both take them as the 16-bit integers they are (mode 6
// unsigned, mode 1 signed), every value read back as it was, with the header's size, mode, data
// offset and statistics as MRC2014 lays them out (words 1-3 the size, 4 the mode, 20-22 DMIN,
// DMAX, DMEAN, 24 the extended header's bytes, 53 "MAP ").
TEST(MrcWriter, CameraDepthsStoredInSixteenBitsAreWrittenAsSixteenBitIntegers)
{
    Mta mta;
    Folder folder;
    struct Row {
        const char* name;
        LONG bits, encoding;
        LONG mode;
        double base, dx, dy;   // pixel (x, y) holds base + dx x + dy y
    };
    const Row rows[] = {
        {"unsigned 12-bit", 12, 0, 6, 4095, -37, -211},
        {"unsigned 14-bit", 14, 0, 6, 16383, -150, -900},
        {"unsigned 10-bit", 10, 0, 6, 1, 60, 200},
        {"signed 12-bit", 12, 1, 1, -2048, 300, 700},
        {"signed 14-bit", 14, 1, 1, 8191, -1000, -3000},
    };
    constexpr LONG W = 5, H = 3;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto value = [&](LONG x, LONG y) { return row.base + row.dx * x + row.dy * y; };
        const auto image = row.encoding == 0 ? Image<std::uint16_t>(W, H, row.bits, row.encoding, value)
                                             : Image<std::int16_t>(W, H, row.bits, row.encoding, value);
        double low = INFINITY, high = -INFINITY, sum = 0;
        for (LONG y = 0; y < H; ++y)
            for (LONG x = 0; x < W; ++x) {
                low = std::min(low, value(x, y));
                high = std::max(high, value(x, y));
                sum += value(x, y);
            }
        const auto check = [&](const std::filesystem::path& path, int extended) {
            const MrcFile file = Read(path);
            ASSERT_EQ(file.bytes.size(), 1024u + static_cast<unsigned>(extended) + 2u * W * H);
            EXPECT_EQ(file.Int(1), W);
            EXPECT_EQ(file.Int(2), H);
            EXPECT_EQ(file.Int(3), 1);
            EXPECT_EQ(file.Int(4), row.mode);
            EXPECT_EQ(file.Int(24), extended);
            EXPECT_EQ(file.Text(208, 4), "MAP ");
            EXPECT_EQ(file.Float(20), static_cast<float>(low));
            EXPECT_EQ(file.Float(21), static_cast<float>(high));
            EXPECT_FLOAT_EQ(file.Float(22), static_cast<float>(sum / (W * H)));
            for (LONG y = 0; y < H; ++y)
                for (LONG x = 0; x < W; ++x) {
                    const std::size_t at = file.Data() + 2 * static_cast<std::size_t>(y * W + x);
                    const double read = row.encoding == 0 ? file.At<std::uint16_t>(at) : file.At<std::int16_t>(at);
                    EXPECT_EQ(read, value(x, y)) << x << ", " << y;
                }
        };
        {
            SCOPED_TRACE("the writer");
            const auto path = folder.path / (std::string(row.name) + ".mrc");
            auto writer = Open(path);
            ASSERT_TRUE(writer);
            ASSERT_EQ(Frames(writer)->Add(image, nullptr), S_OK);
            LONG mode = -1;
            writer->get_Mode(&mode);
            EXPECT_EQ(mode, row.mode);
            ASSERT_EQ(writer->Close(), S_OK);
            check(path, 1024);
        }
        {
            SCOPED_TRACE("the stack writer");
            PixelbankStandIn::RawImageLayout layout;
            BYTE* pixels = nullptr;
            ASSERT_EQ(PixelbankStandIn::ReadLayout(image, layout, &pixels), S_OK);
            const auto path = folder.path / (std::string(row.name) + " stack.mrc");
            ASSERT_EQ(PixelbankStandIn::WriteMrcStack(layout, {pixels}, path.string()), S_OK);
            check(path, 0);
        }
    }
}

TEST(MrcWriter, FramesOfAnotherSizeOrTypeAndMisuseAreRefused)
{
    Mta mta;
    Folder folder;
    auto writer = Open(folder.path / "mixed.mrc");
    ASSERT_TRUE(writer);
    auto frames = Frames(writer);
    auto flat = [](LONG, LONG) { return 1.0; };
    ASSERT_EQ(frames->Add(Image<std::uint16_t>(4, 4, 16, 0, flat), nullptr), S_OK);
    EXPECT_EQ(frames->Add(Image<std::uint16_t>(4, 5, 16, 0, flat), nullptr), E_INVALIDARG);
    EXPECT_EQ(frames->Add(Image<std::int16_t>(4, 4, 16, 1, flat), nullptr), E_INVALIDARG);
    EXPECT_EQ(frames->Add(nullptr, nullptr), E_POINTER);
    // Open twice, bad arguments, a missing folder.
    ATL::CComBSTR again((folder.path / "again.mrc").wstring().c_str());
    EXPECT_EQ(writer->Open(again, 1024, 1), E_UNEXPECTED);
    ASSERT_EQ(writer->Close(), S_OK);
    LONG count = -1;
    frames->get_Count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(frames->Add(Image<std::uint16_t>(4, 4, 16, 0, flat), nullptr), E_UNEXPECTED);
    ATL::CComPtr<Pixelbank::IMrcWriter> fresh;
    ASSERT_EQ(fresh.CoCreateInstance(Pixelbank::CLSID_MrcWriter), S_OK);
    EXPECT_EQ(fresh->Open(again, 1024, 2), E_INVALIDARG);
    EXPECT_EQ(fresh->Open(again, 8, 1), E_INVALIDARG);
    EXPECT_EQ(fresh->Open(nullptr, 1024, 1), E_INVALIDARG);
    ATL::CComBSTR missing((folder.path / "no" / "such.mrc").wstring().c_str());
    EXPECT_EQ(fresh->Open(missing, 1024, 1), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    // Closing a writer that was never opened does nothing.
    EXPECT_EQ(fresh->Close(), S_OK);
}

TEST(MrcWriter, TestControlsFailMethodsAndRemoveTheClass)
{
    Mta mta;
    Folder folder;
    PixelbankStandIn::ScopedMrcWriterTestControls restore;
    struct Case {
        int position;
        std::function<HRESULT(Pixelbank::IMrcWriter*)> call;
    };
    const ATL::CComBSTR path((folder.path / "failing.mrc").wstring().c_str());
    const Case cases[] = {
        {3, [](Pixelbank::IMrcWriter* w) { return w->Close(); }},
        {6, [&](Pixelbank::IMrcWriter* w) { return w->Open(path, 1024, 1); }},
        {10, [](Pixelbank::IMrcWriter* w) {
             ATL::CComPtr<Pixelbank::IMrcFrameCollection> frames;
             return w->get_Frames(&frames);
         }},
        {104, [](Pixelbank::IMrcWriter* w) {
             ATL::CComPtr<Pixelbank::IMrcFrameCollection> frames;
             w->get_Frames(&frames);
             ATL::CComPtr<Pixelbank::IRawImage2> image;
             PixelbankStandIn::CreatePackedImage(2, 2, 16, 0, &image);
             return frames ? frames->Add(image, nullptr) : E_POINTER;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        PixelbankStandIn::MrcWriterTestControls::FailMethod(c.position, E_ACCESSDENIED);
        ATL::CComPtr<Pixelbank::IMrcWriter> writer;
        ASSERT_EQ(writer.CoCreateInstance(Pixelbank::CLSID_MrcWriter), S_OK);
        EXPECT_EQ(c.call(writer), E_ACCESSDENIED);
        PixelbankStandIn::MrcWriterTestControls::FailMethod(c.position, S_OK);
    }
    PixelbankStandIn::MrcWriterTestControls::SetRegistered(false);
    ATL::CComPtr<Pixelbank::IMrcWriter> none;
    EXPECT_EQ(none.CoCreateInstance(Pixelbank::CLSID_MrcWriter), REGDB_E_CLASSNOTREG);
    PixelbankStandIn::MrcWriterTestControls::Reset();
    EXPECT_EQ(none.CoCreateInstance(Pixelbank::CLSID_MrcWriter), S_OK);
}

} // namespace MrcWriterTests
