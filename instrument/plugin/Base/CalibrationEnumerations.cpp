// The calibration vocabularies: string forms, log texts, pixel sets and server conversions.
#include "Base/CalibrationEnumerations.h"

#include <Qyr/Demangle.h>
#include <Qyr/EnumCast.h>

#include <algorithm>
#include <array>

namespace Qyr::Tem::Kelvo {

namespace CalibrationEnumerationsDetail {

// Turns the calibration enumerations into text and into the server's numbers, for the most part by
// using the enumerator's number as an index into a constant table. NameOf looks a name up and
// throws for a number without one; EnumToString puts the type prefix in front, and ValueToString
// goes through LogText so that a log line gets a text even for such a number. The pixel predicates
// search two number lists, and the conversions in Base check the value before they cast. The
// tables are tied to the enumerations by position alone, so a renumbering has to be carried into
// each of them.
constexpr std::array<const char*, 62> kTransformNames = {
    "PixelToBeamShift", "BeamShiftToPixel", "BeamShiftLogToPhys", "BeamShiftPhysToLog", "PixelToBeamTilt", "BeamTiltToPixel",
    "BeamTiltLogToPhys", "BeamTiltPhysToLog", "PixelToImageShift", "ImageShiftToPixel", "ImageShiftLogToPhys", "ImageShiftPhysToLog",
    "PixelToStageShift", "StageShiftToPixel", "ImageShiftToStageShift", "StageShiftToImageShift", "PixelToDiffractionShift",
    "DiffractionShiftToPixel", "DiffractionShiftLogToPhys", "DiffractionShiftPhysToLog", "BeamShiftToStageShift", "StageShiftToBeamShift",
    "PixelToStageTilt", "StageTiltToPixel", "BeamTiltToStageTilt", "StageTiltToBeamTilt", "DiffractionShiftToStageTilt",
    "StageTiltToDiffractionShift", "PhysicalPixelToBeamShift", "BeamShiftToPhysicalPixel", "PhysicalPixelToBeamTilt",
    "BeamTiltToPhysicalPixel", "PhysicalPixelToImageShift", "ImageShiftToPhysicalPixel", "PhysicalPixelToStageShift",
    "StageShiftToPhysicalPixel", "PhysicalPixelToDiffractionShift", "DiffractionShiftToPhysicalPixel", "PhysicalPixelToStageTilt",
    "StageTiltToPhysicalPixel", nullptr, nullptr, nullptr, nullptr, "CondenserStigmatorToPhysical", "PhysicalToCondenserStigmator",
    "ObjectiveStigmatorToPhysical", "PhysicalToObjectiveStigmator", "DiffractionStigmatorToPhysical", "PhysicalToDiffractionStigmator",
    "PixelToAlignBeamShift", "AlignBeamShiftToPixel", "AlignBeamShiftLogToPhys", "AlignBeamShiftPhysToLog", "AlignBeamShiftToStageShift",
    "StageShiftToAlignBeamShift", "PhysicalPixelToAlignBeamShift", "AlignBeamShiftToPhysicalPixel", "AlignBeamShiftToImageShift",
    "ImageShiftToAlignBeamShift", "ReferenceToPixel", "PixelToReference",
};

// Indexed by CalibrationType, like kServerCalibrationTypes below, so both arrays need the same
// order and length: index 8 is StageTilt here and 10 there.
constexpr std::array<const char*, 13> kCalibrationNames = {
    "Magnification", "BeamShift", "BeamTilt", "ImageShift", "DiffractionShift", "StageShift", "FocusStigmator",
    "CountToElectrons", "StageTilt", "StemCalibration", "StemFocusCalibration", "BeamTiltAzimuth", "StemHardwareCorrection",
};

// Server numbers of the calibration types; 0 for FocusStigmator, which has none.
constexpr std::array<std::int32_t, 13> kServerCalibrationTypes = {1, 2, 3, 4, 5, 6, 0, 9, 10, 12, 13, 14, 15};

// Numbers of the transforms that start from pixels, physical pixels included: 28 is
// PhysicalPixelToBeamShift. The list ends with 61, PixelToReference, while its inverse 60 ends the
// output list.
constexpr std::array<std::int32_t, 15> kPixelInput = {0, 4, 8, 12, 16, 22, 28, 30, 32, 34, 36, 38, 50, 56, 61};
constexpr std::array<std::int32_t, 15> kPixelOutput = {1, 5, 9, 13, 17, 23, 29, 31, 33, 35, 37, 39, 51, 57, 60};

// Target does nothing but choose the type named in the exception. It cannot be deduced from the
// arguments, so callers spell out Enum and Target.
template <typename Enum, typename Target, std::size_t N>
const char* NameOf(const std::array<const char*, N>& names, Enum value)
{
    const auto number = static_cast<std::int32_t>(value);
    // The null test covers 40 to 43, which lie inside the array bounds; without it a null pointer
    // would reach the string concatenation in EnumToString.
    if (number < 0 || number >= static_cast<std::int32_t>(N) || !names[number])
        throw enum_cast_exception<Enum, Target>(number);
    return names[number];
}


// Takes the throwing conversion as a function pointer and replaces its exception with a text, for
// transform 41 the type's name followed by " unmapped value 41".
template <typename Enum>
std::string LogText(Enum value, std::string (*form)(Enum))
{
    try {
        return form(value);
    } catch (...) {
        return TypeNames::Demangled(typeid(Enum)) + " unmapped value " + std::to_string(static_cast<std::int32_t>(value));
    }
}

} // namespace CalibrationEnumerationsDetail

std::string EnumToString(BasicTransformType value)
{
    using namespace CalibrationEnumerationsDetail;
    return std::string("BasicTransformType::") + NameOf<BasicTransformType, std::string>(kTransformNames, value);
}

std::string EnumToString(CalibrationType value)
{
    using namespace CalibrationEnumerationsDetail;
    return std::string("CalibrationType::") + NameOf<CalibrationType, std::string>(kCalibrationNames, value);
}

std::string ValueToString(BasicTransformType value)
{
    // The explicit template argument fixes the pointer type and so selects the EnumToString
    // overload.
    return CalibrationEnumerationsDetail::LogText<BasicTransformType>(value, &EnumToString);
}

std::string ValueToString(CalibrationType value) { return CalibrationEnumerationsDetail::LogText<CalibrationType>(value, &EnumToString); }

// A number outside the vocabulary is in neither list and gives false, not an exception.
bool IsPixelInputTransform(BasicTransformType type)
{
    const auto& set = CalibrationEnumerationsDetail::kPixelInput;
    return std::find(set.begin(), set.end(), static_cast<std::int32_t>(type)) != set.end();
}

bool IsPixelOutputTransform(BasicTransformType type)
{
    const auto& set = CalibrationEnumerationsDetail::kPixelOutput;
    return std::find(set.begin(), set.end(), static_cast<std::int32_t>(type)) != set.end();
}

namespace Base {

Tabulor::BasicTransformTypes ToServerTransformType(BasicTransformType type)
{
    const auto number = static_cast<std::int32_t>(type);
    // 60 and 61 have names in kTransformNames and still fail here.
    if (number < 0 || number > 59 || (number >= 40 && number <= 43))
        throw enum_cast_exception<BasicTransformType, Tabulor::BasicTransformTypes>(number);
    return static_cast<Tabulor::BasicTransformTypes>(number);
}

Tabulor::CalibrationTypes ToServerCalibrationType(CalibrationType type)
{
    const auto number = static_cast<std::int32_t>(type);
    const auto& table = CalibrationEnumerationsDetail::kServerCalibrationTypes;
    // The range test has to come first because the same condition indexes the table. StageShift,
    // index 5, gives 6; FocusStigmator, index 6, finds 0 and throws.
    if (number < 0 || number >= static_cast<std::int32_t>(table.size()) || table[number] == 0)
        throw enum_cast_exception<CalibrationType, Tabulor::CalibrationTypes>(number);
    return static_cast<Tabulor::CalibrationTypes>(table[number]);
}

CalibrationStatus FromServerCalibrationStatus(Tabulor::CalibrationStatus status)
{
    const auto number = static_cast<std::int32_t>(status);
    // Without this test the cast would let an unknown server number through as a CalibrationStatus
    // that matches no enumerator.
    if (number < 0 || number > 2)
        throw enum_cast_exception<Tabulor::CalibrationStatus, CalibrationStatus>(number);
    return static_cast<CalibrationStatus>(number);
}

Tabulor::LensSeriesTypes ToServerLensSeries(EftemMode mode)
{
    switch (mode) {
    case EftemMode::Off: return Tabulor::LensSeries_Normal;
    case EftemMode::On: return Tabulor::LensSeries_Eftem;
    }
    // Reached when mode holds a number that is neither Off nor On, which an enum variable can do.
    throw enum_cast_exception<EftemMode, Tabulor::LensSeriesTypes>(static_cast<std::int32_t>(mode));
}

} // namespace Base
} // namespace Qyr::Tem::Kelvo
