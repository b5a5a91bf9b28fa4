// Spectrum files: the writer chosen by extension, the area check, and the two spot-spectrum text
// formats (MPS and EMSA/MAS) line by line.

#include "spectrum/CompressedSpectrumFile.h"
#include "spectrum/FileSupport.h"
#include "spectrum/SpectrumFileIo.h"
#include "spectrum/SpectrumFiles.h"

#include <QyrClock/Clock.h>

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpectrumFileIoTests {

using namespace Qyr::Imaging::Spectrum;
using Qyr::Imaging::rectangle;
namespace fs = std::filesystem;

using SpectrumTestFiles::Folder;
using SpectrumTestFiles::SpotHeader;

// Writes spectra through the writers that CreateFileIo picks by extension, then reads the files
// back as text lines and compares them with the expected wording. Data goes in through SetSpectrum
// as a pointer, an encoding, a bin count and acquisition info; Has looks for whole lines and
// ValueLines cuts out the channel values. Many tests use the writer as a temporary, so it is
// destroyed at the end of the statement, before the file is read. The clock and the C locale are
// process-wide state, and the tests that change them hold a guard object that is created before
// the change.
std::vector<std::string> Lines(const std::string& file)
{
    return SpectrumTestFiles::CrLfLines(file);
}

// The whole line has to match, including trailing blanks, as in "#SPECTRUM    : ". Position is not
// checked; tests that care about it index the lines directly.
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SpectrumFileIo, WriterByExtension)
{
    Folder folder;
    struct Row {
        const char* name;
        const char* kind;   // the writer's extension, "cube" or "unsupported"
    };
    // Letter case is ignored and only the text after the last dot counts, so "a.tsf.bak" is
    // refused. A dot in a folder name is no extension, as "archive.v2/name" shows. Plain "cube" is
    // refused, while "SCUBE" and "ccube" both give the compressed writer.
    const Row rows[] = {
        {"a.MSA", "msa"},          {"a.EMS", "msa"},          {"a.mps", "mps"},
        {"a.Ser", "ser"},          {"a.tsf", "tsf"},          {"a.FRS", "frs"},
        {"a.tsf.bak", "unsupported"}, {"archive.v2/name", "unsupported"}, {"a.", "unsupported"},
        {"noext", "unsupported"},  {"a.cube", "unsupported"}, {"a.SCUBE", "cube"},
        {"a.ccube", "cube"},
    };
    for (const auto& row : rows) {
        const std::string kind = row.kind;
        const std::string file = folder.File(row.name);
        if (kind == "unsupported") {
            try {
                // The refusal has to come from CreateFileIo itself, before any spectrum is handed
                // over.
                CreateFileIo(file, SpotHeader(4), nullptr);
                ADD_FAILURE() << row.name;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "The file format is not supported") << row.name;
            }
            continue;
        }
        const auto writer = CreateFileIo(file, SpotHeader(4), nullptr);
        FileIoBase* object = writer.get();
        // The concrete class is found by trying casts in turn, since CreateFileIo returns the base
        // type. A writer of none of these classes becomes "other", which matches no row and so
        // fails with the file name.
        const std::string made = dynamic_cast<FileIoMsa*>(object)                   ? "msa"
                                 : dynamic_cast<FileIoMps*>(object)                 ? "mps"
                                 : dynamic_cast<FileIoSer*>(object)                 ? "ser"
                                 : dynamic_cast<FileIoTempSpectrumFormat*>(object) ? "tsf"
                                 : dynamic_cast<FileIoFrs*>(object)                 ? "frs"
                                 : dynamic_cast<FileIoCompressedSpectrum*>(object)  ? "cube"
                                                                                    : "other";
        EXPECT_EQ(made, kind) << row.name;
    }
}

