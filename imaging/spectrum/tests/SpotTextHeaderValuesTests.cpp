// Every line the two spot-spectrum text writers (EMSA/MAS and MPS) emit, and every value of the
// FRS file's parameter record, against the file a reader expects, worked out here from values
// typed in the units the files use: each record value is made from its file value (85 nm of
// thickness is 85e-9 m in the record), every value differs from every other and from its default
// (the live time from the real time above all), so a value written from the wrong member, in the
// wrong unit or not at all shows.
#include "spectrum/SpectrumFileIo.h"
#include "spectrum/SpectrumFiles.h"

#include <QyrClock/Clock.h>

#include <gtest/gtest.h>

#include "TestFiles.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace SpotTextHeaderValuesTests {

using namespace Qyr::Imaging::Spectrum;
namespace fs = std::filesystem;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

using ScratchFolder = SpectrumTestFiles::Folder;
using SpectrumTestFiles::CrLfLines;
using SpectrumTestFiles::SpotHeader;

// Compares line by line, so that a failure names the line that differs.
void ExpectLines(const std::vector<std::string>& got, const std::vector<std::string>& expected)
{
    for (std::size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
        EXPECT_EQ(i < got.size() ? got[i] : "(missing)", i < expected.size() ? expected[i] : "(none)") << "line " << i + 1;
}

// An EDS spot spectrum whose every value is set, from the values its files give.
spectrum_info EdsRecord()
{
    spectrum_info info;
    info.dispersion = 5.0;      // eV per channel
    info.offset = -120.0;       // eV
    info.stop_energy = -105.0;
    auto& acquisition = info.acquisition;
    acquisition.high_tension = 300.0 * 1e3;        // 300 kV
    acquisition.emission_current = 4.5 * 1e-6;     // 4.5 µA
    acquisition.thickness = 85.0 * 1e-9;           // 85 nm
    acquisition.density = 2.33;                    // g/cm³, as given
    acquisition.alpha_tilt = 15.0 * kRadiansPerDegree;
    acquisition.beta_tilt = -7.5 * kRadiansPerDegree;
    acquisition.stage_x = 12.5 * 1e-6;             // µm
    acquisition.stage_y = -3.25 * 1e-6;
    acquisition.stage_z = 0.75 * 1e-6;
    acquisition.sample_holder = SampleHolder::Peakor;
    auto& edx = acquisition.edx.Engage();
    InitDefaultEdsAcquisitionInfo(edx);
    edx.live_time = 87.25;                         // s: 13 % dead time
    edx.real_time = 100.5;                         // s
    edx.input_counts_uncorrected = 123456789012;   // beyond 32 bits
    edx.input_counts = 98765432109;
    edx.output_counts = 76543210987;
    edx.shaping_time = 3.2e-6;
    edx.pulse_pair_resolution_time = 0.75;
    edx.nsr = 0.85;
    edx.edspp_leco = 12.5;
    edx.edspp_lew = 7.25;
    edx.electronic_noise = 31.5;
    edx.fano_factor = 0.114;
    edx.detector_preset = EdxDetectorPreset::BerylliumWindow;
    edx.detectors = {{18.0 * kRadiansPerDegree, 45.0 * kRadiansPerDegree, 5.0 * kRadiansPerDegree, 11.5, 0.125},
                     {22.0 * kRadiansPerDegree, 135.0 * kRadiansPerDegree, 0.0, 30.0, 0.5}};
    edx.detector_size = {10.0, 8.0};
    edx.detector_radius = 3.5;
    return info;
}

// 2024-02-29 07:05:09 UTC.
constexpr std::int64_t kWrittenAt = 1709190309;

std::vector<std::string> WriteEmsa(const ScratchFolder& folder, const char* name, spectrum_info info,
                                   std::vector<std::uint16_t> counts)
{
    Qyr::Clock::ScopedSimulatedTime simulated(Qyr::Clock::Mode::Simulated);
    Qyr::Clock::SetSystemTime(std::chrono::system_clock::time_point(std::chrono::seconds(kWrittenAt)));
    spectrum_ref spectrum{counts.data(), UInt16, static_cast<std::int64_t>(counts.size()), {}};
    spectrum.info = info;
    CreateFileIo(folder.File(name), SpotHeader(static_cast<int>(counts.size())), nullptr)->SetSpectrum(0, 0, spectrum);
    return CrLfLines(folder.File(name));
}

TEST(SpotTextHeaderValues, EveryEmsaLineOfAnEdsSpectrumIsItsValueInTheFilesUnit)
{
    ScratchFolder folder;
    const auto lines = WriteEmsa(folder, "eds.msa", EdsRecord(), {1234, 0, 7});
    ExpectLines(lines, {
        "#FORMAT      : EMSA/MAS Spectral Data File",
        "#VERSION     : 1.0",
        "#DATE        : 29-02-2024",
        "#TIME        : 07:05",
        "#NPOINTS     : 3",
        "#NCOLUMNS    : 1",
        "#XUNITS      : eV",
        "#YUNITS      : Counts",
        "#DATATYPE    : Y",
        "#XPERCHAN    : 5",
        "#OFFSET      : -120",
        "#SIGNALTYPE  : EDS",
        "#AZIMANGLE   : 45.000000,135.000000",
        "#ELEVANGLE   : 18.000000,22.000000",
        "##TILTANGLE   : 5.000000,0.000000",
        "#LIVETIME    : 87.25",
        "#REALTIME    : 100.5",
        "#SOLIDANGLE  : 0.125",   // the first detector's
        "#EDSDET      : SIBEW",
        "#EDSNOISE    : 31.5",
        "##EDSFANO    : 0.114",
        "#PPRT        : 0.75",
        "#SHAPERTIME  : 3.2e-06",
        "#NSR         : 0.85",
        "#INCOUNTS_UC : 123456789012",
        "#INCOUNTS    : 98765432109",
        "#OUTCOUNTS   : 76543210987",
        "#ICR         : 9.82741e+08",   // 98765432109 counts over the real time, 100.5 s
        "##GEOM_DETSD : 11.5",          // the first detector's distance
        "##GEOM_DETW  : 10",
        "##GEOM_DETH  : 8",
        "##GEOM_DETR  : 3.5",
        "##EDSPP_LECO : 12.5",
        "##EDSPP_LEW  : 7.25",
        "#BEAMKV      : 300",
        "#EMISSION    : 4.5",
        "#THICKNESS   : 85",
        "##STAGEX     : 12.5",
        "##STAGEY     : -3.25",
        "##STAGEZ     : 0.75",
        "#XTILTSTGE   : 15",
        "#YTILTSTGE   : -7.5",
        "##SM_DENSITY : 2.33",
        "##SM_HOLDER  : Peakor",
        "#SPECTRUM    : ",
        "1234",
        "0",
        "7",
        "#ENDOFDATA   : ",
    });
}

// The lines that depend on a value being there: no detector location, no real time, no emission
// current, density or holder, and none of the positive-only values; and each other window preset.
TEST(SpotTextHeaderValues, EmsaLinesOfValuesThatAreNotThereAreLeftOut)
{
    ScratchFolder folder;
    spectrum_info info;
    info.dispersion = 20.0;
    info.offset = 0.0;
    info.acquisition.high_tension = 80.0 * 1e3;
    auto& edx = info.acquisition.edx.Engage();
    InitDefaultEdsAcquisitionInfo(edx);
    edx.detectors.clear();
    edx.live_time = 4.0;
    edx.detector_preset = EdxDetectorPreset::Windowless;
    const auto lines = WriteEmsa(folder, "bare.msa", info, {3});
    ExpectLines(lines, {
        "#FORMAT      : EMSA/MAS Spectral Data File",
        "#VERSION     : 1.0",
        "#DATE        : 29-02-2024",
        "#TIME        : 07:05",
        "#NPOINTS     : 1",
        "#NCOLUMNS    : 1",
        "#XUNITS      : eV",
        "#YUNITS      : Counts",
        "#DATATYPE    : Y",
        "#XPERCHAN    : 20",
        "#OFFSET      : 0",
        "#SIGNALTYPE  : EDS",
        "#LIVETIME    : 4",
        "#REALTIME    : 0",
        "#SOLIDANGLE  : 0",
        "#EDSDET      : SIWLS",
        "#EDSNOISE    : 28.6",
        "##EDSFANO    : 0.112",
        "#PPRT        : 0",
        "#SHAPERTIME  : 0",
        "#NSR         : 0",
        "#INCOUNTS_UC : 0",
        "#INCOUNTS    : 0",
        "#OUTCOUNTS   : 0",
        "#BEAMKV      : 80",
        "#THICKNESS   : 0",
        "##STAGEX     : 0",
        "##STAGEY     : 0",
        "##STAGEZ     : 0",
        "#XTILTSTGE   : 0",
        "#YTILTSTGE   : 0",
        "#SPECTRUM    : ",
        "3",
        "#ENDOFDATA   : ",
    });
    struct Preset {
        EdxDetectorPreset::type preset;
        std::vector<std::string> lines;
    };
    const Preset presets[] = {
        {EdxDetectorPreset::UltraThinWindow, {"#EDSDET      : SIUTW"}},
        {EdxDetectorPreset::Ozmund33, {"#EDSDET      : SIBEW", "##EDSDET     : Ozmund33"}},
        {EdxDetectorPreset::Amptek, {"#EDSDET      : SIUTW", "##EDSDET     : Amptek"}},
    };
    for (const Preset& p : presets) {
        edx.detector_preset = p.preset;
        const auto written = WriteEmsa(folder, "preset.msa", info, {3});
        ASSERT_GT(written.size(), 16u + p.lines.size());
        for (std::size_t i = 0; i < p.lines.size(); ++i)
            EXPECT_EQ(written[15 + i], p.lines[i]) << "preset " << static_cast<int>(p.preset);
        EXPECT_EQ(written[15 + p.lines.size()], "#EDSNOISE    : 28.6");
    }
}

TEST(SpotTextHeaderValues, EveryEmsaLineOfAnEelsSpectrumIsItsValueInTheFilesUnit)
{
    ScratchFolder folder;
    spectrum_info info;
    info.dispersion = 0.25;
    info.offset = -20.5;
    auto& acquisition = info.acquisition;
    acquisition.high_tension = 200.0 * 1e3;
    acquisition.thickness = 42.0 * 1e-9;
    acquisition.alpha_tilt = -12.0 * kRadiansPerDegree;
    acquisition.beta_tilt = 3.0 * kRadiansPerDegree;
    acquisition.stage_x = -250.0 * 1e-6;
    acquisition.stage_y = 125.0 * 1e-6;
    acquisition.stage_z = -1.5 * 1e-6;
    acquisition.sample_holder = SampleHolder::DoubleTilt;
    auto& eels = acquisition.eels.Engage();
    eels.collection_angle = 12.5 * 1e-3;   // mrad
    eels.integration_time = 50.0 * 1e-3;   // ms
    eels.detector_type = Serial;
    const auto lines = WriteEmsa(folder, "eels.msa", info, {10, 20});
    ExpectLines(lines, {
        "#FORMAT      : EMSA/MAS Spectral Data File",
        "#VERSION     : 1.0",
        "#DATE        : 29-02-2024",
        "#TIME        : 07:05",
        "#NPOINTS     : 2",
        "#NCOLUMNS    : 1",
        "#XUNITS      : eV",
        "#YUNITS      : Counts",
        "#DATATYPE    : Y",
        "#XPERCHAN    : 0.25",
        "#OFFSET      : -20.5",
        "#SIGNALTYPE  : ELS",
        "#COLLANGLE   : 12.5",
        "#INTEGTIME   : 50",
        "#ELSDET      : SERIAL",
        "#BEAMKV      : 200",
        "#THICKNESS   : 42",
        "##STAGEX     : -250",
        "##STAGEY     : 125",
        "##STAGEZ     : -1.5",
        "#XTILTSTGE   : -12",
        "#YTILTSTGE   : 3",
        "##SM_HOLDER  : QYR Double Tilt",
        "#SPECTRUM    : ",
        "10",
        "20",
        "#ENDOFDATA   : ",
    });
}

// MPS takes its values from the header it was made with, in keV and seconds.
TEST(SpotTextHeaderValues, EveryMpsLineIsItsValueInTheFilesUnit)
{
    ScratchFolder folder;
    SpectrumHeader header = SpotHeader(2);
    header.info = EdsRecord();
    std::vector<std::uint16_t> counts{3, 4};
    const std::string file = folder.File("run.mps");
    CreateFileIo(file, header, nullptr)->SetSpectrum(0, 0, {counts.data(), UInt16, 2, {}});
    ExpectLines(CrLfLines(file), {
        "SampleIdent      : run",
        "kV               : 300",
        "Medium           : Vacuum",
        "LiveTime         : 87.25",
        "TrueTime         : 100.50",
        "ZeroInit         : -0.120",    // -120 eV
        "GainInit         : 0.005",     // 5 eV per channel
        "NoiseInit        : 74.177",    // the FWHM of a Gaussian of σ 31.5 eV: 31.5 × 2.35482
        "FanoInit         : 0.112",
        "NrOfChannels     : 2",
        "3",
        "4",
        "",
    });
}

// The FRS file's 96-byte parameter record, read by its published layout: value type, bins, width,
// height, 16 zero bytes, dispersion, offset and end of the energy axis, shaping, real and live
// time, input and output counts (little-endian, doubles and 64-bit integers).
TEST(FrsRecordValues, EveryValueIsAtItsPlaceInTheRecord)
{
    ScratchFolder folder;
    SpectrumHeader header;
    header.size = {3, 2};
    header.bin_count = 5;
    header.encoding = Float32;
    header.dimensionality = 2;
    header.info = EdsRecord();
    header.info.stop_energy = -95.0;
    const std::string file = folder.File("record.frs");
    CreateFileIo(file, header, nullptr).reset();
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 123u) << "the header";
    const auto at = [&](std::size_t offset, auto value) {
        std::memcpy(&value, bytes.data() + 27 + offset, sizeof value);
        return value;
    };
    EXPECT_EQ(at(0, std::int32_t{}), 5) << "Float32";
    EXPECT_EQ(at(4, std::int32_t{}), 5) << "bins";
    EXPECT_EQ(at(8, std::int32_t{}), 3) << "width";
    EXPECT_EQ(at(12, std::int32_t{}), 2) << "height";
    for (std::size_t i = 16; i < 32; ++i)
        EXPECT_EQ(bytes[27 + i], 0) << "record byte " << i;
    EXPECT_EQ(at(32, double{}), 5.0) << "dispersion (eV per channel)";
    EXPECT_EQ(at(40, double{}), -120.0) << "offset (eV)";
    EXPECT_EQ(at(48, double{}), -95.0) << "end of the axis (eV)";
    EXPECT_EQ(at(56, double{}), 3.2e-6) << "shaping time";
    EXPECT_EQ(at(64, double{}), 100.5) << "real time (s)";
    EXPECT_EQ(at(72, double{}), 87.25) << "live time (s)";
    EXPECT_EQ(at(80, std::int64_t{}), 98765432109) << "input counts";
    EXPECT_EQ(at(88, std::int64_t{}), 76543210987) << "output counts";
}

} // namespace SpotTextHeaderValuesTests
