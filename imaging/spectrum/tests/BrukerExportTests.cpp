// The vendor export through its library's stand-in: what reaches the library (positions, values,
// pixel time, record bytes), its statuses, a missing library or function, replacing the file only
// at save, names, rectangles and the detector file.

#include "spectrum/BrukerExporter.h"
#include "spectrum/FileSupport.h"

#include "bruker/BrukerStandIn.h"
#include "libloaderapi.h"
#include "win32text.h"
#include "win32testing.h"

#include <debugapi.h>
#include <filefaults.h>
#include <killedsave.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace BrukerExportTests {

using namespace Qyr::Imaging::Spectrum;
using Qyr::Platform::Bruker::BrukerStandInControls;
using Qyr::Platform::Bruker::BrukerStandInFile;
using Qyr::Platform::Bruker::ReadBrukerStandInFile;
namespace fs = std::filesystem;

// The tests run the vendor export from the writer's interface down to the saved file. A test takes
// a header and slices from the two builder functions, hands them to a writer or to the exporter
// itself, and has ReadBrukerStandInFile turn the saved file back into records it can compare.
// Writers live in an inner scope because their destructor does the save, so the read has to come
// after the closing brace. Forced statuses, hidden functions, the failure handler and the working
// directory are shared by the whole process, so a test that changes one has to put it back.
class BrukerExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder);
        // Call counts are compared as absolute numbers, such as one SpectrumRelease, so what an
        // earlier test left behind has to go before the body runs. TearDown resets again for the
        // test that follows.
        controls.Reset();
    }
    void TearDown() override
    {
        controls.Reset();
        fs::remove_all(folder);
    }
    std::string File(const std::string& name) const { return (folder / name).string(); }

    // A folder of each test's own (two runs of the suite at once, or one killed midway, never share one).
    Win32Testing::ScratchFolder scratch;
    // Members are initialised in the order they are declared, so scratch has to stay above folder,
    // whose initialiser already calls it.
    fs::path folder = scratch.Path();
    BrukerStandInControls controls;
};

// Describes an acquisition of 3 s at 200 kV with one tilted detector. The expected pixel times,
// energies and angles in the tests are worked out from these values, so changing one here changes
// the numbers there.
SpectrumHeader Header(int w, int h, int bins, SpectrumEncoding encoding, int dimensionality)
{
    SpectrumHeader header;
    header.size = {w, h};
    header.bin_count = bins;
    header.encoding = encoding;
    header.dimensionality = dimensionality;
    header.info.dispersion = 10;
    header.info.offset = -20;
    // Keeps the energy axis consistent: offset plus bins times dispersion. Four bins give -20 + 4
    // * 10 = 20.
    header.info.stop_energy = bins * 10 - 20;
    header.info.acquisition.high_tension = 200000;
    // The optional block has to be engaged and filled with its defaults first, because
    // detectors[0] is indexed directly a few lines below.
    auto& edx = InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage());
    edx.real_time = 3.0;
    edx.input_counts_uncorrected = 5000;
    edx.detectors[0].elevation = 0.3490658503988659;   // 20 degrees
    edx.detectors[0].azimuth = 1.5707963267948966;      // 90 degrees
    edx.detectors[0].tilt = -0.17453292519943295;       // -10 degrees
    return header;
}

// Fills an image whose values tell their own position: base + 100 * y + 10 * x + b. With base 0,
// pixel (1, 1) holds 110, 111 and so on, so a swapped axis or a shifted source shows up in the
// number itself. The values stay distinct while x and b are below 10.
dynamic_spectrum_image_ref Image(int w, int h, int bins, int base)
{
    auto image = MakeDenseSpectrumImage({0, 0, w, h}, {0, bins}, Header(w, h, bins, UInt16, 2));
    const auto data = image.get_spectrum_image_data<std::uint16_t>();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bins; ++b)
                data.at(x, y, b) = static_cast<std::uint16_t>(base + 100 * y + 10 * x + b);
    return image;
}

// Copies a record's raw bytes so that it can be compared with the saved bytes as a whole. This
// catches a wrong field order or size as well as a wrong value, but it also demands bit-identical
// doubles.
std::vector<unsigned char> RecordBytes(const void* record, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(record);
    return {p, p + n};
}

