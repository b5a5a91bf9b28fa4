// The raw export of an image display's frame: the types it takes, the TIFF forms (floats kept or
// normalised to 16 bits, NaN as 0), the metadata it completes (a nil GUID, the acquisition time,
// the application), and the MRC2014 file read back by a small reader of its own.

#include "ExportSupport.h"

#include "Export/Raw.h"

#include "ImageIO/TiffReader.h"
#include "ImageIO/TiffTags.h"
#include "Metadata/Metadata.h"

#include "ComErrors/HResultException.h"
#include "MetadataCom/MetadataConversion.h"
#include "pixelbank/MrcWriter.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace RawExportTests {

using namespace ExportSupport;
namespace fs = std::filesystem;

// What the test reads back from an MRC2014 file.
struct MrcFile
{
    std::int32_t nx = 0, ny = 0, nz = 0, mode = -1, extendedBytes = 0, version = 0;
    float minimum = 0, maximum = 0, mean = 0, rms = 0;
    std::string map, extendedType;
    std::vector<unsigned char> extended;
    std::vector<unsigned char> data;
};

MrcFile ReadMrc(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    MrcFile file;
    if (bytes.size() < 1024)
        return file;
    const auto word = [&](std::size_t index, auto& value) { std::memcpy(&value, bytes.data() + 4 * index, 4); };
    word(0, file.nx);
    word(1, file.ny);
    word(2, file.nz);
    word(3, file.mode);
    word(19, file.minimum);
    word(20, file.maximum);
    word(21, file.mean);
    word(23, file.extendedBytes);
    word(27, file.version);
    word(54, file.rms);
    file.extendedType.assign(bytes.begin() + 104, bytes.begin() + 108);
    file.map.assign(bytes.begin() + 208, bytes.begin() + 212);
    const std::size_t dataStart = 1024 + static_cast<std::size_t>(file.extendedBytes);
    if (bytes.size() >= dataStart) {
        file.extended.assign(bytes.begin() + 1024, bytes.begin() + static_cast<std::ptrdiff_t>(dataStart));
        file.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataStart), bytes.end());
    }
    return file;
}