TEST(SpectrumFileIo, EmsaDateAndTimeFollowTheClock)
{
    Folder folder;
    // The guard must exist before the time is set and must outlive the write, because the date and
    // time lines are made while the file is written.
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    // 2024-02-29 07:05:09 UTC
    Qyr::Clock::SetSystemTime(std::chrono::system_clock::time_point(std::chrono::seconds(1709190309)));
    std::vector<std::uint16_t> counts{1, 2};
    CreateFileIo(folder.File("t.msa"), SpotHeader(2), nullptr)->SetSpectrum(0, 0, {counts.data(), UInt16, 2, {}});
    const auto lines = Lines(folder.File("t.msa"));
    // Stops the test before the fixed indices below could run past a short file.
    ASSERT_GE(lines.size(), 4u);
    // The day comes first, and the time is cut to minutes: 07:05:09 is written as 07:05.
    EXPECT_EQ(lines[2], "#DATE        : 29-02-2024");
    EXPECT_EQ(lines[3], "#TIME        : 07:05");
}

// A locale whose decimal point is a comma: the installed de_DE or fr_FR, or else one compiled by
// localedef into the test's own folder and found through LOCPATH. Empty when neither works.
std::string CommaLocale(const Folder& folder)
{
    // setlocale is both the probe and the switch: when it succeeds, the locale is already in force
    // for the whole process, so a non-empty result means the caller is now running under it. The
    // caller has to put the old one back.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, name))
            return name;
    const fs::path own = folder.path / "locales";
    fs::create_directories(own);
    // The quotes keep a path with blanks as one shell argument, and the timeout keeps a hanging
    // localedef from blocking the test run.
    const std::string command =
        "timeout 120 localedef -i de_DE -f UTF-8 '" + (own / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    // A non-zero status covers a localedef that is not installed, one that fails and one that runs
    // out of time. LOCPATH is set only after success, and before setlocale, which needs it to find
    // the new folder.
    if (std::system(command.c_str()) != 0)
        return {};
    ::setenv("LOCPATH", own.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

// Puts the C locale back (and drops LOCPATH) however the test ends.
struct CLocaleAtExit {
    // The test declares this guard after its Folder, so it is destroyed first: the process has
    // left the compiled locale and LOCPATH is gone before the folder holding that locale is
    // deleted.
    ~CLocaleAtExit()
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }
};

TEST(SpectrumFileIo, NumbersKeepTheirPointUnderACommaLocale)
{
    Folder folder;
    // Created before CommaLocale is called, so that the early return of a failed ASSERT also
    // restores the C locale.
    const CLocaleAtExit restore;
    const std::string locale = CommaLocale(folder);
    ASSERT_FALSE(locale.empty()) << "no locale with a decimal comma could be installed or built (package locales)";
    char printed[16];
    // Proves that the C library really prints a comma now. Without this check the rest could pass
    // under a locale that changes nothing.
    std::snprintf(printed, sizeof printed, "%g", 2.5);
    EXPECT_STREQ(printed, "2,5") << "the locale " << locale << " is in force";
    std::vector<float> values{0.25f, 1.5f};
    spectrum_ref spectrum{values.data(), Float32, 2, {}};
    spectrum.info.dispersion = 2.5;
    CreateFileIo(folder.File("c.msa"), SpotHeader(2), nullptr)->SetSpectrum(0, 0, spectrum);
    // The strings are made while the comma locale is in force and compared after it is gone.
    // 123456789 keeps six significant digits and becomes 1.23457e+08, a result that contains a
    // decimal point.
    const std::string g1 = FormatG(1e-5), g2 = FormatG(123456789.0);
    std::setlocale(LC_ALL, "C");
    const auto lines = Lines(folder.File("c.msa"));
    EXPECT_TRUE(Has(lines, "#XPERCHAN    : 2.5"));
    EXPECT_TRUE(Has(lines, "0.25"));
    EXPECT_TRUE(Has(lines, "1.5"));
    EXPECT_EQ(g1, "1e-05");
    EXPECT_EQ(g2, "1.23457e+08");
}

// The values lines of the EMSA/MAS file (between "#SPECTRUM" and "#ENDOFDATA") and of the MPS file
// (after "NrOfChannels" up to the closing empty line), as the text each line holds.
std::vector<std::string> ValueLines(const std::vector<std::string>& lines, const std::string& after,
                                    const std::string& before)
{
    // The start marker is matched as a prefix and the end marker as a whole line. With
    // "NrOfChannels" and an empty end marker, the lines "NrOfChannels     : 2", "3", "4", "" give
    // "3" and "4".
    std::vector<std::string> values;
    bool inside = false;
    for (const auto& line : lines) {
        // The end marker counts only once inside, so an empty line earlier in the file would not
        // stop the search.
        if (inside && line == before)
            break;
        if (inside)
            values.push_back(line);
        // Tested last, so that the marker line itself is not collected as a value.
        if (line.rfind(after, 0) == 0)
            inside = true;
    }
    return values;
}

// Counts above a million and above 2^24, and float and double values that six digits do not carry,
// read back equal through strtoull/strtof/strtod of each line.
TEST(SpectrumFileIo, TextFilesCarryEveryValueExactly)
{
    Folder folder;
    // 16777217 is 2^24 + 1, which a float cannot hold, so a detour through float would show up.
    // 4294967295 is the largest 32-bit count and would turn negative in a signed conversion.
    std::vector<std::uint32_t> counts{1000001, 16777217, 4294967295u, 0, 7};
    std::vector<float> floats{1.0000001f, 3.4e38f, 1e-7f, 0.1f, 16777216.0f};
    std::vector<double> doubles{0.1, 1.0 / 3.0, 1e300, -2.5e-300, 123456789.123};
    SpectrumHeader header = SpotHeader(5);
    // The MPS writer throws when the header has no EDX part, so one is engaged for both formats.
    InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage());
    for (const char* extension : {"msa", "mps"}) {
        const bool msa = std::string(extension) == "msa";
        // Writes the same path anew with a fresh writer on each call. The encoding goes into both
        // the header and the spectrum, so the two agree.
        const auto read = [&](SpectrumEncoding encoding, void* data) {
            const std::string file = folder.File((std::string("v.") + extension).c_str());
            header.encoding = encoding;
            CreateFileIo(file, header, nullptr)->SetSpectrum(0, 0, {data, encoding, 5, {}});
            const auto values = msa ? ValueLines(Lines(file), "#SPECTRUM", "#ENDOFDATA   : ")
                                    : ValueLines(Lines(file), "NrOfChannels", "");
            // The loops below run over the lines found, so a file with too few values would pass
            // them unnoticed; the count is checked here.
            EXPECT_EQ(values.size(), 5u) << extension;
            return values;
        };
        const auto countLines = read(UInt32, counts.data());
        // Integers are compared as text, which also rules out exponents and decimal points.
        for (std::size_t i = 0; i < countLines.size(); ++i)
            EXPECT_EQ(countLines[i], std::to_string(counts[i])) << extension << " count " << i;
        // Floating-point lines are parsed before comparing: the wording is left open, but the
        // parsed number must be exactly the one written.
        const auto floatLines = read(Float32, floats.data());
        for (std::size_t i = 0; i < floatLines.size(); ++i)
            EXPECT_EQ(std::strtof(floatLines[i].c_str(), nullptr), floats[i]) << extension << " " << floatLines[i];
        const auto doubleLines = read(Float64, doubles.data());
        for (std::size_t i = 0; i < doubleLines.size(); ++i)
            EXPECT_EQ(std::strtod(doubleLines[i].c_str(), nullptr), doubles[i]) << extension << " " << doubleLines[i];
    }
}

TEST(SpectrumFileIo, MpsPathThatCannotBeCreatedIsAnError)
{
    Folder folder;
    SpectrumHeader header = SpotHeader(2);
    // With the EDX part present, the unusable path is left as the reason to fail.
    InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage());
    std::vector<std::uint16_t> counts{3, 4};
    const std::string file = folder.File("missing/run.mps");
    try {
        CreateFileIo(file, header, nullptr)->SetSpectrum(0, 0, {counts.data(), UInt16, 2, {}});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        // The message has to name the file; the rest of its wording is left open.
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
}

TEST(SpectrumFileIo, NormalizeArea)
{
    SpectrumHeader header = SpotHeader(4);
    header.size = {4, 3};
    // A right and bottom of -1 stand for the full size, and the rectangle is changed in place. The
    // ends are exclusive, so a 4 x 3 image gives {0, 0, 4, 3} and a right edge of 5 is out of
    // range.
    rectangle<int> whole{0, 0, -1, -1};
    NormalizeArea(whole, header);
    EXPECT_EQ(whole, (rectangle<int>{0, 0, 4, 3}));
    rectangle<int> wide{0, 0, 5, 1};
    EXPECT_THROW(NormalizeArea(wide, header), std::runtime_error);
}

TEST(SpectrumFileIo, EmsaFileOfAnEdsSpectrum)
{
    Folder folder;
    std::vector<std::uint16_t> counts{1234, 0, 7};
    // The measured settings are put on the spectrum's own info here, not on the header given to
    // CreateFileIo.
    spectrum_ref spectrum{counts.data(), UInt16, 3, {}};
    spectrum.info.dispersion = 10.0;
    spectrum.info.offset = -480.0;
    auto& acquisition = spectrum.info.acquisition;
    acquisition.high_tension = 200000.0;
    acquisition.sample_holder = SampleHolder::DoubleTilt;
    auto& edx = acquisition.edx.Engage();
    InitDefaultEdsAcquisitionInfo(edx);
    edx.detectors.resize(2);
    edx.detectors[1].azimuth = 1.5707963267948966;
    edx.detector_preset = EdxDetectorPreset::Amptek;
    edx.real_time = 2.0;
    edx.input_counts = 1000;
    acquisition.eels.Engage();   // both parts: only the EDX block is written

    const auto writer = CreateFileIo(folder.File("s.msa"), SpotHeader(3), nullptr);
    writer->SetSpectrum(0, 0, spectrum);
    const auto lines = Lines(folder.File("s.msa"));
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[0], "#FORMAT      : EMSA/MAS Spectral Data File");
    EXPECT_EQ(lines[4], "#NPOINTS     : 3");
    // Several values are converted on the way: 200000 becomes 200 for BEAMKV, 1000 input counts
    // over 2.0 of real time give an ICR of 500, and an azimuth of pi/2 becomes 90 degrees. The two
    // detectors share one AZIMANGLE line, separated by a comma.
    for (const char* expected : {"#XPERCHAN    : 10", "#OFFSET      : -480", "#SIGNALTYPE  : EDS",
                                 "#AZIMANGLE   : 0.000000,90.000000", "#EDSDET      : SIUTW", "##EDSDET     : Amptek",
                                 "#EDSNOISE    : 28.6", "#ICR         : 500", "#BEAMKV      : 200",
                                 "##SM_HOLDER  : QYR Double Tilt", "#SPECTRUM    : ", "1234", "0"}) {
        EXPECT_TRUE(Has(lines, expected)) << expected;
    }
    // The engaged EELS part must leave no trace, and an emission that was not set must not appear
    // as 0.
    EXPECT_FALSE(Has(lines, "#SIGNALTYPE  : ELS"));
    EXPECT_FALSE(Has(lines, "#EMISSION    : 0"));
    EXPECT_EQ(lines.back(), "#ENDOFDATA   : ");

    // Only all bins of the spot.
    auto& msa = dynamic_cast<FileIoMsa&>(*writer);
    try {
        // Bin ranges are half open, so {0, 2} covers two of the three bins and is refused. The
        // next check passes the full range {0, 3} but moves to pixel x = 1, outside the single
        // spot.
        msa.SetSlice({0, 0, 1, 1}, {0, 2}, SinglePixelRef(spectrum));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Msa file: need to write all bins at once");
    }
    EXPECT_THROW(msa.SetSlice({1, 0, 2, 1}, {0, 3}, SinglePixelRef(spectrum)), std::runtime_error);
}

