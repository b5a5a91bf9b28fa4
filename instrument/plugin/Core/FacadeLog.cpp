// Value texts of parameter logs and the names of the optics mode enumerations.
#include "Core/FacadeLog.h"
#include "Kelvo/Cameras.h"

#include <array>
#include <sstream>

namespace Qyr::Tem::Kelvo {

namespace FacadeLogDetail {
// The position in the array is the enumerator's number, so the names must stand in the order of
// the enumeration's values, counted from 0 without gaps. With "Off" and "On", 1 gives "On", while
// 2 or -1 gives "?" instead of reading outside the array.
template <typename E, std::size_t N>
std::string NameOf(E value, const std::array<const char*, N>& names)
{
    const auto number = static_cast<std::int32_t>(value);
    // The sign is tested before the conversion to an unsigned type, and the array is indexed only
    // when both tests hold.
    return number >= 0 && static_cast<std::size_t>(number) < N ? names[static_cast<std::size_t>(number)] : "?";
}
} // namespace FacadeLogDetail

// The stream's default format keeps six significant digits and switches to exponents for small
// values: 0.1234567 becomes "0.123457" and 0.000001 becomes "1e-06". std::to_string would write
// fixed decimals and show 1e-9 as "0.000000".
std::string ValueToString(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string ValueToString(short value) { return std::to_string(value); }
std::string ValueToString(int value) { return std::to_string(value); }
std::string ValueToString(long value) { return std::to_string(value); }
std::string ValueToString(std::uint32_t value) { return std::to_string(value); }

std::string ValueToString(const Types::Vector2<double>& value)
{
    std::ostringstream text;
    text << "Vector2(" << value.x << "," << value.y << ")";
    return text.str();
}

// The elements are written column by column, xx and yx before xy and yy, so the text must not be
// read as rows.
std::string ValueToString(const Types::Matrix2x2& m)
{
    std::ostringstream text;
    text << "{ xx=" << m.xx << ", yx=" << m.yx << ", xy=" << m.xy << ", yy=" << m.yy << " }";
    return text.str();
}

// Unlike the 2x2 text, this one runs row by row: a11 to a13, then a21 to a23.
std::string ValueToString(const Types::Matrix2x3& m)
{
    std::ostringstream text;
    text << "{ a11=" << m.a11 << ", a12=" << m.a12 << ", a13=" << m.a13 << ", a21=" << m.a21 << ", a22=" << m.a22
         << ", a23=" << m.a23 << " }";
    return text.str();
}

// The suffix is fixed text, not taken from a real closure: "Optics::SetMode" gives
// "Optics::SetMode::<lambda_1>::operator ()".
std::string BodyName(const char* operation) { return std::string(operation) + "::<lambda_1>::operator ()"; }

using FacadeLogDetail::NameOf;
// The array's length is deduced from the listed names, so a name added at the end widens the
// accepted range, and one inserted in the middle shifts the text of every later value.
std::string ValueToString(ColumnOperatingMode v) { return NameOf(v, std::array{"ZIV", "STEM"}); }
std::string ValueToString(ObjectiveMode v) { return NameOf(v, std::array{"LM", "HM", "Lorentz"}); }
std::string ValueToString(ProbeMode v) { return NameOf(v, std::array{"Microprobe", "Nanoprobe"}); }
std::string ValueToString(IlluminationMode v) { return NameOf(v, std::array{"None", "Parallel", "Probe", "Free"}); }
std::string ValueToString(EftemMode v) { return NameOf(v, std::array{"Off", "On"}); }
std::string ValueToString(HolographyMode v) { return NameOf(v, std::array{"Off", "On"}); }
std::string ValueToString(ProjectorMode v) { return NameOf(v, std::array{"Imaging", "Diffraction"}); }
std::string ValueToString(IlluminationProbeSubMode v) { return NameOf(v, std::array{"None", "NormalAngle", "LargeAngle"}); }
std::string ValueToString(IlluminationFreeSubMode v) { return NameOf(v, std::array{"None", "C2Off", "C3Off"}); }
std::string ValueToString(DarkFieldMode v)
{
    return NameOf(v, std::array{"Off", "DcDarkFieldXY", "DcDarkFieldConical", "AcDarkFieldStatic", "AcDarkFieldDynamic"});
}
std::string ValueToString(ZoomMode v) { return NameOf(v, std::array{"Off", "On"}); }
std::string ValueToString(ImageFileFormat v) { return NameOf(v, std::array{"MRC", "TIFF", "DM4", "MRC_STACKED"}); }
std::string ValueToString(DoseFractionsDataFormat v) { return NameOf(v, std::array{"Uncorrected", "UncorrectedPacked", "Corrected"}); }
std::string ValueToString(CameraLocation v) { return NameOf(v, std::array{"Unknown", "PreFilter", "PostFilter", "Retractable"}); }
std::string ValueToString(CameraShutter v) { return NameOf(v, std::array{"None", "PreSpecimen", "PostSpecimen", "PreAndPostSpecimen"}); }
std::string ValueToString(CameraCorrectionMode v) { return NameOf(v, std::array{"None", "Dark", "DarkAndGain"}); }
// The order is upper before lower, then X before Y, then line before frame, so 5 gives
// "LowerXFrame".
std::string ValueToString(AcDeflector v)
{
    return NameOf(v, std::array{"UpperXLine", "UpperXFrame", "UpperYLine", "UpperYFrame", "LowerXLine", "LowerXFrame", "LowerYLine", "LowerYFrame"});
}
// Where this operator is visible, ValueText in Core/Convert.h writes the name into its
// unmapped-value message instead of the number. An unlisted value then appears there as "?".
std::ostream& operator<<(std::ostream& stream, CameraShutter value) { return stream << ValueToString(value); }
std::string ValueToString(CameraAcquisitionMode v) { return NameOf(v, std::array{"Single", "Continuous"}); }
std::string ValueToString(TaskState v) { return NameOf(v, std::array{"Idle", "Active", "Stopping"}); }
std::string ValueToString(EdsShutterState v) { return NameOf(v, std::array{"Unknown", "Closed", "Open", "Moving", "Error", "NotAvailable"}); }
std::string ValueToString(EdsTemperatureControlState v)
{
    return NameOf(v, std::array{"Unknown", "Warm", "CoolingDown", "Operational", "Defrosting", "Error"});
}
std::string ValueToString(StopCriterion v) { return NameOf(v, std::array{"None", "Real", "Live"}); }
// The criterion goes through its own name table and the time through the default stream format, so
// criterion 2 with time 10 reads "{ stopCriterion=Live, stopTime=10 }".
std::string ValueToString(const StopCriterionParameters& value)
{
    std::ostringstream text;
    text << "{ stopCriterion=" << ValueToString(value.stopCriterion) << ", stopTime=" << value.stopTime << " }";
    return text.str();
}

std::ostream& operator<<(std::ostream& stream, ImageFileFormat value) { return stream << ValueToString(value); }
std::ostream& operator<<(std::ostream& stream, DoseFractionsDataFormat value) { return stream << ValueToString(value); }

} // namespace Qyr::Tem::Kelvo