class RawExport : public ::testing::Test
{
protected:
    RawExport()
    {
        std::string pattern = (fs::temp_directory_path() / "qyr-raw-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        source = experiment.GetOperationNetwork().CreateOperation<PushOperation>();
        raw = std::make_unique<Raw>(source->Output());
    }
    ~RawExport() override
    {
        raw.reset();
        std::error_code error;
        fs::remove_all(folder, error);
    }

    // Sends the image with the record's metadata and waits until the raw frame holds it.
    // `time`: the acquisition time the COM metadata holds instead of the record's.
    void Send(ATL::CComPtr<Pixelbank::IRawImage2> image, const Qyr::MetadataLib::Metadata& record = {},
              std::optional<DATE> time = {})
    {
        auto metadata = NewMetadata();
        Qyr::MetadataLib::Com::Conversion::ToComMetadata(record, metadata);
        if (time) {
            ATL::CComPtr<::MetadataLib::IAcquisition> acquisition;
            ASSERT_EQ(metadata->get_Acquisition(&acquisition), S_OK);
            ASSERT_EQ(acquisition->put_AcquisitionDatetime(*time), S_OK);
        }
        source->Push(image, metadata);
        for (int i = 0; i < 500 && raw->GetSnapshot() != image; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(raw->GetSnapshot(), image);
    }
    std::wstring Path(const std::string& name) const { return (folder / name).wstring(); }
    static std::string ErrorOf(const std::function<void()>& act)
    {
        try {
            act();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    ComApartment apartment;
    Testing::TestExperiment experiment;
    fs::path folder;
    PushOperation* source = nullptr;
    std::unique_ptr<Raw> raw;
};

TEST_F(RawExport, OnlyTheTiffAndMrcTypesAreTaken)
{
    Send(MakeImage<std::uint16_t>(2, 1, 0, {1, 2}));
    for (const auto type : {Exporting::PNG, Exporting::JPEG, Exporting::SVG, Exporting::TIFF8, Exporting::MPEG1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(ErrorOf([&] { raw->Export(Path("x.tif"), type); }), "Unsupported export format.");
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

// Type 4 normalises floats into 16-bit samples (NaN as 0); type 5 keeps them; the integer types
// go as they are; unsigned 8-bit cannot be a TIFF.
TEST_F(RawExport, TiffTypesWriteTheSamplesOfTheirForm)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        std::vector<float> values;
        std::vector<std::uint16_t> samples;
    };
    const Row rows[] = {
        {"inside [0, 1]", {0.0f, 0.5f, 1.0f, nan}, {0, 32767, 65535, 0}},
        {"a range mapped onto [0, 1]", {2.0f, 4.0f, nan, 6.0f}, {0, 32767, 0, 65535}},
        {"a NaN first", {nan, 10.0f, 20.0f, 15.0f}, {0, 0, 65535, 32767}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Send(MakeImage<float>(4, 1, 2, row.values));
        raw->Export(Path("t16.tif"), Exporting::TIFF16);
        ImageIO::TiffReader reader;
        reader.Open(Path("t16.tif"));
        ASSERT_EQ(reader.GetBytesPerSample(), 2);
        std::vector<std::uint16_t> samples(4);
        std::memcpy(samples.data(), reader.GetRawImageData(), 8);
        EXPECT_EQ(samples, row.samples);
    }

    Send(MakeImage<float>(2, 1, 2, {-1.5f, 3.25f}));
    raw->Export(Path("t32.tif"), Exporting::TIFF);
    ImageIO::TiffReader floats;
    floats.Open(Path("t32.tif"));
    ASSERT_EQ(floats.GetBytesPerSample(), 4);
    EXPECT_EQ(floats.GetSampleFormat(), ImageIO::TiffSampleFormat::IeeeFloatingPoint);
    std::vector<float> kept(2);
    std::memcpy(kept.data(), floats.GetRawImageData(), 8);
    EXPECT_EQ(kept, (std::vector<float>{-1.5f, 3.25f}));

    Send(MakeImage<std::int16_t>(2, 1, 1, {-7, 300}));
    raw->Export(Path("i16.tif"), Exporting::TIFF16);
    ImageIO::TiffReader integers;
    integers.Open(Path("i16.tif"));
    ASSERT_EQ(integers.GetBytesPerSample(), 2);
    std::vector<std::int16_t> asTheyAre(2);
    std::memcpy(asTheyAre.data(), integers.GetRawImageData(), 4);
    EXPECT_EQ(asTheyAre, (std::vector<std::int16_t>{-7, 300}));

    Send(MakeImage<unsigned char>(2, 1, 0, {1, 2}));
    EXPECT_EQ(ErrorOf([&] { raw->Export(Path("u8.tif"), Exporting::TIFF16); }), "Unsupported format for export.");
    EXPECT_FALSE(fs::exists(folder / "u8.tif"));
}

// A frame without a Core GUID is written with a new random one (version 4); one with a GUID
// keeps it.
TEST_F(RawExport, ANilGuidIsReplacedAndAGivenOneKept)
{
    Qyr::MetadataLib::Metadata record;
    Send(MakeImage<std::uint16_t>(2, 1, 0, {1, 2}), record);
    raw->Export(Path("nil.tif"), Exporting::TIFF16);
    ImageIO::TiffReader reader;
    reader.Open(Path("nil.tif"));
    const Qyr::MetadataLib::Uuid written = reader.GetMetadata().Core.Guid;
    EXPECT_FALSE(written.IsNil());
    EXPECT_EQ(written.bytes[6] >> 4, 4);

    record.Core.Guid = Qyr::MetadataLib::NewRandomUuid();
    Send(MakeImage<std::uint16_t>(2, 1, 0, {3, 4}), record);
    raw->Export(Path("given.tif"), Exporting::TIFF16);
    reader.Open(Path("given.tif"));
    EXPECT_EQ(reader.GetMetadata().Core.Guid, record.Core.Guid);
}

// The MRC file: header, extended header (the acquisition time taken from the start time when it
// was zero) and data, in folders made on the way.
TEST_F(RawExport, TheMrcFileHoldsTheFrameAndItsMetadata)
{
    const std::vector<std::int16_t> values{-3, 0, 5, 10, 20, 30};
    Qyr::MetadataLib::Metadata record;
    record.Acquisition.AcquisitionStartDatetime = Qyr::MetadataLib::TimePoint(std::chrono::seconds(1577880000));
    Send(MakeImage<std::int16_t>(3, 2, 1, values), record, 0.0);
    const fs::path target = folder / "a" / "b" / "frame.mrc";
    raw->Export(target.wstring(), Exporting::MRC);

    const MrcFile file = ReadMrc(target);
    EXPECT_EQ(file.nx, 3);
    EXPECT_EQ(file.ny, 2);
    EXPECT_EQ(file.nz, 1);
    EXPECT_EQ(file.mode, 1);
    EXPECT_EQ(file.version, 20140);
    EXPECT_EQ(file.map, "MAP ");
    EXPECT_EQ(file.extendedType, "QYRM");
    EXPECT_EQ(file.extendedBytes, 1024);
    EXPECT_EQ(file.minimum, -3.0f);
    EXPECT_EQ(file.maximum, 30.0f);
    EXPECT_NEAR(file.mean, 62.0f / 6.0f, 1e-4);
    ASSERT_EQ(file.data.size(), values.size() * 2);
    std::vector<std::int16_t> data(values.size());
    std::memcpy(data.data(), file.data.data(), file.data.size());
    EXPECT_EQ(data, values);
    // Acquisition time present, and it is the start time (2020-01-01 12:00 as an OLE date).
    ASSERT_EQ(file.extended.size(), 1024u);
    std::int32_t flags = 0;
    double time = 0;
    std::memcpy(&flags, file.extended.data() + 4, 4);
    std::memcpy(&time, file.extended.data() + 24, 8);
    EXPECT_TRUE(flags & 2);
    EXPECT_DOUBLE_EQ(time, 43831.5);

    // The application's name and version went into the frame's metadata.
    const auto written = Qyr::MetadataLib::Com::Conversion::FromComMetadata(raw->GetSnapshotData().metadata);
    EXPECT_TRUE(written.Core.ApplicationSoftware.has_value());
    EXPECT_TRUE(written.Core.ApplicationSoftwareVersion.has_value());

    // A frame whose acquisition time was never set (the record's default, the epoch) also gets its
    // start time, not 1970-01-01.
    Send(MakeImage<std::int16_t>(3, 2, 1, {1, 2, 3, 4, 5, 6}), record);
    raw->Export(Path("unset.mrc"), Exporting::MRC);
    const MrcFile unset = ReadMrc(folder / "unset.mrc");
    ASSERT_EQ(unset.extended.size(), 1024u);
    std::memcpy(&flags, unset.extended.data() + 4, 4);
    std::memcpy(&time, unset.extended.data() + 24, 8);
    EXPECT_TRUE(flags & 2);
    EXPECT_DOUBLE_EQ(time, 43831.5) << "25569 is 1970-01-01";

    // Without a start time a zero acquisition time stays zero.
    Send(MakeImage<std::int16_t>(3, 2, 1, values), Qyr::MetadataLib::Metadata{}, 0.0);
    raw->Export(Path("plain.mrc"), Exporting::MRC);
    const MrcFile plain = ReadMrc(folder / "plain.mrc");
    std::memcpy(&time, plain.extended.data() + 24, 8);
    EXPECT_EQ(time, 0.0);
}

// A writer that cannot be made raises the creation's COM error and writes nothing; a path without
// a folder is refused by the folder creation; a failing step raises its own error.
TEST_F(RawExport, MrcFailuresRaiseTheirErrorsAndWriteNothing)
{
    Send(MakeImage<float>(2, 2, 2, {1, 2, 3, 4}));
    PixelbankStandIn::ScopedMrcWriterTestControls controls;

    PixelbankStandIn::MrcWriterTestControls::SetRegistered(false);
    const std::string created = ErrorOf([&] { raw->Export(Path("x.mrc"), Exporting::MRC); });
    EXPECT_NE(created.find("CoCreateInstance({75B787ED-74CE-4643-A667-8C2D2378E127})"), std::string::npos) << created;
    PixelbankStandIn::MrcWriterTestControls::SetRegistered(true);

    EXPECT_NE(ErrorOf([&] { raw->Export(L"frame.mrc", Exporting::MRC); }).find("create_directories"), std::string::npos);

    PixelbankStandIn::MrcWriterTestControls::FailMethod(104, E_ACCESSDENIED);
    try {
        raw->Export(Path("y.mrc"), Exporting::MRC);
        ADD_FAILURE() << "no exception";
    } catch (const Qyr::HResultException& error) {
        EXPECT_EQ(error.hresult, E_ACCESSDENIED);
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

// A frame of pixels 0.2 nm wide and 0.5 nm high, exported raw: the MRC cell is the frame in
// angstroms along each axis (3 × 2 Å and 2 × 5 Å) and its extended block holds each axis' pixel
// size; the TIFF file gives 1 / 0.2 nm and 1 / 0.5 nm pixels per centimetre, each on its own axis.
TEST_F(RawExport, EachAxisKeepsItsOwnPixelSizeInTheFile)
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = std::make_pair(0.2e-9, 0.5e-9);
    Send(MakeImage<std::int16_t>(3, 2, 1, {1, 2, 3, 4, 5, 6}), record);
    raw->Export(Path("axes.mrc"), Exporting::MRC);
    std::ifstream in(folder / "axes.mrc", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 1024u + 1024u);
    float cellX = 0, cellY = 0;
    std::memcpy(&cellX, bytes.data() + 4 * 10, 4);
    std::memcpy(&cellY, bytes.data() + 4 * 11, 4);
    EXPECT_FLOAT_EQ(cellX, 6.0f) << "3 pixels of 2 angstroms";
    EXPECT_FLOAT_EQ(cellY, 10.0f) << "2 pixels of 5 angstroms";
    double sizeX = 0, sizeY = 0;
    std::memcpy(&sizeX, bytes.data() + 1024 + 8, 8);
    std::memcpy(&sizeY, bytes.data() + 1024 + 16, 8);
    EXPECT_DOUBLE_EQ(sizeX, 0.2e-9);
    EXPECT_DOUBLE_EQ(sizeY, 0.5e-9);

    raw->Export(Path("axes.tif"), Exporting::TIFF);
    ImageIO::RegisterTiffTagExtender();
    TIFF* tiff = TIFFOpen((folder / "axes.tif").string().c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    float x = 0, y = 0;
    EXPECT_EQ(TIFFGetField(tiff, ImageIO::TiffTagXPixelsPerUnit, &x), 1);
    EXPECT_EQ(TIFFGetField(tiff, ImageIO::TiffTagYPixelsPerUnit, &y), 1);
    TIFFClose(tiff);
    EXPECT_FLOAT_EQ(x, 0.01f / 0.2e-9f) << "pixels per centimetre across";
    EXPECT_FLOAT_EQ(y, 0.01f / 0.5e-9f) << "pixels per centimetre down";
}

// A diffractogram's pixel is a frequency step (per metre), no length: its MRC cell is in pixels
// (3 x 2, not W x step in "angstroms"). (Its TIFF file writes 0.01 / step in the pixels-per-unit
// fields whatever the unit, as the TIFF fields are defined.)
TEST_F(RawExport, AFrequencyStepIsNoLengthInTheMrcCell)
{
    Qyr::MetadataLib::Metadata record;
    record.BinaryResult.PixelSize = std::make_pair(1.0 / 3e-9, 1.0 / 2e-9);
    record.BinaryResult.PixelSizeXUnit = "1/m";
    record.BinaryResult.PixelSizeYUnit = "1/m";
    Send(MakeImage<std::int16_t>(3, 2, 1, {1, 2, 3, 4, 5, 6}), record);
    raw->Export(Path("steps.mrc"), Exporting::MRC);
    std::ifstream in(folder / "steps.mrc", std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 1024u + 1024u);
    float cellX = 0, cellY = 0;
    std::memcpy(&cellX, bytes.data() + 4 * 10, 4);
    std::memcpy(&cellY, bytes.data() + 4 * 11, 4);
    EXPECT_FLOAT_EQ(cellX, 3.0f) << "3 pixels";
    EXPECT_FLOAT_EQ(cellY, 2.0f) << "2 pixels";
    // The extended block keeps the steps.
    double sizeX = 0;
    std::memcpy(&sizeX, bytes.data() + 1024 + 8, 8);
    EXPECT_DOUBLE_EQ(sizeX, 1.0 / 3e-9);
}

} // namespace RawExportTests
