// The settings file: a table of files mapped to settings and to the text that stops the reading.
#include "Simulator/Models/SettingsFile.h"
#include "XmlLimits/DeepDocuments.h"
#include "XmlLimits/FloodDocuments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace SettingsFileTests {

using namespace Qyr::Tem::Kelvo::Simulator;

// Writes small XML files to a temporary folder, has ReadSettingsFile read them, and compares the
// resulting settings and the exception text. The fixture's Read ties this together: it wraps a
// body in the root element through Write, reads the file back and turns an exception into its
// text. Reading stops at the first bad key, but settings stored before it remain, so several cases
// check both the error and the values. The derivation of the settings path from the task path is
// tested on strings alone, without files.
constexpr double kPi = 3.141592653589793;

class SettingsFile : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test programs running at the same time, and
        // tests within one program, out of each other's folders.
        m_folder = std::filesystem::temp_directory_path() / ("qyr-settings-" + std::to_string(::getpid()) + "-" +
                                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    // GoogleTest also runs this after a failed assertion, so the files of a failing test are gone
    // afterwards.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The body goes in unescaped, so a test can supply comments, raw bytes or deep nesting. Each
    // call replaces the previous Settings.xml of the same test.
    std::string Write(const std::string& body)
    {
        const auto path = m_folder / "Settings.xml";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete on disk before its path is returned.
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<AdvancedCameraSimulator>" << body << "</AdvancedCameraSimulator>\n";
        return path.string();
    }

    // The error text, or "" when the file was read to its end.
    std::string Read(const std::string& body, SimulatorSettings& settings, const SampleImageLoader& loader = {})
    {
        try {
            // The settings are filled through the reference, so whatever was read before an
            // exception stays visible to the caller.
            ReadSettingsFile(Write(body), settings, loader);
            return "";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    std::filesystem::path m_folder;
};

TEST_F(SettingsFile, FilesMapToSettingsAndErrorTexts)
{
    struct Case {
        const char* name;
        std::string body;
        std::string error;
        // May be empty; then only the error text is compared.
        std::function<void(const SimulatorSettings&)> check;
    };
    const SimulatorSettings defaults;
    // Expected values are in metres and radians although the keys use microns and degrees: 12.5
    // microns is 12.5e-6. Angle limits apply after the conversion, so 361 degrees is reported as
    // 6.30064. Numbers follow std::stod, which stops at the first character that does not fit, so
    // 12.5abc reads as 12.5. It would also accept nan, inf, 0 and -5, so those refusals need a
    // check of their own, which reports the same text.
    const Case cases[] = {
        {"None in any case gives 982 x 982 at 10 bits", "<SampleImage>none</SampleImage>", "",
         [](const SimulatorSettings& s) {
             EXPECT_EQ(s.imageSize.x, 982);
             EXPECT_EQ(s.imageSize.y, 982);
             EXPECT_EQ(s.bitDepth, 10);
         }},
        {"no SampleImage leaves 0 x 0", "<GridSimulation>on</GridSimulation>", "",
         [](const SimulatorSettings& s) { EXPECT_EQ(s.imageSize.x, 0); }},
        {"grid On", "<GridSimulation>On</GridSimulation>", "", [](const SimulatorSettings& s) { EXPECT_TRUE(s.gridSimulation); }},
        {"grid true is off", "<GridSimulation>true</GridSimulation>", "", [](const SimulatorSettings& s) { EXPECT_FALSE(s.gridSimulation); }},
        {"grid empty is off", "<GridSimulation></GridSimulation>", "", [](const SimulatorSettings& s) { EXPECT_FALSE(s.gridSimulation); }},
        {"measuring resolution", "<ScreenCurrentAreaResolution>50</ScreenCurrentAreaResolution>", "",
         [](const SimulatorSettings& s) {
             EXPECT_EQ(s.screenCurrentAreaResolution.x, 50);
             EXPECT_EQ(s.screenCurrentAreaResolution.y, 50);
         }},
        {"grid angle 360 accepted", "<GridAngleDegrees>360</GridAngleDegrees>", "",
         [](const SimulatorSettings& s) { EXPECT_DOUBLE_EQ(s.gridAngle, 2 * kPi); }},
        {"grid angle 361 refused, later keys unread", "<GridAngleDegrees>361</GridAngleDegrees><ScreenSizeFactor>2</ScreenSizeFactor>",
         "GridAngleDegrees: angle 6.30064 [rad] out of limits <0, 6.28319) [rad].",
         [defaults](const SimulatorSettings& s) { EXPECT_EQ(s.screenSizeFactor, defaults.screenSizeFactor); }},
        {"grid angle -1 refused", "<GridAngleDegrees>-1</GridAngleDegrees>", "GridAngleDegrees: angle -0.0174533 [rad] out of limits <0, 6.28319) [rad].", {}},
        {"axes angle limit pi/2", "<BeamShiftAxesAngleDegrees>100</BeamShiftAxesAngleDegrees>",
         "BeamShiftAxesAngleDegrees: angle 1.74533 [rad] out of limits <0, 1.5708) [rad].", {}},
        {"unknown key", "<ScreenSizeFactor>2</ScreenSizeFactor><StigmatorStrengthX>3</StigmatorStrengthX>",
         "Unknown key StigmatorStrengthX (with value 3).", [](const SimulatorSettings& s) { EXPECT_EQ(s.screenSizeFactor, 2); }},
        {"a comment stops it", "<!-- note -->", "Unknown key <xmlcomment> (with value  note ).", {}},
        {"number then letters", "<RadiusSpotMicrons>12.5abc</RadiusSpotMicrons>", "",
         [](const SimulatorSettings& s) { EXPECT_DOUBLE_EQ(s.spotRadius, 12.5e-6); }},
        {"letters only", "<RadiusSpotMicrons>abc</RadiusSpotMicrons>", "invalid stod argument", {}},
        {"out of range", "<RadiusSpotMicrons>1e999</RadiusSpotMicrons>", "stod argument out of range", {}},
        {"nan refused", "<MaximumScreenCurrentFegAmperes>nan</MaximumScreenCurrentFegAmperes>", "invalid stod argument",
         [defaults](const SimulatorSettings& s) { EXPECT_EQ(s.maximumScreenCurrentFeg, defaults.maximumScreenCurrentFeg); }},
        {"inf refused", "<ScreenSizeFactor>inf</ScreenSizeFactor>", "invalid stod argument", {}},
        {"grid period 0 refused", "<GridbarPeriodMicrons>0</GridbarPeriodMicrons>", "invalid stod argument",
         [defaults](const SimulatorSettings& s) { EXPECT_EQ(s.gridPeriod, defaults.gridPeriod); }},
        {"negative measuring resolution refused", "<ScreenCurrentAreaResolution>-5</ScreenCurrentAreaResolution>", "invalid stod argument", {}},
        {"nan angle out of limits", "<GridAngleDegrees>nan</GridAngleDegrees>", "invalid stod argument", {}},
        {"coefficients in microns",
         "<RadiusQuadraticCoeficients><LM><Microprobe>100,200,-50</Microprobe><Nanoprobe>1,2,3</Nanoprobe></LM>"
         "<HM><Microprobe>4,5,6</Microprobe><Nanoprobe>7,8,9</Nanoprobe></HM></RadiusQuadraticCoeficients>",
         "",
         [](const SimulatorSettings& s) {
             // The indices are LM or HM, then Microprobe or Nanoprobe, then the position in the
             // list. 100 microns becomes 1e-4 m, and the last number of the HM Nanoprobe entry, 9,
             // becomes 9e-6 at [1][1][2].
             EXPECT_DOUBLE_EQ(s.radiusCoefficients[0][0][0], 1e-4);
             EXPECT_DOUBLE_EQ(s.radiusCoefficients[0][0][1], 2e-4);
             EXPECT_DOUBLE_EQ(s.radiusCoefficients[0][0][2], -5e-5);
             EXPECT_DOUBLE_EQ(s.radiusCoefficients[1][1][2], 9e-6);
         }},
        {"empty coefficient piece", "<RadiusQuadraticCoeficients><LM><Microprobe>100,,200</Microprobe></LM></RadiusQuadraticCoeficients>",
         "invalid stod argument", {}},
        {"two coefficient pieces", "<RadiusQuadraticCoeficients><LM><Microprobe>100,200</Microprobe></LM></RadiusQuadraticCoeficients>",
         "RadiusQuadraticCoeficients needs three comma-separated numbers, not 100,200", {}},
        {"calibration group keys",
         "<StigmatorStrengthXMicronsPerExc>3</StigmatorStrengthXMicronsPerExc><ApertureC2OffsetMicrons>2</ApertureC2OffsetMicrons>"
         "<ApertureC2AngleDegrees>90</ApertureC2AngleDegrees><ImageShiftAngleDegrees>180</ImageShiftAngleDegrees>",
         "",
         [](const SimulatorSettings& s) {
             EXPECT_DOUBLE_EQ(s.condenserAstigmatism.strength.x, 3e-6);
             // This misalignment is stored as a length and an angle, not as two coordinates: x
             // takes the offset in metres and y the angle in radians.
             EXPECT_DOUBLE_EQ(s.apertureC2.misalignment.x, 2e-6);
             EXPECT_DOUBLE_EQ(s.apertureC2.misalignment.y, kPi / 2);
             EXPECT_EQ(s.apertureC2.strength.x, 1.0);
             EXPECT_DOUBLE_EQ(s.imageShift.rotation, kPi);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so no value can carry over from an earlier file.
        SimulatorSettings settings;
        EXPECT_EQ(Read(c.body, settings), c.error);
        if (c.check)
            c.check(settings);
    }
}

TEST_F(SettingsFile, SampleImagePathsGoToTheLoaderAsUtf8)
{
    std::wstring loaded;
    // Stands in for the loading of a real image: it records the path it receives and sets a size
    // and bit depth that the test can recognise.
    const SampleImageLoader loader = [&](const std::wstring& path, SimulatorSettings& s) {
        loaded = path;
        s.imageSize = {64, 32};
        s.bitDepth = 16;
    };
    SimulatorSettings settings;
    // A space before None makes it a path.
    EXPECT_EQ(Read("<SampleImage> None</SampleImage>", settings, loader), "");
    // The leading space arrives unchanged, which shows that the text is not trimmed before it is
    // compared with None.
    EXPECT_EQ(loaded, L" None");
    EXPECT_EQ(Read("<SampleImage>sch\xc3\xa4rfe.tif</SampleImage>", settings, loader), "");
    // The two bytes C3 A4 in the file are one character in UTF-8 and must arrive as the single
    // wide character U+00E4.
    EXPECT_EQ(loaded, L"sch\u00e4rfe.tif");
    // The size set by the loader must survive the rest of the reading.
    EXPECT_EQ(settings.imageSize.x, 64);
}

TEST_F(SettingsFile, MissingFileAndMissingRootFail)
{
    SimulatorSettings settings;
    // Only the exception's base type is required here and for the wrong root element below; the
    // texts are left open.
    EXPECT_THROW(ReadSettingsFile((m_folder / "absent.xml").string(), settings, {}), std::exception);
    const auto path = m_folder / "other.xml";
    std::ofstream(path) << "<Other/>";
    EXPECT_THROW(ReadSettingsFile(path.string(), settings, {}), std::exception);
}

TEST_F(SettingsFile, DeepFilesAreRefusedHoweverTheirTagsAreQuoted)
{
    for (const auto& document : Qyr::XmlLimitsTesting::DeepDocuments(100)) {
        SCOPED_TRACE(document.name);
        SimulatorSettings settings;
        const std::string error = Read(document.text, settings);
        // The refusal starts with the full path of the file. Write puts the body inside the root
        // element, which adds one level to the nesting of the document itself.
        EXPECT_EQ(error, (m_folder / "Settings.xml").string() + ": elements are nested deeper than 64 levels");
    }
    for (const auto& document : Qyr::XmlLimitsTesting::FloodDocuments()) {
        SCOPED_TRACE(document.name);
        SimulatorSettings settings;
        // Each of these documents carries its own expected refusal text, again preceded by the
        // path.
        EXPECT_EQ(Read(document.text, settings), (m_folder / "Settings.xml").string() + ": " + document.refusal);
    }
}

TEST(SettingsFilePath, FolderOfTheTaskPath)
{
    // Backslash and slash both count as separators, and the one in the input is kept. A bare file
    // name has no folder, so the result is the plain name without a separator in front.
    EXPECT_EQ(SettingsFilePath(L"C:\\Sim\\Task\\image0.tif"), L"C:\\Sim\\Task\\Settings.xml");
    EXPECT_EQ(SettingsFilePath(L"/data/task/image0.tif"), L"/data/task/Settings.xml");
    EXPECT_EQ(SettingsFilePath(L"image0.tif"), L"Settings.xml");
}

} // namespace SettingsFileTests