TEST_F(BrukerExport, SpotReachesTheLibrary)
{
    const std::string file = File("spot.SPX");
    // A size of 0 x 0 leaves no pixels to share the 3 s of real time, which is why the pixel time
    // expected below is 0 and not a quotient.
    const SpectrumHeader header = Header(0, 0, 4, UInt16, 0);   // the single-spectrum path's spot
    std::vector<std::uint16_t> counts{5, 0, 7, 65535};
    {
        auto writer = CreateFileIo(file, header, nullptr);
        // The spectrum refers to counts without owning it, so the vector is declared outside the
        // writer's scope. The last count, 65535, shows that channels are widened as unsigned: read
        // as a signed 16-bit number it would arrive as -1.
        writer->SetSpectrum(0, 0, {counts.data(), UInt16, 4, header.info});
    }
    const BrukerStandInFile saved = ReadBrukerStandInFile(file);
    EXPECT_EQ(saved.kind, "spectrum");
    ASSERT_EQ(saved.spectra.size(), 1u);
    EXPECT_EQ(saved.spectra[0].pixel_time, 0u) << "no pixels: no finite pixel time";
    EXPECT_EQ(saved.spectra[0].channels, (std::vector<std::int32_t>{5, 0, 7, 65535}));
    EXPECT_EQ(saved.detector_text, DefaultDetectorHeaderXml);
    EXPECT_EQ(DefaultDetectorHeaderXml.size(), 1099u);

    BrukerCalibration calibration;
    // The energy start is the centre of the first bin, in keV: (10 * 0.5 - 20) / 1000 = -0.015.
    calibration.energy_start_kev = (10 * 0.5 - 20) / 1000.0;
    calibration.dispersion_kev = 0.01;
    calibration.noise_kev = 28.6 / 1000 * 2.35;
    // The records are compared byte by byte, so these expressions have to round exactly as the
    // exporter's do. Reordering the factors, though equal on paper, can change the last bit and
    // fail the test.
    calibration.resolution_kev = std::sqrt(0.112 * 3.37 * 5897 + 28.6 * 28.6) * 2.35 / 1000;
    EXPECT_EQ(saved.calibration, RecordBytes(&calibration, sizeof calibration));
    const BrukerDetectorData data{1, 5000, 20, 0};
    EXPECT_EQ(saved.detector_data, RecordBytes(&data, sizeof data));
    // The record is 4 bytes followed by four doubles, 4 + 4 * 8 = 36, with no padding. The doubles
    // therefore start at an unaligned offset and are copied out with memcpy, not read through a
    // pointer.
    ASSERT_EQ(saved.geometry.size(), 36u);
    double angles[4];
    std::memcpy(angles, saved.geometry.data() + 4, sizeof angles);
    EXPECT_NEAR(angles[0], 20, 1e-9);
    EXPECT_EQ(angles[1], 0);
    EXPECT_NEAR(angles[2], 90, 1e-9);
    EXPECT_NEAR(angles[3], 10, 1e-9) << "the tilt's absolute value";
    double beam;
    std::memcpy(&beam, saved.microscope.data() + 4, 8);
    // The header's 200000 V are passed on as 200 kV.
    EXPECT_EQ(beam, 200);
    EXPECT_EQ(controls.CallCount("SpectrumRelease"), 1);
}

TEST_F(BrukerExport, FivePointLine)
{
    const std::string file = File("line.rtl");
    ScanRegion region;
    region.right = 0.5;
    // The region is 0.5 units of 1e-6 m wide, that is 0.5 µm. Shared among five points this gives
    // the step of 0.1 µm checked at the end.
    region.horizontal_scale = 1e-6;
    {
        FileIoEspritBcf writer(file, Header(5, 1, 3, UInt16, 1), &region);
        writer.SetSlice({0, 0, 3, 1}, {0, 3}, Image(5, 1, 3, 0));   // the area plays no part
        // The source is 4 points wide and the header says 5. Had its points been passed before the
        // refusal, the file would hold more than the five spectra asserted below.
        EXPECT_THROW(writer.SetSlice({0, 0, 5, 1}, {0, 3}, Image(4, 1, 3, 0)), std::invalid_argument)
            << "a narrower source is refused before anything is passed";
    }
    const auto saved = ReadBrukerStandInFile(file);
    EXPECT_EQ(saved.kind, "profile");
    ASSERT_EQ(saved.spectra.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(saved.spectra[i].x, i);
        EXPECT_EQ(saved.spectra[i].pixel_time, 600000u) << "3 s over five points";
        // Channel 1 of point i is 10 * i + 1, so the last point holds 41; this ties the order of
        // the points to their x.
        EXPECT_EQ(saved.spectra[i].channels[1], static_cast<std::int32_t>(10 * i + 1));
    }
    BrukerImageSettings image;
    std::memcpy(&image, saved.image.data(), sizeof image);
    EXPECT_EQ(image.width, 5);
    EXPECT_NEAR(image.step_x_um, 0.1, 1e-12);
    EXPECT_EQ(image.step_y_um, 0);
}