TEST(SpectrumFileIo, EmsaFileOfAnEelsSpectrumHasNoAngleLines)
{
    Folder folder;
    std::vector<float> values{0.5f, 2.0f};
    spectrum_ref spectrum{values.data(), Float32, 2, {}};
    auto& eels = spectrum.info.acquisition.eels.Engage();
    // Written in thousandths: 0.012 becomes 12 on the COLLANGLE line.
    eels.collection_angle = 0.012;
    eels.detector_type = Parallel;
    CreateFileIo(folder.File("e.ems"), SpotHeader(2), nullptr)->SetSpectrum(0, 0, spectrum);
    const auto lines = Lines(folder.File("e.ems"));
    EXPECT_TRUE(Has(lines, "#SIGNALTYPE  : ELS"));
    EXPECT_TRUE(Has(lines, "#COLLANGLE   : 12"));
    EXPECT_TRUE(Has(lines, "#ELSDET      : PARALL"));
    EXPECT_TRUE(Has(lines, "0.5"));
    // A sample holder that was not set gives no line at all, not one with an empty value.
    EXPECT_FALSE(Has(lines, "##SM_HOLDER  : "));
    for (const auto& line : lines)
        EXPECT_NE(line.rfind("#AZIMANGLE", 0), 0u) << line;
}

