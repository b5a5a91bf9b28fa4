/*
 * Declares a stateless set of static formatting functions, callable in any order and without an
 * instance. Numbers go in unscaled, such as metres, volts or seconds, and the functions choose the
 * prefix; angles go in as radians even where the text shows degrees. Simple quantities take one
 * optional number, while others take metadata types or a number with its unit text.
 * MagnificationFormatting builds on the Format functions, Magnification and CameraLength to
 * describe a whole image.
 */
#pragma once
// Instrument and acquisition values as the short texts the application shows beside images, in
// property panels and in file names. Each member fixes the unit, decimals, prefix range and
// uncertainty of one quantity, so that the quantity reads the same everywhere. An empty optional
// (or NaN) is an unknown value and reads "-" followed by the unit.

#include "CommonExport.h"

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace Qyr::MetadataLib {
// Only passed by reference here, so a declaration is enough; code that reads their members needs
// the full definition.
struct Metadata;
struct Aperture;
// The fixed underlying type lets these enums be passed by value without their enumerators. It must
// match the type in the real definition, or the program does not compile where both are seen.
enum class OpticsOperatingMode : std::int32_t;
enum class OpticsProjectorMode : std::int32_t;
enum class OpticsProbeMode : std::int32_t;
enum class ImagingDetectorDarkGainCorrectionType : std::int32_t;
} // namespace Qyr::MetadataLib

namespace Qyr::Oskel::Formatting {

// A plain double converts to OptionalDouble and std::nullopt marks an unknown value, so callers
// seldom need to build the optional themselves.
struct COMMON_EXPORT Formatters {
    using OptionalDouble = std::optional<double>;
    using OptionalString = std::optional<std::string>;

    static std::wstring AccelerationVoltage(const OptionalDouble& value);
    // Takes metres, but a number above 1 is read as micrometres.
    static std::wstring ApertureDiameter(const OptionalDouble& value);
    static std::wstring Azimuth(const OptionalDouble& radians);
    static std::wstring BeamCurrent(const OptionalDouble& value);
    static std::wstring BeamDiameter(const OptionalDouble& value);
    // Rounded with NiceRounding before formatting, so the text may differ from the recorded
    // length.
    static std::wstring CameraLength(const OptionalDouble& value);
    static std::wstring ConvergenceAngle(const OptionalDouble& value);
    static std::wstring CountRate(const OptionalDouble& value);
    static std::wstring Defocus(const OptionalDouble& value);
    static std::wstring DetectorGain(const OptionalDouble& value);
    static std::wstring DetectorOffset(const OptionalDouble& value);
    static std::wstring DetectorPixelSize(const OptionalDouble& value);
    static std::wstring DiffractionFocus(const OptionalDouble& value);
    static std::wstring Dispersion(const OptionalDouble& value);
    static std::wstring OffsetEnergy(const OptionalDouble& value);
    static std::wstring DwellTime(const OptionalDouble& value);
    static std::wstring EmissionCurrent(const OptionalDouble& value);
    static std::wstring ExposureTime(const OptionalDouble& value);
    static std::wstring Extractor(const OptionalDouble& value);
    static std::wstring FilterVoltage(const OptionalDouble& value);
    static std::wstring FrameTime(const OptionalDouble& value);
    static std::wstring Frames(const OptionalDouble& value);
    static std::wstring GunLens(const OptionalDouble& value);
    static std::wstring IntensityPerPixel(const OptionalDouble& value);
    // Expects 0.5 for 50 percent.
    static std::wstring LensExcitation(const OptionalDouble& fraction);
    static std::wstring PixelDose(const OptionalDouble& value);
    static std::wstring PixelDoseRate(const OptionalDouble& value);
    static std::wstring ScanAmplitude(const OptionalDouble& value);
    static std::wstring ScanRotation(const OptionalDouble& radians);
    static std::wstring ScreenCurrent(const OptionalDouble& value);
    static std::wstring ShapingTime(const OptionalDouble& value);
    static std::wstring Shift(const OptionalDouble& value);
    // Converted to square angstroms for display; do not convert beforehand.
    static std::wstring SpecimenDose(const OptionalDouble& perSquareMeter);
    static std::wstring SpecimenDoseRate(const OptionalDouble& perSquareMeterAndSecond);
    static std::wstring StageAxis(double value);
    static std::wstring StageAxis(const OptionalDouble& value);
    static std::wstring StageTiltAxis(const OptionalDouble& radians);
    static std::wstring StemMagnification(const OptionalDouble& value);
    static std::wstring Stigmator(const OptionalDouble& value);
    // Shown in radians, whereas StageTiltAxis shows degrees.
    static std::wstring Tilt(const OptionalDouble& value);
    static std::wstring VacuumPressure(const OptionalDouble& value);

    static std::wstring Aperture(const MetadataLib::Aperture& aperture);
    static std::wstring Boolean(bool flag, const std::wstring& falseText, const std::wstring& trueText);
    // Both angles in radians. An inner angle of 0.15 or more, or a non-finite angle, reads "-
    // mrad", and the outer angle is capped at 0.2.
    static std::wstring CollectionAngle(double inner, double outer);
    // Adjusts the angles for the detector named "DF-S" according to its label; other detectors
    // give the same text as the overload above.
    static std::wstring CollectionAngle(double inner, double outer, const std::string& detectorName,
                                        const std::wstring& detectorLabel);
    static std::wstring DarkGainCorrectionType(MetadataLib::ImagingDetectorDarkGainCorrectionType type);
    // The three Format functions return the label first and the lens mode text second; the mode is
    // empty when it is not recognised.
    static std::pair<std::wstring, std::wstring> FormatSTEM(const MetadataLib::Metadata& metadata);
    static std::pair<std::wstring, std::wstring> FormatTEMImaging(const MetadataLib::Metadata& metadata);
    static std::pair<std::wstring, std::wstring> FormatTEMDiffraction(const MetadataLib::Metadata& metadata);
    // Returns an empty string, not a dash, when the value or the unit is missing; Value does the
    // same.
    static std::wstring IntensityScale(const OptionalDouble& value, const OptionalString& unit);
    static std::wstring Magnification(const OptionalDouble& value);
    // Returns label, mode and formatted value in that order, or three empty strings when no mode
    // applies.
    static std::tuple<std::wstring, std::wstring, std::wstring> MagnificationFormatting(const MetadataLib::Metadata& metadata);
    static std::wstring OperatingMode(MetadataLib::OpticsOperatingMode mode);
    // Gives one text when both sides read the same, otherwise width and height joined by " x ".
    static std::wstring PixelSize(const OptionalDouble& width, const OptionalString& widthUnit,
                                  const OptionalDouble& height, const OptionalString& heightUnit);
    static std::wstring ProbeMode(MetadataLib::OpticsProbeMode mode);
    static std::wstring ProjectorMode(MetadataLib::OpticsProjectorMode mode);
    static std::wstring RTrim(const std::wstring& text, unsigned char c);
    static std::wstring Size(int width, int height);
    static std::wstring SizeShort(int width, int height);
    // A missing spot reads as a bare dash.
    static std::wstring Spot(const std::optional<int>& value);
    static std::wstring Time(int seconds);
    static std::wstring TimePointToLocalTime(const std::optional<std::chrono::system_clock::time_point>& time);
    static std::wstring Value(const OptionalDouble& value, const OptionalString& unit);

    // Rounds to 0.05 of the decade below a mantissa of 3, else to 0.1 (2345 -> 2350).
    static double NiceRounding(double x);
};

} // namespace Qyr::Oskel::Formatting
