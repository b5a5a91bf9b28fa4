// The calibrations on the simulated microscope and calibration server, reached through the
// instrument's calibrations: a context for the present state and one of the server's cameras
// turns a pixel offset into beam shift and back and answers pixel size, rotation, status and
// date; a camera-to-camera and a focus/stigmator calibration for 300 kV ZIV HM nanoprobe are
// stored and read back, with their registry paths and stored texts.
#include "DemoSection.h"

#include "Base/CalibrationRecords.h"
#include "Base/CalibrationStore.h"
#include "Base/FocusStigmatorCalibration.h"
#include "Base/Instrument.h"
#include "Base/RegistryKey.h"
#include "Core/FacadeLog.h"

#include <InstrumentServer/InstrumentServer.h>
#include <Keelson/Logging.h>
#include <win32testing.h>

#include <sstream>

namespace HostCalibrations {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Store = Base::CalibrationStore;

std::string StoredValues(const std::string& path, std::initializer_list<const char*> names)
{
    const RegistryKey key = Store::OpenKey(path, Store::ReadAccess);
    std::string text;
    for (const char* name : names)
        text += std::string(text.empty() ? "" : ", ") + name + "=" + ReadRegistryString(RegistryValue(key, name));
    return text;
}

int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Calibrations: context, transforms, queries and the registry store");
    Win32Testing::ScopedRegistryRoot registry;
    Win32Testing::ScratchFolder scratch;
    const std::string log = scratch / "calibrations.log";
    Logging::SetLogFile(std::wstring(log.begin(), log.end()));
    Server::Reset();
    Server::Install(scratch / "Server");
    int result = 0;
    try {
        auto instrument = Base::Instrument::GetInstance();
        ICalibrations& calibrations = instrument->GetCalibrations();   // connects to the calibration server
        const std::wstring camera = L"Alpha Camera";
        auto context = calibrations.CreateCurrentContext(camera);
        QyrHost::Line("context for \"Alpha Camera\" at the present state: " +
                      ValueToString(calibrations.GetCurrentMicroscopeSettings(*instrument, camera)));

        const Types::Vector2<double> pixel{12, -5};
        const auto shift = context->BasicTransform(BasicTransformType::PixelToBeamShift, pixel);
        const auto back = context->BasicTransform(BasicTransformType::BeamShiftToPixel, shift);
        QyrHost::Line("pixel " + ValueToString(pixel) + " -> beam shift " + ValueToString(shift) + " -> pixel " + ValueToString(back));
        if (std::abs(back.x - pixel.x) > 1e-9 || std::abs(back.y - pixel.y) > 1e-9)
            result = 1;

        QyrHost::Line("pixel size " + ValueToString(context->GetPhysicalPixelSize()) + " m, rotation " +
                      ValueToString(context->GetActualTemRotation()) + " rad, magnification calibrated " +
                      (context->IsCalibrated(CalibrationType::Magnification) ? "yes" : "no") + ", made " +
                      context->GetCalibrationDate(CalibrationType::Magnification));

        MicroscopeSettings settings;
        settings.CameraName = camera;
        settings.HighVoltage = 300000;
        settings.ColumnOperatingMode = ColumnOperatingMode::ZIV;
        settings.ObjectiveMode = ObjectiveMode::HM;
        settings.ProbeMode = ProbeMode::Nanoprobe;

        CameraToCameraCalibration cameraToCamera;
        cameraToCamera.ReferenceCameraName = "Beta Camera";
        cameraToCamera.PositionFactor = 1.25;
        cameraToCamera.Rotation = 0.0125;
        cameraToCamera.CenterShift = {3.5, -2};
        cameraToCamera.IsCalibrated = true;
        cameraToCamera.Source = Regular;
        cameraToCamera.AlgorithmVersion = 2;
        calibrations.SetCameraToCameraCalibration(cameraToCamera, camera);
        std::ostringstream readBack;
        readBack << calibrations.GetCameraToCameraCalibration(camera);
        const std::string cameraKey = Store::FullPath(Store::CameraKeyName(camera));
        QyrHost::Line("camera-to-camera key: HKEY_LOCAL_MACHINE\\" + cameraKey);
        QyrHost::Line("  stored: " + StoredValues(cameraKey, {"Source", "Reference camera", "Magnification", "Rotation", "Center.x",
                                                               "Center.y", "Calibrated", "Algorithm version"}));
        QyrHost::Line("  read back:" + readBack.str() + "; position factor on the server " +
                      ValueToString(calibrations.GetCameraPositionFactor(camera)));

        FocusStigmatorCalibrationResult focus;
        focus.CalibratedBeamTilt = {1.5e-3, 2e-5, -2e-5, 1.5e-3};
        focus.RefAstigmatismToCoils = {0.25, 0.01, -0.01, 0.25};
        focus.RefShiftToDefocus = 1.2e-5;
        focus.IsCalibrated = true;
        focus.Source = Certified;
        focus.AlgorithmVersion = 1;
        Base::FocusStigmatorCalibration(settings).SetFocusStigmatorCalibration(focus);
        std::ostringstream focusBack;
        focusBack << Base::FocusStigmatorCalibration(settings).GetFocusStigmatorCalibration();
        const std::string focusKey = *Store::GetFocusStigmatorCalibrationKeyPath(settings);
        QyrHost::Line("focus/stigmator key: HKEY_LOCAL_MACHINE\\" + focusKey);
        QyrHost::Line("  stored: " + StoredValues(focusKey, {"CalibratedBeamTilt.xx", "CalibratedBeamTilt.yx", "RefAstigmatismToCoils.xx",
                                                              "RefShiftToDefocus", "Source", "Calibrated", "Algorithm version"}));
        QyrHost::Line("  read back:" + focusBack.str());
    } catch (const std::exception& e) {
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    Server::DrainEvents();
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result;
}

const QyrHost::RegisterSection calibrationsSectionRegistration(88, "calibrations", Run);

} // namespace HostCalibrations