TEST(SpectrumFileIo, MpsFile)
{
    Folder folder;
    SpectrumHeader header = SpotHeader(2);
    // Unlike the EMSA tests, the settings are put on the header here and the spectrum's info stays
    // empty.
    header.info.acquisition.high_tension = 200000.0;
    InitDefaultEdsAcquisitionInfo(header.info.acquisition.edx.Engage());
    std::vector<std::uint16_t> counts{3, 4};
    const spectrum_ref spectrum{counts.data(), UInt16, 2, {}};
    const std::string file = folder.File("run.1.mps");
    CreateFileIo(file, header, nullptr)->SetSpectrum(0, 0, spectrum);
    const auto lines = Lines(file);
    // Ten header lines, the two counts at indices 10 and 11, and the closing empty line at 12.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "SampleIdent      : run.1");
    EXPECT_EQ(lines[1], "kV               : 200");
    EXPECT_EQ(lines[7], "NoiseInit        : 67.348");
    EXPECT_EQ(lines[8], "FanoInit         : 0.112");
    EXPECT_EQ(lines[9], "NrOfChannels     : 2");
    EXPECT_EQ(lines[11], "4");
    EXPECT_EQ(lines[12], "");

    // Without an EDX part: three lines, then the failure.
    const std::string plain = folder.File("plain.mps");
    try {
        CreateFileIo(plain, SpotHeader(2), nullptr)->SetSpectrum(0, 0, spectrum);
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Dereferenced empty optional value");
    }
    // The header goes out line by line, so the lines before the failing one remain in the file.
    EXPECT_EQ(Lines(plain).size(), 3u);
    // The last extension is removed, and folders are cut at forward slashes but not at
    // backslashes. In ".hidden" the only dot comes first, so the whole name counts as extension
    // and nothing is left.
    EXPECT_EQ(SampleIdentOf("C:/data/run.1.mps"), "run.1");
    EXPECT_EQ(SampleIdentOf("C:\\data\\run.mps"), "C:\\data\\run");
    EXPECT_EQ(SampleIdentOf(".hidden"), "");
}

} // namespace SpectrumFileIoTests