TEST_F(BrukerExport, RasterAndRectangleAwayFromTheOrigin)
{
    const std::string file = File("map.bcf");
    {
        FileIoEspritBcf writer(file, Header(3, 2, 2, UInt16, 2), nullptr);
        // A right and bottom of -1 stand for the whole image, so this call adds 3 * 2 = 6 spectra.
        writer.SetSlice({0, 0, -1, -1}, {0, 2}, Image(3, 2, 2, 0));
        // Source pixel (0, 0) goes to (1, 1).
        writer.SetSlice({1, 1, 3, 2}, {0, 2}, Image(2, 1, 2, 1000));
        // Two refusals follow: a right edge of 4 in an image 3 pixels wide, then a source 2 pixels
        // wide for an area of 3. Neither may leave a spectrum behind, or the count of 8 would be
        // off.
        EXPECT_THROW(writer.SetSlice({2, 1, 4, 2}, {0, 2}, Image(2, 1, 2, 0)), std::invalid_argument);
        EXPECT_THROW(writer.SetSlice({0, 0, 3, 2}, {0, 2}, Image(2, 2, 2, 0)), std::invalid_argument);
        try {
            writer.SetSlice({0, 0, 1, 1}, {1, 2}, Image(1, 1, 2, 0));
            ADD_FAILURE();
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Only full bin range can be saved to bcf");
        }
    }
    const auto saved = ReadBrukerStandInFile(file);
    EXPECT_EQ(saved.kind, "map");
    EXPECT_EQ(saved.bin_count, 2u);
    // Six spectra of the whole image plus two of the rectangle. Pixel (1, 1) was written twice and
    // both calls are on record, at index 3 * 1 + 1 = 4 and at index 6.
    ASSERT_EQ(saved.spectra.size(), 8u);
    EXPECT_EQ(saved.spectra[4].x, 1u);
    EXPECT_EQ(saved.spectra[4].y, 1u);
    EXPECT_EQ(saved.spectra[4].channels, (std::vector<std::int32_t>{110, 111}));
    EXPECT_EQ(saved.spectra[6].x, 1u);
    EXPECT_EQ(saved.spectra[6].y, 1u);
    EXPECT_EQ(saved.spectra[6].channels, (std::vector<std::int32_t>{1000, 1001}));
    // Source pixel (1, 0) lands on (2, 1) with 1000 + 10 * 1 = 1010 in its first bin, so the
    // rectangle moves the target and not the place read from.
    EXPECT_EQ(saved.spectra[7].x, 2u);
    EXPECT_EQ(saved.spectra[7].channels, (std::vector<std::int32_t>{1010, 1011}));
    // 3 s over six pixels are 0.5 s, stored as 500000 µs.
    EXPECT_EQ(saved.spectra[0].pixel_time, 500000u);
}

