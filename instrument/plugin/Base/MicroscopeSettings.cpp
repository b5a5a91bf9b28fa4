// The settings snapshot's text form.
#include "Kelvo/MicroscopeSettings.h"
#include "Base/MicroscopeSettingsLog.h"
#include "Core/FacadeLog.h"

#include <ostream>
#include <sstream>

namespace Qyr::Tem::Kelvo {

namespace MicroscopeSettingsDetail {

// The step's display value, or "?" when there is no object or it cannot be read: the text form
// goes into logs and must never fail.
template <typename Step>
void WriteDisplayValue(std::ostream& stream, const std::shared_ptr<Step>& step)
{
    if (!step) {
        stream << '?';
        return;
    }
    try {
        // The value is read into a local before anything is written, so a getter that throws
        // leaves a lone "?" in the text and no partial output.
        const double value = step->GetDisplayValue();
        stream << value;
    } catch (...) {
        stream << '?';
    }
}

} // namespace MicroscopeSettingsDetail

std::ostream& operator<<(std::ostream& stream, const MicroscopeSettings& settings)
{
    std::string name;
    // Keeps the low byte of each wide character: "A" (0x0041) stays "A", while 0x0394 becomes the
    // byte 0x94. Names beyond Latin-1 therefore do not survive in the text.
    for (const wchar_t c : settings.CameraName)
        name += static_cast<char>(static_cast<unsigned char>(c & 0xFF));
    stream << "{ CameraName = " << name << ", HighVoltage = " << settings.HighVoltage
           << ", ColumnOperatingMode = " << ValueToString(settings.ColumnOperatingMode)
           << ", ObjectiveMode = " << ValueToString(settings.ObjectiveMode) << ", ProbeMode = " << ValueToString(settings.ProbeMode)
           << ", EftemMode = " << ValueToString(settings.EftemMode) << ", ProjectorMode = " << ValueToString(settings.ProjectorMode)
           << ", IlluminationMode = " << ValueToString(settings.IlluminationMode)
           << ", HolographyMode = " << ValueToString(settings.HolographyMode);
    // The projector mode decides which step is meaningful. With Imaging and no magnification
    // object the text ends in ", Magnification.DisplayValue = ? }"; a mode that is neither of the
    // two adds no step at all.
    if (settings.ProjectorMode == ProjectorMode::Imaging) {
        stream << ", Magnification.DisplayValue = ";
        MicroscopeSettingsDetail::WriteDisplayValue(stream, settings.Magnification);
    } else if (settings.ProjectorMode == ProjectorMode::Diffraction) {
        stream << ", CameraLength.DisplayValue = ";
        MicroscopeSettingsDetail::WriteDisplayValue(stream, settings.CameraLength);
    }
    return stream << " }";
}

std::string ValueToString(const MicroscopeSettings& settings)
{
    // A new stream has default formatting, so a display value of 1250000.0 appears as 1.25e+06.
    std::ostringstream text;
    text << settings;
    return text.str();
}

std::string ToLogString(const MicroscopeSettings& settings) { return ValueToString(settings); }

// The leading "::" in the call selects the global logger, which takes a list of texts; without it,
// name lookup would stop at this namespace's own overload.
void LogFuncParams(const char* function, const char* names, const MicroscopeSettings& settings)
{
    ::LogFuncParams(function, names, {ToLogString(settings)});
}

} // namespace Qyr::Tem::Kelvo
