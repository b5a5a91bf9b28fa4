/*
 * Formats instrument values through a table of constant rows, plus members with rules of their
 * own. A table-driven member hands its row and argument to Apply, which turns an empty optional
 * into NaN, converts the value to the row's unit, derives uncertainty and reference from the
 * converted value and passes the lot to SI. Members such as CameraLength, Magnification and
 * CollectionAngle first round, clip or pick a prefix and then call SI themselves.
 * MagnificationFormatting sits on top and chooses among these paths from the metadata. The rows
 * are const and no member keeps state, so calls need no order.
 */
#include "Units/Formatters.h"

#include "Diagnostics/TimeText.h"
#include "Metadata/Metadata.h"
#include "Strings/StringConversion.h"
#include "Units/SIFormatting.h"
#include "Units/Units.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace Qyr::Oskel::Formatting {

namespace {

// Stands for an unknown value, for no uncertainty and for no reference. Test for it with
// std::isnan, since NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lets a missing value flow through the arithmetic: each transform below returns NaN for NaN, so
// Apply needs no branch for the empty case.
double ValueOf(const std::optional<double>& value)
{
    return value ? *value : kNaN;
}

// One row of the formatter table: how a quantity is handed to the SI formatter. The value
// transform, the uncertainty and the reference are functions of the (possibly NaN) input.
struct QuantityFormat {
    // Held by reference, so the string must live as long as the row does.
    const std::wstring& unit;
    int decimals;
    // Equal bounds pin the prefix: kilo to kilo shows volts as kV whatever their size. Different
    // bounds leave SI a range to choose from.
    Prefix smallest;
    Prefix largest;
    bool keepTrailingZeros;
    double (*transform)(double x);
    // Receives the transformed value, not the raw input, so its result is in the unit that is
    // displayed. The same holds for the reference.
    double (*uncertainty)(double x);   // null: none
    double (*reference)(double x);     // null: none
};

double Same(double x) { return x; }
double Degrees(double x) { return x * 180.0 / std::numbers::pi; }
// Accepts two input scales: 50 is read as micrometres and becomes 50e-6 m, while 50e-6 is already
// in metres and passes unchanged. Exactly 1 is not scaled, and NaN fails the comparison and stays
// NaN.
double MicrometresAboveOne(double x) { return x > 1 ? x * 1e-6 : x; }
double PercentOf(double x) { return 100.0 * x; }
// A square metre holds 1e20 square angstroms, so 4e21 per square metre becomes 40 per square
// angstrom.
double PerSquareAngstrom(double x) { return x * 1e-20; }

// The lower limit keeps the uncertainty above zero when the value is tiny or zero: 5e-9 gives
// 5e-11, but 5e-11 would give 5e-13 and is raised to 1e-12. The absolute value makes negative
// inputs behave like positive ones.
double AtLeastPicoOrPercent(double x) { return std::fmax(1e-12, std::fabs(0.01 * x)); }
double AtLeastPicoOrPermille(double x) { return std::fmax(1e-12, std::fabs(0.001 * x)); }
double AtLeastPicoOrTenth(double x) { return std::fmax(1e-12, std::fabs(x / 10)); }
double AtLeastPicoOrHundredth(double x) { return std::fmax(1e-12, std::fabs(x / 100)); }
double AtLeastNanoOrPercent(double x) { return std::fmax(1e-9, std::fabs(0.01 * x)); }
double AtLeastMicroOrPercent(double x) { return std::fmax(1e-6, std::fabs(0.01 * x)); }
// From here on the uncertainty is purely proportional, with no lower limit: a value of 0 gives 0.
double Permille(double x) { return 0.001 * x; }
double OnePercent(double x) { return 0.01 * x; }
double TenPercent(double x) { return 0.1 * x; }

// max() with a NaN term gives NaN, as the table of quantities expects; std::fmax would drop it.
double NaNAware(double (*f)(double), double x)
{
    // Needs a non-null function; Apply tests the pointer before calling. Without the NaN test the
    // AtLeast functions would turn an unknown value into a definite uncertainty such as 1e-12.
    return std::isnan(x) ? kNaN : f(x);
}

// The single path from a table row to text, so a change here affects every quantity that has a
// row.
std::wstring Apply(const QuantityFormat& format, const std::optional<double>& input)
{
    const double x = ValueOf(input);
    const double value = format.transform(x);
    // Uses the converted value. A specimen dose of 4e21 per square metre becomes 40, so its ten
    // percent uncertainty is 4, not 4e20.
    const double uncertainty = format.uncertainty ? NaNAware(format.uncertainty, value) : kNaN;
    const double reference = format.reference ? NaNAware(format.reference, value) : kNaN;
    return SI(value, format.unit, format.decimals, uncertainty, reference, format.smallest, format.largest,
              format.keepTrailingZeros);
}

using P = Prefix;
const std::wstring Empty;
const std::wstring CountsPerSecond = L"cps";

// Rows in the order of the members of Formatters.
const QuantityFormat AccelerationVoltageFormat{Units::Volt, 0, P::Kilo, P::Kilo, true, Same, nullptr, nullptr};
// The prefix is fixed at micro, so both input scales end up as the same text: 50 and 50e-6 give
// equal values here.
const QuantityFormat ApertureDiameterFormat{Units::Meter, 0, P::Micro, P::Micro, true, MicrometresAboveOne, nullptr, nullptr};
const QuantityFormat AzimuthFormat{Units::Degree, 0, P::Femto, P::Exa, true, Degrees, nullptr, nullptr};
// Passing Same as the reference hands SI the value itself as its reference. The screen current row
// has identical settings; change both if the two currents should keep reading alike.
const QuantityFormat BeamCurrentFormat{Units::Ampere, 0, P::Pico, P::Micro, true, Same, AtLeastPicoOrPercent, Same};
const QuantityFormat BeamDiameterFormat{Units::Meter, 0, P::Nano, P::None, true, Same, AtLeastPicoOrPermille, nullptr};
const QuantityFormat ConvergenceAngleFormat{Units::Radian, 1, P::Milli, P::Milli, true, Same, nullptr, nullptr};
const QuantityFormat CountRateFormat{CountsPerSecond, 0, P::None, P::None, true, Same, nullptr, nullptr};
const QuantityFormat DefocusFormat{Units::Meter, 0, P::Pico, P::Milli, true, Same, AtLeastPicoOrTenth, nullptr};
const QuantityFormat DetectorGainFormat{Units::Decibel, 2, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat DetectorOffsetFormat{Empty, 3, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat DetectorPixelSizeFormat{Units::Meter, 0, P::Femto, P::Exa, true, Same, Permille, nullptr};
// Serves both Dispersion and OffsetEnergy, so an edit changes the two texts together.
const QuantityFormat EnergyFormat{Units::ElectronVolt, 0, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat DwellTimeFormat{Units::Second, 0, P::Nano, P::Exa, true, Same, AtLeastNanoOrPercent, nullptr};
const QuantityFormat EmissionCurrentFormat{Units::Ampere, 2, P::Micro, P::Micro, true, Same, nullptr, nullptr};
const QuantityFormat ExposureTimeFormat{Units::Second, 0, P::Milli, P::None, false, Same, AtLeastMicroOrPercent, nullptr};
const QuantityFormat ExtractorFormat{Units::Volt, 0, P::None, P::None, true, Same, nullptr, nullptr};
const QuantityFormat FilterVoltageFormat{Units::Volt, 0, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat FrameTimeFormat{Units::Second, 0, P::Micro, P::Exa, true, Same, AtLeastMicroOrPercent, nullptr};
const QuantityFormat FramesFormat{Units::Frame, 0, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat GunLensFormat{Empty, 0, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat IntensityPerPixelFormat{Units::ElectronPerPixel, 2, P::Kilo, P::Giga, true, Same, nullptr, nullptr};
// The input is a fraction: 0.8512 is displayed as 85.12 percent.
const QuantityFormat LensExcitationFormat{Units::Percent, 2, P::Femto, P::Exa, true, PercentOf, nullptr, nullptr};
const QuantityFormat PixelDoseFormat{Units::ElectronPerPixel, 2, P::None, P::Kilo, true, Same, nullptr, nullptr};
const QuantityFormat PixelDoseRateFormat{Units::ElectronPerPixelPerSecond, 2, P::None, P::Kilo, true, Same, nullptr, nullptr};
const QuantityFormat ScanAmplitudeFormat{Units::Meter, 0, P::Nano, P::Milli, false, Same, AtLeastPicoOrHundredth, nullptr};
const QuantityFormat ScanRotationFormat{Units::Degree, 1, P::Femto, P::Exa, true, Degrees, nullptr, nullptr};
const QuantityFormat ScreenCurrentFormat{Units::Ampere, 0, P::Pico, P::Micro, true, Same, AtLeastPicoOrPercent, Same};
const QuantityFormat ShapingTimeFormat{Units::Second, 0, P::Femto, P::Exa, true, Same, nullptr, nullptr};
const QuantityFormat ShiftFormat{Units::Meter, 1, P::Nano, P::Micro, true, Same, nullptr, nullptr};
// The input is per square metre and is scaled to the square angstrom of the unit. This row,
// exposure time and scan amplitude are the ones that do not keep trailing zeros.
const QuantityFormat SpecimenDoseFormat{Units::ElectronPerSquareAngstromSuperscript, 4, P::Pico, P::Mega, false, PerSquareAngstrom, TenPercent, Same};
const QuantityFormat SpecimenDoseRateFormat{Units::ElectronPerSquareAngstromPerSecond, 2, P::None, P::None, true, PerSquareAngstrom, nullptr, nullptr};
const QuantityFormat StageAxisFormat{Units::Meter, 2, P::Micro, P::Micro, true, Same, nullptr, nullptr};
const QuantityFormat StageTiltAxisFormat{Units::Degree, 2, P::Femto, P::Exa, true, Degrees, nullptr, nullptr};
const QuantityFormat StemMagnificationFormat{Units::Times, 0, P::Femto, P::Exa, true, Same, OnePercent, nullptr};
const QuantityFormat StigmatorFormat{Empty, 4, P::Femto, P::Exa, true, Same, nullptr, nullptr};
// Stays in radians, unlike the stage tilt row, which converts to degrees.
const QuantityFormat TiltFormat{Units::Radian, 1, P::Femto, P::Exa, true, Same, nullptr, nullptr};

// The three Format functions compare this text exactly with "HM", "LM" and "Lorentz"; any other
// spelling leaves their mode text empty.
std::string LensMode(const MetadataLib::Metadata& metadata)
{
    return metadata.Optics.ObjectiveLensMode;
}

} // namespace

// Works on the absolute value and puts the sign back at the end, so -2345 gives -2350 just as 2345
// gives 2350.
double Formatters::NiceRounding(double x)
{
    const double s = x < 0 ? -1.0 : 1.0;
    double y = s * x;
    // Zero has no finite logarithm, so it must skip the decade calculation. Infinity and NaN are
    // returned as they came, which lets callers pass on an unknown value.
    if (y != 0 && std::isfinite(y)) {
        // The power of ten at or below y: 1000 for 2345, 0.1 for 0.2345.
        const double e = std::pow(10.0, std::floor(std::log10(y)));
        // Finer steps at small mantissas keep the relative rounding error small. 2345 has mantissa
        // 2.345, and 20 * 2.345 = 46.9 rounds to 47, giving 2350; 4567 uses 10, and 45.67 rounds
        // to 46, giving 4600.
        const double c = y / e < 3 ? 20.0 : 10.0;
        y = std::round(c * y / e) / c * e;
    }
    return s * y;
}

// The members from here to Tilt only bind a quantity to its row; change the row, not the member,
// to alter a text.
std::wstring Formatters::AccelerationVoltage(const OptionalDouble& v) { return Apply(AccelerationVoltageFormat, v); }
std::wstring Formatters::ApertureDiameter(const OptionalDouble& v) { return Apply(ApertureDiameterFormat, v); }
std::wstring Formatters::Azimuth(const OptionalDouble& v) { return Apply(AzimuthFormat, v); }
std::wstring Formatters::BeamCurrent(const OptionalDouble& v) { return Apply(BeamCurrentFormat, v); }
std::wstring Formatters::BeamDiameter(const OptionalDouble& v) { return Apply(BeamDiameterFormat, v); }
std::wstring Formatters::ConvergenceAngle(const OptionalDouble& v) { return Apply(ConvergenceAngleFormat, v); }
std::wstring Formatters::CountRate(const OptionalDouble& v) { return Apply(CountRateFormat, v); }
std::wstring Formatters::Defocus(const OptionalDouble& v) { return Apply(DefocusFormat, v); }
std::wstring Formatters::DetectorGain(const OptionalDouble& v) { return Apply(DetectorGainFormat, v); }
std::wstring Formatters::DetectorOffset(const OptionalDouble& v) { return Apply(DetectorOffsetFormat, v); }
std::wstring Formatters::DetectorPixelSize(const OptionalDouble& v) { return Apply(DetectorPixelSizeFormat, v); }
std::wstring Formatters::Dispersion(const OptionalDouble& v) { return Apply(EnergyFormat, v); }
std::wstring Formatters::OffsetEnergy(const OptionalDouble& v) { return Apply(EnergyFormat, v); }
std::wstring Formatters::DwellTime(const OptionalDouble& v) { return Apply(DwellTimeFormat, v); }
std::wstring Formatters::EmissionCurrent(const OptionalDouble& v) { return Apply(EmissionCurrentFormat, v); }
std::wstring Formatters::ExposureTime(const OptionalDouble& v) { return Apply(ExposureTimeFormat, v); }
std::wstring Formatters::Extractor(const OptionalDouble& v) { return Apply(ExtractorFormat, v); }
std::wstring Formatters::FilterVoltage(const OptionalDouble& v) { return Apply(FilterVoltageFormat, v); }
std::wstring Formatters::FrameTime(const OptionalDouble& v) { return Apply(FrameTimeFormat, v); }
std::wstring Formatters::Frames(const OptionalDouble& v) { return Apply(FramesFormat, v); }
std::wstring Formatters::GunLens(const OptionalDouble& v) { return Apply(GunLensFormat, v); }
std::wstring Formatters::IntensityPerPixel(const OptionalDouble& v) { return Apply(IntensityPerPixelFormat, v); }
std::wstring Formatters::LensExcitation(const OptionalDouble& v) { return Apply(LensExcitationFormat, v); }
std::wstring Formatters::PixelDose(const OptionalDouble& v) { return Apply(PixelDoseFormat, v); }
std::wstring Formatters::PixelDoseRate(const OptionalDouble& v) { return Apply(PixelDoseRateFormat, v); }
std::wstring Formatters::ScanAmplitude(const OptionalDouble& v) { return Apply(ScanAmplitudeFormat, v); }
std::wstring Formatters::ScanRotation(const OptionalDouble& v) { return Apply(ScanRotationFormat, v); }
std::wstring Formatters::ScreenCurrent(const OptionalDouble& v) { return Apply(ScreenCurrentFormat, v); }
std::wstring Formatters::ShapingTime(const OptionalDouble& v) { return Apply(ShapingTimeFormat, v); }
std::wstring Formatters::Shift(const OptionalDouble& v) { return Apply(ShiftFormat, v); }
std::wstring Formatters::SpecimenDose(const OptionalDouble& v) { return Apply(SpecimenDoseFormat, v); }
std::wstring Formatters::SpecimenDoseRate(const OptionalDouble& v) { return Apply(SpecimenDoseRateFormat, v); }
// The double becomes an engaged optional, so NaN takes the same route as a missing value.
std::wstring Formatters::StageAxis(double v) { return Apply(StageAxisFormat, v); }
std::wstring Formatters::StageAxis(const OptionalDouble& v) { return Apply(StageAxisFormat, v); }
std::wstring Formatters::StageTiltAxis(const OptionalDouble& v) { return Apply(StageTiltAxisFormat, v); }
std::wstring Formatters::StemMagnification(const OptionalDouble& v) { return Apply(StemMagnificationFormat, v); }
std::wstring Formatters::Stigmator(const OptionalDouble& v) { return Apply(StigmatorFormat, v); }
std::wstring Formatters::Tilt(const OptionalDouble& v) { return Apply(TiltFormat, v); }

// Bypasses the table: Scientific takes no prefix range. A missing value reaches it as NaN.
std::wstring Formatters::DiffractionFocus(const OptionalDouble& v)
{
    return Scientific(ValueOf(v), Empty, 2);
}

std::wstring Formatters::VacuumPressure(const OptionalDouble& v)
{
    return Scientific(ValueOf(v), Units::Pascal, 2);
}

// The length is rounded before anything is derived from it, so 0.2345 m is treated as 0.235 m with
// an uncertainty of 0.00235 m. NaN survives both the rounding and the multiplication.
std::wstring Formatters::CameraLength(const OptionalDouble& v)
{
    const double length = NiceRounding(ValueOf(v));
    return SI(length, Units::Meter, 0, 0.01 * length, length, Prefix::Milli, Prefix::None, false);
}

// The prefix is chosen from the rounded value: 99800 rounds to 100000, which is not above the
// limit and gets no prefix, while 105000 gets kilo.
std::wstring Formatters::Magnification(const OptionalDouble& v)
{
    const double m = NiceRounding(ValueOf(v));
    Prefix p = m > 100000 ? Prefix::Kilo : Prefix::None;
    double uncertainty = kNaN;
    // Runs after the kilo choice and overrides it. 1250000 gets mega and an uncertainty of 12500;
    // smaller values pass no uncertainty.
    if (std::fabs(m) > 1000000) {
        p = Prefix::Mega;
        uncertainty = 0.01 * m;
    }
    // The same prefix as lower and upper bound leaves SI no choice.
    return SI(m, Units::Times, 0, uncertainty, m, p, p, true);
}

// Only a circular aperture shows a diameter; other types show their name, and an empty name or
// "None" shows a dash.
std::wstring Formatters::Aperture(const MetadataLib::Aperture& aperture)
{
    if (aperture.Type == "Circular")
        return ApertureDiameter(aperture.Diameter);
    const std::wstring type = Conversion::String::FromUtf8(aperture.Type);
    if (type.empty() || type == L"None")
        return L"-";
    return type;
}

std::wstring Formatters::Boolean(bool flag, const std::wstring& falseText, const std::wstring& trueText)
{
    return flag ? trueText : falseText;
}

// Angles are in radians. An inner angle of 0.05 and an outer one of 0.3 are formatted as 50 and
// 200 mrad and joined to "50 - 200 mrad".
std::wstring Formatters::CollectionAngle(double inner, double outer)
{
    const std::wstring unknown = L"- mrad";
    // NaN would pass the comparison with 0.15, hence the separate finite test. An infinite outer
    // angle is also unknown and is not clipped to the limit below.
    if (!std::isfinite(inner) || !std::isfinite(outer) || inner >= 0.15)
        return unknown;
    if (outer >= 0.2)
        outer = 0.2;
    const std::wstring innerText = SI(inner, Units::Radian, 0, Prefix::Milli);
    const std::wstring outerText = SI(outer, Units::Radian, 0, Prefix::Milli);
    // Compares the formatted text, so an inner angle too small to show is dropped just like an
    // exact zero.
    if (innerText == L"0 mrad")
        return outerText;
    // Cuts the unit off the inner text so that it appears once, after the outer angle.
    return innerText.substr(0, innerText.find(L" mrad")) + L" - " + outerText;
}

std::wstring Formatters::CollectionAngle(double inner, double outer, const std::string& detectorName,
                                         const std::wstring& detectorLabel)
{
    // Narrows the range when the label names just one of the two parts. With inner 0.02 and outer
    // 0.1, DF-I alone gives 0.02 to 0.04 and DF-O alone gives 0.04 to 0.1; both together, or DF-S
    // in the label, keep the full range.
    if (detectorName == "DF-S") {
        const auto has = [&](const wchar_t* part) { return detectorLabel.find(part) != std::wstring::npos; };
        if (has(L"DF-I") && !has(L"DF-O") && !has(L"DF-S"))
            outer = 2 * inner;
        else if (has(L"DF-O") && !has(L"DF-I") && !has(L"DF-S"))
            inner = 2 * inner;
    }
    // The limits are applied after the narrowing, so they see the adjusted angles.
    return CollectionAngle(inner, outer);
}

std::wstring Formatters::DarkGainCorrectionType(MetadataLib::ImagingDetectorDarkGainCorrectionType type)
{
    // This switch and the three after it match raw numbers, so renumbering an enumerator changes
    // the text without a compile error. Unlisted values give an empty string.
    switch (static_cast<int>(type)) {
    case 1: return L"None";
    case 2: return L"Dark";
    case 3: return L"Dark and gain";
    default: return {};
    }
}

std::wstring Formatters::OperatingMode(MetadataLib::OpticsOperatingMode mode)
{
    switch (static_cast<int>(mode)) {
    case 1: return L"ZIV";
    case 2: return L"STEM";
    default: return {};
    }
}

std::wstring Formatters::ProbeMode(MetadataLib::OpticsProbeMode mode)
{
    switch (static_cast<int>(mode)) {
    case 1: return L"Nano probe";
    case 2: return L"Micro probe";
    default: return {};
    }
}

std::wstring Formatters::ProjectorMode(MetadataLib::OpticsProjectorMode mode)
{
    switch (static_cast<int>(mode)) {
    case 1: return L"Diffraction";
    case 2: return L"Imaging";
    default: return {};
    }
}

std::pair<std::wstring, std::wstring> Formatters::FormatSTEM(const MetadataLib::Metadata& metadata)
{
    const std::string mode = LensMode(metadata);
    std::wstring text;
    if (mode == "HM")
        text = L"STEM";
    else if (mode == "LM")
        text = L"LM-STEM";
    else if (mode == "Lorentz")
        text = L"Ltz-STEM";
    return {L"Magnification", text};
}

std::pair<std::wstring, std::wstring> Formatters::FormatTEMImaging(const MetadataLib::Metadata& metadata)
{
    const std::string mode = LensMode(metadata);
    std::wstring text;
    if (mode == "HM") {
        const std::string& highMagnification = metadata.Optics.HighMagnificationMode;
        // A recorded high magnification mode replaces the default "SA".
        text = highMagnification.empty() ? L"SA" : Conversion::String::FromUtf8(highMagnification);
    } else if (mode == "LM") {
        text = L"LM";
    } else if (mode == "Lorentz") {
        text = L"Ltz";
    }
    return {L"Magnification", text};
}

std::pair<std::wstring, std::wstring> Formatters::FormatTEMDiffraction(const MetadataLib::Metadata& metadata)
{
    const std::string mode = LensMode(metadata);
    std::wstring text;
    if (mode == "HM")
        text = L"D";
    else if (mode == "LM")
        text = L"LAD";
    else if (mode == "Lorentz")
        text = L"D-Ltz";
    return {L"Camera length", text};
}

std::tuple<std::wstring, std::wstring, std::wstring> Formatters::MagnificationFormatting(const MetadataLib::Metadata& metadata)
{
    const auto& optics = metadata.Optics;
    // Tested before the projector mode, so a scanned image takes its magnification from the scan
    // field. A camera image recorded in STEM mode falls through and is described by the projector
    // mode.
    if (optics.OperatingMode == MetadataLib::OpticsOperatingMode::STEM &&
        metadata.BinaryResult.AcquisitionUnit != "CameraImage") {
        auto [label, mode] = FormatSTEM(metadata);
        // Magnification is inversely proportional to the field width: 1e-6 gives 100000, and 2e-6
        // gives 50000. A missing field of view gives 0, not NaN.
        const double v = optics.FullScanFieldOfView ? 0.1 / optics.FullScanFieldOfView->X : 0.0;
        return {label, mode, SIUsingUncertainty(v, Units::Times, 0.01 * v)};
    }
    if (optics.ProjectorMode == MetadataLib::OpticsProjectorMode::Imaging) {
        auto [label, mode] = FormatTEMImaging(metadata);
        return {label, mode, Magnification(optics.NominalMagnification)};
    }
    if (optics.ProjectorMode == MetadataLib::OpticsProjectorMode::Diffraction) {
        auto [label, mode] = FormatTEMDiffraction(metadata);
        return {label, mode, CameraLength(optics.CameraLength)};
    }
    // Neither projector mode matched: all three texts are empty.
    return {};
}

std::wstring Formatters::IntensityScale(const OptionalDouble& value, const OptionalString& unit)
{
    if (!value || !unit)
        return {};
    // The uncertainty is a thousandth of the value but at least 1e-12, so 5e-10 gets 1e-12 rather
    // than 5e-13.
    return SIUsingUncertainty(*value, Conversion::String::FromUtf8(*unit), std::fmax(1e-12, std::fabs(0.001 * *value)));
}

std::wstring Formatters::Value(const OptionalDouble& value, const OptionalString& unit)
{
    if (!value || !unit)
        return {};
    // Proportional without the lower limit used by IntensityScale: 250 gets 0.25.
    return SIUsingUncertainty(*value, Conversion::String::FromUtf8(*unit), 0.001 * *value);
}

std::wstring Formatters::PixelSize(const OptionalDouble& width, const OptionalString& widthUnit,
                                   const OptionalDouble& height, const OptionalString& heightUnit)
{
    // Unlike Value, a missing number or unit does not end the formatting: the number becomes NaN
    // and the unit an empty string.
    const auto side = [](const OptionalDouble& value, const OptionalString& unit) {
        const double v = ValueOf(value);
        return SIUsingUncertainty(v, unit ? Conversion::String::FromUtf8(*unit) : std::wstring(), 0.001 * v);
    };
    const std::wstring widthText = side(width, widthUnit);
    const std::wstring heightText = side(height, heightUnit);
    // Compares texts, not numbers, so sides that differ by less than the shown precision collapse
    // into one.
    if (widthText == heightText)
        return widthText;
    return widthText + L" x " + heightText;
}

std::wstring Formatters::RTrim(const std::wstring& text, unsigned char c)
{
    // Finds the last character to keep: trimming '0' turns "1.500" into "1.5". Text that is empty
    // or consists only of c has none and gives an empty string.
    const auto end = text.find_last_not_of(static_cast<wchar_t>(c));
    if (end == std::wstring::npos)
        return {};
    return text.substr(0, end + 1);
}

std::wstring Formatters::Size(int width, int height)
{
    return std::to_wstring(width) + L" x " + std::to_wstring(height);
}

std::wstring Formatters::SizeShort(int width, int height)
{
    return width == height ? std::to_wstring(width) : Size(width, height);
}

std::wstring Formatters::Spot(const std::optional<int>& value)
{
    if (!value)
        return L"-";
    return SI(static_cast<double>(*value), Empty, 0);
}

std::wstring Formatters::TimePointToLocalTime(const std::optional<std::chrono::system_clock::time_point>& time)
{
    if (!time)
        return L"-";
    return Oskel::Time::ToLocalTimeString(time, Oskel::Time::DateTime);
}

std::wstring Formatters::Time(int seconds)
{
    // Without this, zero would skip every part below and give an empty text; negative durations
    // also read as "0".
    if (seconds <= 0)
        return L"0";
    // Each remainder removes the larger units first: 93784 leaves 7384 after one day, which holds
    // 2 hours, then 184 holds 3 minutes and 4 seconds remain, giving "1d 2h 3m 4s". Parts equal to
    // zero are left out.
    const int days = seconds / 86400;
    const int hours = (seconds % 86400) / 3600;
    const int minutes = (seconds % 3600) / 60;
    const int rest = seconds % 60;
    std::wstring text;
    if (days > 0)
        text += std::to_wstring(days) + L"d ";
    if (hours > 0)
        text += std::to_wstring(hours) + L"h ";
    if (minutes > 0)
        text += std::to_wstring(minutes) + L"m ";
    if (rest > 0)
        text += std::to_wstring(rest) + L"s";
    return text;
}

} // namespace Qyr::Oskel::Formatting
