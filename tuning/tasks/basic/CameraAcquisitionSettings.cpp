// The camera acquisition settings: text forms, casts and the record made from a camera.
#include "Qyr/Prismo/Tasks/Basic/CameraAcquisitionSettings.h"

#include <Keelson/Exceptions.h>
#include <Kelvo/Interfaces.h>
#include <Qyr/Prismo/Infra/KelvoAccess/Factory.h>
#include <Qyr/Tem/Kelvo/IInstrumentControl.h>

#include <algorithm>

namespace Qyr::Prismo::Tasks::Basic::Unmanaged {

// Turns the camera enums into fixed qualified text, prints a settings object as one line, and
// fills a new settings object from the camera that the instrument has under a given name. The
// stream operators for the enums go through ToString, so the settings printer shares its strings
// and its exception for values outside the enum. CreateCameraAcquisitionSettings depends on its
// order: find the camera, create a context, revise it, then read from it. The object it returns
// has the type that ApplySettings writes to a camera.
std::string ToString(CameraShutter value)
{
    switch (value) {
    case CameraShutter::None: return "Prismo::Tasks::Basic::Unmanaged::CameraShutter::None";
    case CameraShutter::PreSpecimen: return "Prismo::Tasks::Basic::Unmanaged::CameraShutter::PreSpecimen";
    case CameraShutter::PostSpecimen: return "Prismo::Tasks::Basic::Unmanaged::CameraShutter::PostSpecimen";
    case CameraShutter::PreAndPostSpecimen: return "Prismo::Tasks::Basic::Unmanaged::CameraShutter::PreAndPostSpecimen";
    }
    // Reached when a value cast from a number matches no enumerator; the exception carries that
    // number.
    throw Qyr::enum_cast_exception<CameraShutter, std::string>(static_cast<std::int32_t>(value));
}

std::string ToString(CameraCorrectionMode value)
{
    switch (value) {
    case CameraCorrectionMode::None: return "Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::None";
    case CameraCorrectionMode::Dark: return "Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::Dark";
    case CameraCorrectionMode::DarkAndGain: return "Prismo::Tasks::Basic::Unmanaged::CameraCorrectionMode::DarkAndGain";
    }
    throw Qyr::enum_cast_exception<CameraCorrectionMode, std::string>(static_cast<std::int32_t>(value));
}

CameraAcquisitionSettings::CameraAcquisitionSettings(const std::wstring& cameraName) : m_cameraName(cameraName) {}

std::ostream& operator<<(std::ostream& stream, CameraCorrectionMode value) { return stream << ToString(value); }

std::ostream& operator<<(std::ostream& stream, CameraShutter value) { return stream << ToString(value); }

// A correction mode or shutter outside its enum throws from ToString in the middle of the chain,
// so the stream then already holds the fields before it.
std::ostream& operator<<(std::ostream& stream, const CameraAcquisitionSettings& settings)
{
    // The camera name keeps the low byte of each character.
    std::string name;
    // For example, U+0041 stays 'A', while U+0394 becomes the byte 0x94, so two different names
    // can print alike.
    for (const wchar_t c : settings.CameraName())
        name.push_back(static_cast<char>(static_cast<unsigned char>(c & 0xFF)));
    const auto bool_text = [](bool value) { return value ? "true" : "false"; };
    const auto binning = settings.PixelBinning();
    const auto area = settings.ReadoutArea();
    stream << "{ CameraName=\"" << name << "\", PixelBinning=(" << binning.width << ", " << binning.height << ")"
           << ", ExposureTime=" << settings.ExposureTime() << ", ReadoutArea=(" << area.left << ", " << area.top << ", "
           << area.right << ", " << area.bottom << ")" << ", CorrectionMode=" << settings.CorrectionMode()
           << ", Shutter=" << settings.Shutter() << ", ElectronCounting=" << bool_text(settings.ElectronCounting())
           << ", AlignIntegratedImage=" << bool_text(settings.AlignIntegratedImage())
           << ", UnblankBeamBeforeAcquisition=" << bool_text(settings.UnblankBeamBeforeAcquisition())
           << ", BlankBeamAfterAcquisition=" << bool_text(settings.BlankBeamAfterAcquisition()) << ", Gain=" << settings.Gain()
           << ", SettlingTimeForInsert=" << settings.SettlingTimeForInsert() << " }";
    return stream;
}

} // namespace Qyr::Prismo::Tasks::Basic::Unmanaged

namespace Qyr::Prismo::Tasks::Basic {

Unmanaged::CameraAcquisitionSettings CreateCameraAcquisitionSettings(const std::wstring& cameraName)
{
    namespace Kelvo = Qyr::Tem::Kelvo;
    Unmanaged::CameraAcquisitionSettings settings(cameraName);
    const auto control = Qyr::Prismo::Infra::KelvoAccess::GetFactory()->GetInstrumentControl();
    auto& instrument = *control->GetInstrument();
    const auto cameras = instrument.GetDetectors().GetCameraDetectors();
    // A null collection means there are no cameras to search, so this is tested before the lookup
    // by name dereferences it.
    if (!cameras)
        throw Kelvo::KelvoException("No camera detector available with the name '" +
                                    std::string(cameraName.begin(), cameraName.end()) + "'");
    auto& camera = cameras->GetCameraDetector(cameraName);
    const auto context = camera.CreateContext();
    // The context is revised before anything is read from it, so the settings take the revised
    // values.
    context->Revise();
    // The cast gives null for a context of another type. Such a camera gets the neutral gain 1.0,
    // and ApplySettings does not send a gain to it.
    if (const auto screen = std::dynamic_pointer_cast<Kelvo::IVistrelDetectorContext>(context))
        settings.Gain(screen->GetGain());
    else
        settings.Gain(1.0);
    settings.PixelBinning(context->GetPixelBinning());
    settings.ExposureTime(camera.CreateExposureSettings()->GetExposureTime());
    settings.ReadoutArea(context->GetReadoutArea());
    const auto modes = camera.GetSupportedCorrectionModes();
    // DarkAndGain wins whenever the camera supports it, even if the context currently says Dark.
    // The context's own mode counts only when DarkAndGain is not in the list.
    if (std::find(modes.begin(), modes.end(), Kelvo::CameraCorrectionMode::DarkAndGain) != modes.end())
        settings.CorrectionMode(Unmanaged::CameraCorrectionMode::DarkAndGain);
    else
        settings.CorrectionMode(Qyr::enum_cast<Unmanaged::CameraCorrectionMode>(context->GetCorrectionMode()));
    // The shutter belongs to the camera, not to the context; ApplySettings writes it back the same
    // way.
    settings.Shutter(Qyr::enum_cast<Unmanaged::CameraShutter>(camera.GetShutter()));
    settings.ElectronCounting(context->GetElectronCounting());
    // Both conditions are needed: a context that supports alignment but has electron counting off
    // gives false.
    settings.AlignIntegratedImage(context->IsAlignIntegratedImageSupported() && context->GetElectronCounting());
    settings.NumberOfCombinedSubFrames(context->GetNumberOfCombinedSubFrames());
    settings.CorrelatedDoubleSampling(context->GetCorrelatedDoubleSampling());
    return settings;
}

} // namespace Qyr::Prismo::Tasks::Basic
