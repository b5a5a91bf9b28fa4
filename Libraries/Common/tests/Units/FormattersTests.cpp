// The instrument value formatters: one table of quantities, the rules of their own, and the mode
// captions read from a metadata record.

#include "UnitsTestSupport.h"
#include "Units/Formatters.h"

#include "Metadata/Metadata.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <cmath>
#include <functional>
#include <numbers>

namespace FormattersTests {

using namespace Qyr::Oskel::Formatting;
using namespace Qyr::MetadataLib;

using UnitsTests::Inf;
using UnitsTests::NaN;

namespace {

using Member = std::function<std::wstring(const std::optional<double>&)>;

// Compares formatter results with literal texts, so decimals, blanks and unit signs are part of
// what is checked. A table row pairs a wrapped formatter with an input and its text, and one
// parameterised test runs the rows. Formatters with several arguments or branches have tests of
// their own. The later tests fill a Metadata record field by field and watch the caption, the mode
// and the value change with it. The last test sets the time zone of the process before it formats
// a time.
struct QuantityCase {
    // Becomes the last part of the GoogleTest name, so it has to be unique in the table and made
    // of letters, digits or underscores.
    const char* name;
    // Type-erased, so that plain functions and lambdas fit in the same table column.
    Member member;
    // In base units such as volts, metres, seconds or radians; std::nullopt stands for an unknown
    // quantity and leads to a dash in the text.
    std::optional<double> value;
    std::wstring expected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const QuantityCase& row, std::ostream* out)
{
    *out << row.name;
}

// Holds no state; it exists to give TEST_P its parameter type.
class QuantityTable : public testing::TestWithParam<QuantityCase> {};

TEST_P(QuantityTable, FormatsTheQuantity)
{
    // The comparison is on the whole wide string, so a micro sign U+00B5 would not match the Greek
    // letter U+03BC, although both look the same.
    const auto& c = GetParam();
    EXPECT_EQ(c.member(c.value), c.expected);
}

// Adapts a formatter that accepts an optional to the signature of the table. F is deduced from the
// argument, which fails for the bare name of an overloaded function; a row can pass a lambda that
// makes the call itself, as the StageAxis rows do.
template <typename F>
Member M(F f)
{
    // f is captured by copy, because the returned Member is stored in the table and outlives the
    // parameter of M.
    return [f](const std::optional<double>& v) { return f(v); };
}

// Angle rows are given in radians: Pi / 4 has to come out as 45 degrees.
constexpr double Pi = std::numbers::pi;

// Some rows pin rules that the texts alone do not explain. ApertureDiameter gives 50 µm both for
// 50 and for 5e-5, so a large number counts as micrometres and a small one as metres. A current of
// 3e-14 A is 0.03 pA and reads "0 pA", because no prefix below pico is used. IntensityPerPixel
// stays in kiloelectrons even for 12, which is 0.012 and reads 0.01. SpecimenDose takes a dose per
// square metre: a square ångström is 1e-20 m², so 1.5e21 becomes 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuantityTable,
    testing::Values(
        QuantityCase{"AccelerationVoltage", M(Formatters::AccelerationVoltage), 300000, L"300 kV"},
        QuantityCase{"AccelerationVoltageUnknown", M(Formatters::AccelerationVoltage), std::nullopt, L"- V"},
        QuantityCase{"ApertureDiameterMicrometres", M(Formatters::ApertureDiameter), 50, L"50 \u00B5m"},
        QuantityCase{"ApertureDiameterMetres", M(Formatters::ApertureDiameter), 5e-5, L"50 \u00B5m"},
        QuantityCase{"Azimuth", M(Formatters::Azimuth), Pi / 4, L"45\u00B0"},
        QuantityCase{"BeamCurrent", M(Formatters::BeamCurrent), 1.234e-9, L"1.23 nA"},
        QuantityCase{"BeamCurrentSmallest", M(Formatters::BeamCurrent), 3e-14, L"0 pA"},
        QuantityCase{"BeamDiameter", M(Formatters::BeamDiameter), 2.5e-9, L"2.500 nm"},
        QuantityCase{"CameraLength", M(Formatters::CameraLength), 0.2345, L"235 mm"},
        QuantityCase{"CameraLengthMetres", M(Formatters::CameraLength), 1.5, L"1.5 m"},
        QuantityCase{"CameraLengthUnknown", M(Formatters::CameraLength), std::nullopt, L"- m"},
        QuantityCase{"ConvergenceAngle", M(Formatters::ConvergenceAngle), 0.0215, L"21.5 mrad"},
        QuantityCase{"CountRate", M(Formatters::CountRate), 12500, L"12500 cps"},
        QuantityCase{"Defocus", M(Formatters::Defocus), -1.234e-6, L"-1.2 \u00B5m"},
        QuantityCase{"DetectorGain", M(Formatters::DetectorGain), 3, L"3.00 dB"},
        QuantityCase{"DetectorOffset", M(Formatters::DetectorOffset), 0.5, L"0.500"},
        QuantityCase{"DetectorPixelSize", M(Formatters::DetectorPixelSize), 1.4e-5, L"14.00 \u00B5m"},
        QuantityCase{"DiffractionFocus", M(Formatters::DiffractionFocus), 0.000123456, L"1.23e-04"},
        QuantityCase{"DiffractionFocusUnknown", M(Formatters::DiffractionFocus), std::nullopt, L"-"},
        QuantityCase{"Dispersion", M(Formatters::Dispersion), 0.05, L"50 meV"},
        QuantityCase{"OffsetEnergy", M(Formatters::OffsetEnergy), 300, L"300 eV"},
        QuantityCase{"DwellTime", M(Formatters::DwellTime), 1e-6, L"1.00 \u00B5s"},
        QuantityCase{"EmissionCurrent", M(Formatters::EmissionCurrent), 2.5e-6, L"2.50 \u00B5A"},
        QuantityCase{"ExposureTime", M(Formatters::ExposureTime), 0.5, L"500 ms"},
        QuantityCase{"ExposureTimeSeconds", M(Formatters::ExposureTime), 2, L"2 s"},
        QuantityCase{"Extractor", M(Formatters::Extractor), 4500, L"4500 V"},
        QuantityCase{"FilterVoltage", M(Formatters::FilterVoltage), 1.5, L"2 V"},
        QuantityCase{"FrameTime", M(Formatters::FrameTime), 0.1, L"100 ms"},
        QuantityCase{"Frames", M(Formatters::Frames), 10, L"10 frames"},
        QuantityCase{"GunLens", M(Formatters::GunLens), 4, L"4"},
        QuantityCase{"IntensityPerPixel", M(Formatters::IntensityPerPixel), 12, L"0.01 ke/px"},
        QuantityCase{"LensExcitation", M(Formatters::LensExcitation), 0.4567, L"45.67 %"},
        QuantityCase{"PixelDose", M(Formatters::PixelDose), 1500, L"1.50 ke/px"},
        QuantityCase{"PixelDoseRate", M(Formatters::PixelDoseRate), 12, L"12.00 e/px/s"},
        QuantityCase{"ScanAmplitude", M(Formatters::ScanAmplitude), 1.5e-6, L"1.5 \u00B5m"},
        QuantityCase{"ScanRotation", M(Formatters::ScanRotation), Pi / 2, L"90.0\u00B0"},
        QuantityCase{"ScreenCurrent", M(Formatters::ScreenCurrent), 5e-10, L"500 pA"},
        QuantityCase{"ShapingTime", M(Formatters::ShapingTime), 2e-6, L"2 \u00B5s"},
        QuantityCase{"Shift", M(Formatters::Shift), 2.5e-8, L"25.0 nm"},
        QuantityCase{"SpecimenDose", M(Formatters::SpecimenDose), 1.5e21, L"15 e/\u00C5\u00B2"},
        QuantityCase{"SpecimenDoseRate", M(Formatters::SpecimenDoseRate), 2e20, L"2.00 e/\u00C5\u00B2/s"},
        QuantityCase{"StageAxis", M([](const std::optional<double>& v) { return Formatters::StageAxis(v); }), 1.5e-5, L"15.00 \u00B5m"},
        QuantityCase{"StageAxisPlainDouble", M([](const std::optional<double>& v) { return Formatters::StageAxis(*v); }), -2e-6, L"-2.00 \u00B5m"},
        QuantityCase{"StageTiltAxis", M(Formatters::StageTiltAxis), Pi / 6, L"30.00\u00B0"},
        QuantityCase{"StemMagnification", M(Formatters::StemMagnification), 125000, L"125 kx"},
        QuantityCase{"Stigmator", M(Formatters::Stigmator), 0.25, L"0.2500"},
        QuantityCase{"Tilt", M(Formatters::Tilt), 0.0123, L"12.3 mrad"},
        QuantityCase{"VacuumPressure", M(Formatters::VacuumPressure), 2.5e-5, L"2.50e-05 Pa"},
        QuantityCase{"VacuumPressureUnknown", M(Formatters::VacuumPressure), std::nullopt, L"- Pa"},
        QuantityCase{"MagnificationNoPrefix", M(Formatters::Magnification), 2345, L"2350 x"},
        QuantityCase{"MagnificationKilo", M(Formatters::Magnification), 456780, L"460 kx"},
        QuantityCase{"MagnificationMega", M(Formatters::Magnification), 2.34e6, L"2.35 Mx"},
        QuantityCase{"MagnificationUnknown", M(Formatters::Magnification), std::nullopt, L"- x"}),
    [](const testing::TestParamInfo<QuantityCase>& info) { return std::string(info.param.name); });

// The step depends on the leading digits. 45678 goes to 46000, two digits, while 2345 goes to
// 2350. The table row that turns 2.34e6 into 2.35 Mx shows that this is not plain rounding to
// three digits: with a leading 2 the third digit lands on 0 or 5.
TEST(Formatters, NiceRounding)
{
    // A negative number is rounded by its magnitude, so -2345 mirrors 2345. Zero has no leading
    // digit to round at and has to come back as 0.
    const std::pair<double, double> cases[] = {{2345, 2350}, {45678, 46000}, {-2345, -2350}, {0, 0}, {0.02349, 0.0235}};
    for (const auto& [x, expected] : cases)
        EXPECT_DOUBLE_EQ(Formatters::NiceRounding(x), expected) << x;
    // NaN compares unequal to itself, so it cannot be a row of the equality loop above.
    EXPECT_TRUE(std::isnan(Formatters::NiceRounding(std::nan(""))));
}

TEST(Formatters, CollectionAngle)
{
    // The arguments are the start and the end of the angle range in radians. A start of 200 mrad
    // beyond an end of 50 mrad gives the unknown text, as does a NaN start.
    EXPECT_EQ(Formatters::CollectionAngle(0.2, 0.05), L"- mrad");
    EXPECT_EQ(Formatters::CollectionAngle(std::nan(""), 0.05), L"- mrad");
    // The end is capped at 0.2 rad, so 1.0 reads as 200 mrad and not as 1000.
    EXPECT_EQ(Formatters::CollectionAngle(0.01, 1.0), L"10 - 200 mrad");
    EXPECT_EQ(Formatters::CollectionAngle(0.01, 0.05), L"10 - 50 mrad");
    // A start of 0.2 mrad would round to 0, so the range shrinks to its end and is written as a
    // single angle.
    EXPECT_EQ(Formatters::CollectionAngle(0.0002, 0.05), L"50 mrad");
}

TEST(Formatters, CollectionAngleOfTheSegmentedDetector)
{
    // The last argument lists the segments in use. For a ring of 10 to 50 mrad the border between
    // the inner and the outer segment lies at 20 mrad, so DF-I ends where DF-O begins.
    EXPECT_EQ(Formatters::CollectionAngle(0.01, 0.05, "DF-S", L"DF-I"), L"10 - 20 mrad");
    EXPECT_EQ(Formatters::CollectionAngle(0.01, 0.05, "DF-S", L"DF-O"), L"20 - 50 mrad");
    // With both segments named, the text covers the full ring again.
    EXPECT_EQ(Formatters::CollectionAngle(0.01, 0.05, "DF-S", L"DF-I DF-O"), L"10 - 50 mrad");
    // The segment text counts just for the detector name DF-S; with HAADF the same DF-I leaves the
    // range whole.
    EXPECT_EQ(Formatters::CollectionAngle(0.01, 0.05, "HAADF", L"DF-I"), L"10 - 50 mrad");
}

TEST(Formatters, Aperture)
{
    // One record is changed step by step, so the order of the assignments matters: from the reset
    // on, the later types are formatted without a diameter.
    Aperture aperture;
    aperture.Type = "Circular";
    // Read as micrometres, by the same rule as the ApertureDiameter rows of the table.
    aperture.Diameter = 50;
    EXPECT_EQ(Formatters::Aperture(aperture), L"50 \u00B5m");
    aperture.Diameter.reset();
    // A circular aperture without a diameter is an unknown length and keeps its unit, unlike the
    // bare dash for no aperture below.
    EXPECT_EQ(Formatters::Aperture(aperture), L"- m");
    aperture.Type = "None";
    EXPECT_EQ(Formatters::Aperture(aperture), L"-");
    aperture.Type = "";
    EXPECT_EQ(Formatters::Aperture(aperture), L"-");
    // A type that is neither circular nor empty nor "None" is written as its own name.
    aperture.Type = "Slit";
    EXPECT_EQ(Formatters::Aperture(aperture), L"Slit");
}

TEST(Formatters, Enumerations)
{
    EXPECT_EQ(Formatters::OperatingMode(OpticsOperatingMode::ZIV), L"ZIV");
    EXPECT_EQ(Formatters::OperatingMode(OpticsOperatingMode::STEM), L"STEM");
    EXPECT_EQ(Formatters::OperatingMode(OpticsOperatingMode::Undefined), L"");
    // The cast puts a bare number into the enumeration. A number without a caption has to give an
    // empty text and not an exception, and the casts further down check the same for two other
    // enumerations.
    EXPECT_EQ(Formatters::OperatingMode(static_cast<OpticsOperatingMode>(7)), L"");
    EXPECT_EQ(Formatters::ProjectorMode(OpticsProjectorMode::Diffraction), L"Diffraction");
    EXPECT_EQ(Formatters::ProjectorMode(OpticsProjectorMode::Imaging), L"Imaging");
    EXPECT_EQ(Formatters::ProjectorMode(static_cast<OpticsProjectorMode>(3)), L"");
    EXPECT_EQ(Formatters::ProbeMode(OpticsProbeMode::Nanoprobe), L"Nano probe");
    EXPECT_EQ(Formatters::ProbeMode(OpticsProbeMode::Microprobe), L"Micro probe");
    EXPECT_EQ(Formatters::ProbeMode(OpticsProbeMode::Undefined), L"");
    // None is a real setting here and has a caption, while the Undefined modes above give an empty
    // text.
    EXPECT_EQ(Formatters::DarkGainCorrectionType(ImagingDetectorDarkGainCorrectionType::None), L"None");
    EXPECT_EQ(Formatters::DarkGainCorrectionType(ImagingDetectorDarkGainCorrectionType::Dark), L"Dark");
    EXPECT_EQ(Formatters::DarkGainCorrectionType(ImagingDetectorDarkGainCorrectionType::DarkGain), L"Dark and gain");
    EXPECT_EQ(Formatters::DarkGainCorrectionType(static_cast<ImagingDetectorDarkGainCorrectionType>(4)), L"");
}

TEST(Formatters, TextsOfTheirOwn)
{
    // Zero and negative durations share the text "0", without a unit.
    EXPECT_EQ(Formatters::Time(0), L"0");
    EXPECT_EQ(Formatters::Time(-5), L"0");
    // 90061 s is 86400 + 3600 + 60 + 1, one of each part.
    EXPECT_EQ(Formatters::Time(90061), L"1d 1h 1m 1s");
    // Parts that are zero are left out. The hour part brings its own blank behind it, so a full
    // hour ends in one, and code that compares or joins these texts has to expect it.
    EXPECT_EQ(Formatters::Time(3600), L"1h ");
    EXPECT_EQ(Formatters::Time(59), L"59s");
    // Equal sides collapse to one number in the short form, while Size below writes both.
    EXPECT_EQ(Formatters::SizeShort(512, 512), L"512");
    EXPECT_EQ(Formatters::SizeShort(512, 256), L"512 x 256");
    EXPECT_EQ(Formatters::Size(4, 4), L"4 x 4");
    EXPECT_EQ(Formatters::RTrim(L"abc  ", ' '), L"abc");
    // A text made up of the trimmed character alone has to end as an empty string, the edge case
    // of a search for the last character to keep.
    EXPECT_EQ(Formatters::RTrim(L"----", '-'), L"");
    EXPECT_EQ(Formatters::Spot(std::nullopt), L"-");
    EXPECT_EQ(Formatters::Spot(3), L"3");
    // The text for false comes before the text for true; swapping the two still compiles.
    EXPECT_EQ(Formatters::Boolean(true, L"Off", L"On"), L"On");
    EXPECT_EQ(Formatters::Boolean(false, L"Off", L"On"), L"Off");
}

TEST(Formatters, ValuesWithUnitsFromTheRecord)
{
    // Value needs both the number and the unit. If either is absent the text is empty, not a dash,
    // so a caller can tell it from the quantities of the table.
    EXPECT_EQ(Formatters::Value(std::nullopt, std::string("m")), L"");
    EXPECT_EQ(Formatters::Value(0.0015, std::nullopt), L"");
    EXPECT_EQ(Formatters::Value(0.0015, std::string("m")), L"1.500 mm");
    EXPECT_EQ(Formatters::IntensityScale(2.0, std::string("e")), L"2.000 e");
    EXPECT_EQ(Formatters::IntensityScale(2.0, std::nullopt), L"");
    // Equal width and height are written once; the next check has 3 nm for the height and gets
    // both sides.
    EXPECT_EQ(Formatters::PixelSize(1.5e-9, std::string("m"), 1.5e-9, std::string("m")), L"1.500 nm");
    EXPECT_EQ(Formatters::PixelSize(1.5e-9, std::string("m"), 3e-9, std::string("m")), L"1.500 nm x 3.000 nm");
    // Without sizes and units the pixel size is a dash, in contrast to the empty text of Value.
    EXPECT_EQ(Formatters::PixelSize(std::nullopt, std::nullopt, std::nullopt, std::nullopt), L"-");
}

// Expected mode captions for one lens mode. The other half of each result, "Magnification" or
// "Camera length", is the same for the whole table and stands in the test.
struct CaptionCase {
    const char* lensMode;
    std::wstring stem;
    std::wstring imaging;
    std::wstring diffraction;
};

TEST(Formatters, ModeCaptionsByLensMode)
{
    // EFTEM stands for a lens mode without captions: the mode is empty, yet the first half of the
    // pair is still filled in.
    const CaptionCase cases[] = {{"HM", L"STEM", L"SA", L"D"},
                                 {"LM", L"LM-STEM", L"LM", L"LAD"},
                                 {"Lorentz", L"Ltz-STEM", L"Ltz", L"D-Ltz"},
                                 {"EFTEM", L"", L"", L""}};
    for (const auto& c : cases) {
        // A new record for each row, so that no field set for one lens mode reaches the next.
        Metadata metadata;
        metadata.Optics.ObjectiveLensMode = c.lensMode;
        EXPECT_EQ(Formatters::FormatSTEM(metadata), std::make_pair(std::wstring(L"Magnification"), c.stem)) << c.lensMode;
        EXPECT_EQ(Formatters::FormatTEMImaging(metadata), std::make_pair(std::wstring(L"Magnification"), c.imaging)) << c.lensMode;
        EXPECT_EQ(Formatters::FormatTEMDiffraction(metadata), std::make_pair(std::wstring(L"Camera length"), c.diffraction))
            << c.lensMode;
    }
    Metadata metadata;
    metadata.Optics.ObjectiveLensMode = "HM";
    // A high magnification mode in the record replaces the caption: HM alone gives SA in the
    // table, and here the mode's own text wins.
    metadata.Optics.HighMagnificationMode = "Mh";
    EXPECT_EQ(Formatters::FormatTEMImaging(metadata).second, L"Mh");
}

TEST(Formatters, MagnificationFormattingFollowsTheRecord)
{
    Metadata stem;
    stem.Optics.OperatingMode = OpticsOperatingMode::STEM;
    stem.Optics.ObjectiveLensMode = "HM";
    // A field of 1 µm has to give 100 kx, which corresponds to an image width of 0.1 m divided by
    // the field of view.
    stem.Optics.FullScanFieldOfView = Vector2<double>{1e-6, 1e-6};
    EXPECT_EQ(Formatters::MagnificationFormatting(stem), std::make_tuple(std::wstring(L"Magnification"), std::wstring(L"STEM"),
                                                                          std::wstring(L"100 kx")));

    // Without a field of view the value is 0, written without a prefix.
    stem.Optics.FullScanFieldOfView.reset();
    EXPECT_EQ(std::get<2>(Formatters::MagnificationFormatting(stem)), L"0 x");

    // A STEM record of a camera image falls through to the projector mode.
    Metadata camera = stem;
    // The copy still says STEM and HM; the acquisition unit is what turns the result from the scan
    // to the projector. The kept HM then supplies the caption D.
    camera.BinaryResult.AcquisitionUnit = "CameraImage";
    camera.Optics.ProjectorMode = OpticsProjectorMode::Diffraction;
    camera.Optics.CameraLength = 0.2345;
    EXPECT_EQ(Formatters::MagnificationFormatting(camera),
              std::make_tuple(std::wstring(L"Camera length"), std::wstring(L"D"), std::wstring(L"235 mm")));

    Metadata imaging;
    imaging.Optics.ProjectorMode = OpticsProjectorMode::Imaging;
    imaging.Optics.ObjectiveLensMode = "LM";
    // The value passes through the nice rounding, so 2345 is written as 2350.
    imaging.Optics.NominalMagnification = 2345;
    EXPECT_EQ(Formatters::MagnificationFormatting(imaging),
              std::make_tuple(std::wstring(L"Magnification"), std::wstring(L"LM"), std::wstring(L"2350 x")));

    // A default record selects no mode, and the three texts are then empty rather than dashes.
    EXPECT_EQ(Formatters::MagnificationFormatting(Metadata{}), std::make_tuple(std::wstring(), std::wstring(), std::wstring()));
}

} // namespace

namespace {

// The text is in local time, so the zone is fixed to UTC first; tzset makes the C library read the
// changed variable. The setting belongs to the process and stays in force after this test.
TEST(Formatters, TimePointToLocalTime)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(Formatters::TimePointToLocalTime(std::nullopt), L"-");
    // 1709647629 is 19787 days and 50829 seconds after the epoch, and 50829 is 14 h, 7 min and 9
    // s.
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(1709647629));   // 2024-03-05 14:07:09 UTC
    EXPECT_EQ(Formatters::TimePointToLocalTime(time), L"2024-03-05 14:07:09");
}

} // namespace

} // namespace FormattersTests
