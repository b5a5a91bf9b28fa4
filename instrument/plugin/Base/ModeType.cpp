// The calibration server's mode types.
#include "Base/ModeType.h"
#include "Core/FacadeLog.h"

#include <Keelson/Exceptions.h>
#include <Kelvo/KelvoExceptions.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ModeTypeDetail {

// Traces `name`, logs the snapshot under it, and hands any failure to HandleException, which
// throws it on unchanged.
template <typename Body>
std::int32_t Run(const wchar_t* name, const char* narrowName, const MicroscopeSettings& settings, Body&& body)
{
    // The log scope and the parameter log lie inside the try, so a failure while logging takes the
    // same path as one in the body, and the scope has already been closed when the handler runs.
    try {
        ScopedLog log(name);
        LogTypedParam(narrowName, "microscopeSettings", settings);
        return body();
    } catch (...) {
        HandleException(name, true);
        throw;   // not reached
    }
}

} // namespace ModeTypeDetail

// Expands to two arguments, the wide and the narrow form of one name, which fill the first two
// parameters of Run. The function name is thus written once and the two forms cannot drift apart.
#define QYR_MODE_TYPE_NAME(function) L"Qyr::Tem::Kelvo::Base::ModeType::" #function, "Qyr::Tem::Kelvo::Base::ModeType::" #function

// Top of the decision tree. The chosen branch goes through Run again, so a failure deep down
// passes HandleException once per level: an unknown probe mode in ZIV imaging passes it in
// GetModeTypeForTemImaging, GetModeTypeForTem and here.
std::int32_t ModeType::GetTabulorType(const MicroscopeSettings& settings)
{
    return ModeTypeDetail::Run(QYR_MODE_TYPE_NAME(GetTabulorType), settings, [&] {
        switch (settings.ColumnOperatingMode) {
        case ColumnOperatingMode::STEM: return GetModeTypeForStem(settings);
        case ColumnOperatingMode::ZIV: return GetModeTypeForTem(settings);
        }
        throw KelvoException("Unknown column operating mode");
    });
}

// Does not look at the column operating mode, so a direct caller must know that it is STEM. The
// projector mode is checked first: Imaging raises even with objective mode LM. Diffraction with LM
// gives 7 whatever the probe mode is, and Diffraction with HM and Nanoprobe gives 9.
std::int32_t ModeType::GetModeTypeForStem(const MicroscopeSettings& settings)
{
    return ModeTypeDetail::Run(QYR_MODE_TYPE_NAME(GetModeTypeForStem), settings, [&]() -> std::int32_t {
        if (settings.ProjectorMode != ProjectorMode::Diffraction)
            throw KelvoException("STEM requires projector mode Diffraction");
        switch (settings.ObjectiveMode) {
        case ObjectiveMode::LM: return 7;
        case ObjectiveMode::HM: break;
        case ObjectiveMode::Lorentz: throw KelvoException("Objective mode Lorentz not supported");
        default: throw KelvoException("Unknown objective mode");
        }
        // Both probe modes share one calibration in STEM.
        if (settings.ProbeMode == ProbeMode::Microprobe || settings.ProbeMode == ProbeMode::Nanoprobe)
            return 9;
        throw KelvoException("Unknown probe mode");
    });
}

std::int32_t ModeType::GetModeTypeForTem(const MicroscopeSettings& settings)
{
    return ModeTypeDetail::Run(QYR_MODE_TYPE_NAME(GetModeTypeForTem), settings, [&] {
        switch (settings.ProjectorMode) {
        case ProjectorMode::Imaging: return GetModeTypeForTemImaging(settings);
        case ProjectorMode::Diffraction: return GetModeTypeForTemDiffraction(settings);
        }
        // Reached when the projector mode holds a value outside the two cases, since the switch
        // has no default.
        throw KelvoException("Unknown projector mode");
    });
}

std::int32_t ModeType::GetModeTypeForTemImaging(const MicroscopeSettings& settings)
{
    return ModeTypeDetail::Run(QYR_MODE_TYPE_NAME(GetModeTypeForTemImaging), settings, [&]() -> std::int32_t {
        switch (settings.ObjectiveMode) {
        // LM is answered before the probe mode is examined, so an unknown probe mode raises
        // nothing here.
        case ObjectiveMode::LM: return 1;
        case ObjectiveMode::HM:
        // HM and Lorentz share the probe mode choice below: Lorentz with Nanoprobe gives 3, just
        // as HM does.
        case ObjectiveMode::Lorentz: break;
        default: throw KelvoException("Unknown objective mode");
        }
        switch (settings.ProbeMode) {
        case ProbeMode::Microprobe: return 2;
        case ProbeMode::Nanoprobe: return 3;
        }
        throw KelvoException("Unknown probe mode");
    });
}

// The objective mode is decided first and the probe mode matters for HM and Lorentz alone. HM with
// Nanoprobe gives 6, Lorentz with Nanoprobe gives 3, and LM gives 4 even with an unknown probe
// mode.
std::int32_t ModeType::GetModeTypeForTemDiffraction(const MicroscopeSettings& settings)
{
    return ModeTypeDetail::Run(QYR_MODE_TYPE_NAME(GetModeTypeForTemDiffraction), settings, [&]() -> std::int32_t {
        const bool microprobe = settings.ProbeMode == ProbeMode::Microprobe;
        const bool nanoprobe = settings.ProbeMode == ProbeMode::Nanoprobe;
        switch (settings.ObjectiveMode) {
        case ObjectiveMode::LM: return 4;
        case ObjectiveMode::HM:
            if (microprobe || nanoprobe)
                return microprobe ? 5 : 6;
            throw KelvoException("Unknown probe mode");
        case ObjectiveMode::Lorentz:
            // The Lorentz lens diffracts with the imaging calibrations.
            if (microprobe || nanoprobe)
                return microprobe ? 2 : 3;
            throw KelvoException("Unknown probe mode");
        }
        throw KelvoException("Unknown objective mode");
    });
}

#undef QYR_MODE_TYPE_NAME

} // namespace Qyr::Tem::Kelvo::Base