TEST_F(BrukerExport, PositionsAndFloatChannels)
{
    BrukerExporter exporter(Win32Text::FromUtf8(File("p.bcf")), Header(3, 2, 5, Float32, 2), {});
    // Values that do not convert plainly: two fractions to cut toward zero, a NaN, a number far
    // beyond 32 bits, and an ordinary one to show that the channels after them are still right.
    std::vector<float> values{2.9f, -2.9f, std::numeric_limits<float>::quiet_NaN(), 1e20f, 7.0f};
    const spectrum_ref spectrum{values.data(), Float32, 5, {}};
    EXPECT_THROW(exporter.AddData(3, 0, spectrum), std::invalid_argument) << "x = width";
    EXPECT_THROW(exporter.AddData(0, 2, spectrum), std::invalid_argument) << "y = height";
    // (2, 1) is the last pixel of a 3 x 2 image, so the two refusals above and this call together
    // pin down both limits.
    exporter.AddData(2, 1, spectrum);
    exporter.Finish();
    const auto saved = ReadBrukerStandInFile(File("p.bcf"));
    ASSERT_EQ(saved.spectra.size(), 1u);
    const auto& channels = saved.spectra[0].channels;
    EXPECT_EQ(channels[0], 2);
    EXPECT_EQ(channels[1], -2);
    // For NaN and for 1e20 the expectation is taken from ConvertValue itself. The test asks that
    // the export follows the shared conversion and does not fix a number of its own.
    EXPECT_EQ(channels[2], static_cast<std::int32_t>(ConvertValue<std::uint32_t>(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(channels[3], static_cast<std::int32_t>(ConvertValue<std::uint32_t>(1e20f)));
    EXPECT_EQ(channels[4], 7);
}

// Walks through the library's status codes and checks the exception type and the text. Codes -2 to
// -7 become std::invalid_argument, the others std::runtime_error, and codes without an entry, such
// as 5 and -14, share one text.
TEST_F(BrukerExport, StatusTable)
{
    struct Row {
        std::int32_t status;
        bool invalidArgument;
        const char* message;
    };
    const Row rows[] = {
        {-1, false, "unspecified Bruker error"}, {-2, true, "missing parameter"},
        {-3, true, "invalid parameter"},         {-4, true, "map does not exist"},
        {-5, true, "profile does not exist"},    {-6, true, "spectrum does not exist"},
        {-7, true, "path does not exist"},       {-8, false, "invalid image settings"},
        {-9, false, "invalid image format"},     {-10, false, "invalid microscope settings"},
        {-11, false, "invalid calibration data"}, {-12, false, "invalid detector geometry"},
        {-13, false, "invalid detector data"},   {5, false, "unhandled error"},
        {-14, false, "unhandled error"},
    };
    BrukerExporter exporter(Win32Text::FromUtf8(File("s.bcf")), Header(2, 2, 2, UInt16, 2), {});
    std::vector<std::uint16_t> values{1, 2};
    for (const Row& row : rows) {
        controls.ForceStatus("SpectrumMapAddChannelData", row.status);
        try {
            exporter.AddData(0, 0, {values.data(), UInt16, 2, {}});
            // The failure is recorded without throwing, so the handlers below cannot mistake it
            // for the exception under test. The two caught types are unrelated, so their order
            // does not matter.
            ADD_FAILURE() << row.status;
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(row.invalidArgument) << row.status;
            EXPECT_STREQ(e.what(), row.message);
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(row.invalidArgument) << row.status;
            EXPECT_STREQ(e.what(), row.message);
        }
    }
    exporter.AddData(0, 0, {values.data(), UInt16, 2, {}});   // a forced status lasts one call
}

TEST_F(BrukerExport, MissingLibraryAndFunction)
{
    Win32Test::SetLibraryHidden(BrukerExporter::kLibraryName, true);
    try {
        BrukerExporter exporter(Win32Text::FromUtf8(File("a.bcf")), Header(2, 2, 2, UInt16, 2), {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "BrukerDataGeneration64.dll not found!");
    }
    // The library has to be visible again before the second half, which would otherwise fail with
    // the library's message and not the function's.
    Win32Test::SetLibraryHidden(BrukerExporter::kLibraryName, false);
    Win32Test::SetExportHidden("SpectrumMapInitialize", true);
    try {
        // No data is added in either half: the library and its functions are looked up during
        // construction, so a writer that exists has found them.
        BrukerExporter exporter(Win32Text::FromUtf8(File("a.bcf")), Header(2, 2, 2, UInt16, 2), {});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Function with name 'SpectrumMapInitialize' not found");
    }
    Win32Test::SetExportHidden("SpectrumMapInitialize", false);
}

TEST_F(BrukerExport, TheFileIsReplacedOnlyBySuccessfulSave)
{
    const std::string file = File("keep.bcf");
    // The temporary stream is closed at the end of the statement, so the old content is on disk
    // before a writer sees the name.
    std::ofstream(file) << "old";
    const auto content = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    {
        FileIoEspritBcf nothing(file, Header(2, 2, 2, UInt16, 2), nullptr);
    }
    EXPECT_EQ(content(), "old") << "nothing added: nothing saved";
    EXPECT_EQ(controls.CallCount("SpectrumMapSaveToFile"), 0);

    {
        FileIoEspritBcf writer(file, Header(2, 2, 2, UInt16, 2), nullptr);
        writer.SetSlice({0, 0, 2, 2}, {0, 2}, Image(2, 2, 2, 0));
        EXPECT_EQ(content(), "old") << "kept until the save";
        controls.ForceStatus("SpectrumMapSaveToFile", -1);
        try {
            // The save fails inside Finish and the exception reaches the caller. The destructor
            // still runs afterwards, and the release count below shows that the map is not
            // released a second time.
            writer.Finish();
            ADD_FAILURE();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "unspecified Bruker error");
        }
    }
    EXPECT_EQ(content(), "old") << "kept when the save fails";
    EXPECT_EQ(controls.CallCount("SpectrumMapRelease"), 1) << "released after the failed save";
    // Counts the folder's entries: keep.bcf has to be alone, so a partly written file of the
    // failed save would raise the number to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";

    {
        FileIoEspritBcf writer(file, Header(2, 2, 2, UInt16, 2), nullptr);
        writer.SetSlice({0, 0, 2, 2}, {0, 2}, Image(2, 2, 2, 0));
    }
    EXPECT_EQ(ReadBrukerStandInFile(file).spectra.size(), 4u);
}

TEST_F(BrukerExport, FailedSaveAtDestructionIsReported)
{
    std::vector<std::string> reports;
    // A destructor cannot hand an error to its caller, so the failure goes to this handler. It
    // captures reports by reference and must not stay installed longer than the vector lives.
    const auto previous = SetFinishFailureHandler(
        [&](const std::string& name, const std::string& what) { reports.push_back(name + ": " + what); });
    const std::string file = File("d.bcf");
    {
        FileIoEspritBcf writer(file, Header(1, 2, 2, UInt16, 2), nullptr);
        writer.SetSlice({0, 0, 1, 2}, {0, 2}, Image(1, 2, 2, 0));
        controls.ForceStatus("SpectrumMapSaveToFile", -7);
    }
    // Put back before the assertion, because a failing ASSERT leaves the function at once and the
    // handler would then refer to a vector that is gone.
    SetFinishFailureHandler(previous);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], file + ": path does not exist");
}

TEST_F(BrukerExport, ExtensionsAndNames)
{
    try {
        // Dimensionality 0 is a single spectrum, which belongs in an .spx file, so the .bcf name
        // is refused at construction.
        FileIoEspritBcf writer(File("spot.bcf"), Header(1, 1, 2, UInt16, 0), nullptr);
        ADD_FAILURE();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("file extension does not match file type"), std::string::npos);
    }
    // The name holds characters outside ASCII in UTF-8. Read in another code page on the way, it
    // would produce a file under different characters and the check through u8path would fail.
    const std::string name = File("spëctrum-µ.spx");
    {
        FileIoEspritBcf writer(name, Header(1, 1, 2, UInt16, 0), nullptr);
        std::vector<std::uint16_t> values{1, 2};
        writer.SetSpectrum(0, 0, {values.data(), UInt16, 2, {}});
    }
    EXPECT_TRUE(fs::exists(fs::u8path(name))) << "the name reaches the library intact";
}

TEST_F(BrukerExport, DetectorFile)
{
    const fs::path previous = fs::current_path();
    // The detector file is looked up by its bare name in the working directory, so the test moves
    // into its own folder. It moves back at the end, before TearDown removes that folder.
    fs::current_path(folder);
    const auto savedText = [&](const char* name) {
        {
            FileIoEspritBcf writer(name, Header(1, 1, 1, UInt16, 0), nullptr);
            std::vector<std::uint16_t> values{1};
            writer.SetSpectrum(0, 0, {values.data(), UInt16, 1, {}});
        }
        return ReadBrukerStandInFile(name).detector_text;
    };
    EXPECT_EQ(savedText("absent.spx"), DefaultDetectorHeaderXml);
    std::ofstream(BrukerExporter::kDetectorFile) << "<Detector/>\n";
    EXPECT_EQ(savedText("present.spx"), "<Detector/>\n");
    // Up to the limit the file is the text; one byte more is refused.
    const std::string atLimit = "<Detector>" + std::string(BrukerExporter::kMaxDetectorFileBytes - 21, ' ') + "</Detector>";
    // The two tags take 10 + 11 = 21 characters, so the padding brings the text to exactly
    // kMaxDetectorFileBytes. The blank appended for the next case makes it 8388609 bytes.
    std::ofstream(BrukerExporter::kDetectorFile, std::ios::trunc) << atLimit;
    EXPECT_EQ(savedText("at-limit.spx"), atLimit);
    std::ofstream(BrukerExporter::kDetectorFile, std::ios::trunc) << atLimit << ' ';
    try {
        savedText("over-limit.spx");
        ADD_FAILURE() << "a detector file over the limit was read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The detector file 'ardel.det' is larger than 8388608 bytes");
    }
    fs::remove(BrukerExporter::kDetectorFile);
    fs::create_directory(BrukerExporter::kDetectorFile);   // exists, but cannot be read as a file
    try {
        savedText("unreadable.spx");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("ardel.det"), std::string::npos) << e.what();
    }
    fs::current_path(previous);
}

// A colleague's save of the detector file that wrote it in place and was killed midway: the export
// takes the whole earlier file's text (its content put back), or is refused, saying that the file
// is torn, where the earlier content cannot be put back (a reader who may not write the file);
// never the torn text.
TEST_F(BrukerExport, ADetectorFileWhoseSaveInPlaceWasKilledIsReadAsTheEarlierFileOrRefused)
{
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const auto savedText = [&](const char* name) {
        {
            FileIoEspritBcf writer(name, Header(1, 1, 1, UInt16, 0), nullptr);
            std::vector<std::uint16_t> values{1};
            writer.SetSpectrum(0, 0, {values.data(), UInt16, 1, {}});
        }
        return ReadBrukerStandInFile(name).detector_text;
    };
    const std::string earlier = "<Detector>earlier</Detector>\n";
    // 20022 bytes against the earlier 29, with different content, so a write stopped partway can
    // be told from both whole files.
    const std::string later = "<Detector>" + std::string(20000, 'L') + "</Detector>\n";
    const fs::path detector = folder / BrukerExporter::kDetectorFile;
    using Row = Win32Testing::KilledSaveRow;
    int n = 0;
    for (const Row row : Win32Testing::KilledSaveRows(earlier.size(), later.size())) {
        SCOPED_TRACE("killed at " + std::to_string(row.percent) + " %" + (row.mayWrite ? "" : ", read-only"));
        std::ofstream(detector, std::ios::binary | std::ios::trunc) << earlier;
        // The cut is a share of the later text: a row of 50 percent would stop after 10011 of the
        // 20022 bytes.
        ASSERT_TRUE(Win32Testing::KillASaveInPlace(detector, later, later.size() * static_cast<std::size_t>(row.percent) / 100))
            << "the save was not killed in its write";
        const std::string torn = Win32Testing::BytesOf(detector);
        // Without this check a save that finished, or never began, would let the rest pass without
        // a torn file having been read.
        ASSERT_TRUE(torn != earlier && torn != later) << "the save did not tear the file";
        const std::string name = "export" + std::to_string(++n) + ".spx";
        if (!row.mayWrite) {
            ASSERT_EQ(::chmod(detector.c_str(), 0444), 0);
            // Overwritten when the export either reads or refuses, so a failed check below says
            // which of the two happened.
            std::string message = "(read)";
            {
                // File permissions do not bind a privileged user, so that privilege is dropped for
                // this scope. It returns before the file is compared and made writable again.
                Win32Testing::ScopedWithoutFileOverride asAnOrdinaryUser;
                try {
                    const std::string text = savedText(("refused-" + name).c_str());
                    message = "(read " + std::to_string(text.size()) + " bytes)";
                } catch (const std::runtime_error& e) {
                    message = e.what();
                }
            }
            EXPECT_NE(message.find("The detector file 'ardel.det' cannot be read: "), std::string::npos) << message;
            EXPECT_NE(message.find("torn"), std::string::npos) << message;
            EXPECT_TRUE(Win32Testing::BytesOf(detector) == torn) << "a refused reader changed the file";
            // With the right to write restored, the row carries on below: the same torn file that
            // was refused now has to be repaired and read.
            ASSERT_EQ(::chmod(detector.c_str(), 0644), 0);
        }
        std::string text;
        // Emptied just before the export, so the message about the put-back must come from this
        // read and not from an earlier row.
        Win32Test::ClearDebugOutput();
        try {
            text = savedText(name.c_str());
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(text == earlier) << "the export took " << text.size() << " bytes, not the earlier file's " << earlier.size();
        EXPECT_TRUE(Win32Testing::BytesOf(detector) == earlier) << "the earlier content is not back";
        // The put-back is told in the log (the debug output), not dropped.
        std::string told;
        for (const std::string& line : Win32Test::DebugOutput())
            told += line;
        EXPECT_NE(told.find("Detector file '" + detector.string() + "': "), std::string::npos) << told;
        EXPECT_NE(told.find("its earlier content was put back"), std::string::npos) << told;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string entryName = entry.path().filename().string();
            EXPECT_TRUE(entryName.find(".saving-in-place") == std::string::npos && entryName.find(".earlier-") == std::string::npos)
                << entryName << " is left beside the file";
        }
    }
    fs::current_path(previous);
}

} // namespace BrukerExportTests
