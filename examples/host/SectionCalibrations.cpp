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

#include <cmath>
#include <sstream>

namespace HostCalibrations {

using namespace Qyr::Tem::Kelvo;
namespace Server = Qyr::InstrumentServer;
namespace Store = Base::CalibrationStore;

// Joins the named values of one key as "name=value", separated by ", ", in the order the caller
// lists them: {"Source", "Rotation"} gives "Source=Regular, Rotation=0.0125". The expected texts
// in Run therefore depend on the order of the names as well as on the values.
std::string StoredValues(const std::string& path, std::initializer_list<const char*> names)
{
    const RegistryKey key = Store::OpenKey(path, Store::ReadAccess);
    std::string text;
    // The separator depends on whether text is still empty, so it is left out before the first
    // name only.
    for (const char* name : names)
        text += std::string(text.empty() ? "" : ", ") + name + "=" + ReadRegistryString(RegistryValue(key, name));
    return text;
}

// Turns a calibration into the text its stream operator writes. The read-back checks in Run
// compare two such texts, so they see a difference only where the operator prints it.
template <class T>
std::string Printed(const T& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Returns 1 when an exception ended the try block or a check failed, otherwise 0. The server and
// the log are put back on either path, because the handler falls through to the same last lines.
int Run(const QyrHost::Options&)
{
    QyrHost::Heading("Calibrations: context, transforms, queries and the registry store");
    QyrHost::Checks check;
    Win32Testing::ScopedRegistryRoot registry;
    // The log file and the server's folder lie in this folder. It lives until Run returns, after
    // the server is uninstalled and the log configuration reset.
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

        // The vector is sqrt(12 * 12 + 5 * 5) = 13 pixels long, which is the length the range
        // check below refers to.
        const Types::Vector2<double> pixel{12, -5};
        const auto shift = context->BasicTransform(BasicTransformType::PixelToBeamShift, pixel);
        const auto back = context->BasicTransform(BasicTransformType::BeamShiftToPixel, shift);
        QyrHost::Line("pixel " + ValueToString(pixel) + " -> beam shift " + ValueToString(shift) + " -> pixel " + ValueToString(back));
        // The two transforms are each other's inverse; the shift itself depends on the server's
        // calibration tables, so only its size is checked: a beam shift of a few nanometres.
        check.Near("pixel x after the round trip", pixel.x, back.x, 1e-9);
        check.Near("pixel y after the round trip", pixel.y, back.y, 1e-9);
        // The length is checked rather than x and y, so a rotation between camera and beam shift
        // does not matter. With a pixel of about 2.76e-10 m, 13 pixels come to about 3.6e-9 m,
        // inside the range.
        check.InRange("beam shift of 13 pixels (m)", 1e-9, 1e-8, std::hypot(shift.x, shift.y));

        QyrHost::Line("pixel size " + ValueToString(context->GetPhysicalPixelSize()) + " m, rotation " +
                      ValueToString(context->GetActualTemRotation()) + " rad, magnification calibrated " +
                      (context->IsCalibrated(CalibrationType::Magnification) ? "yes" : "no") + ", made " +
                      context->GetCalibrationDate(CalibrationType::Magnification));
        // The camera's 10 um pixels at the present displayed magnification, 36250.
        const auto pixelSize = context->GetPhysicalPixelSize();
        // 1e-5 / 36250 is about 2.76e-10 m, so the tolerance of 1e-15 allows an error of a few
        // parts in a million.
        check.Near("pixel size x (m)", 1e-5 / 36250, pixelSize.x, 1e-15);
        check.Near("pixel size y (m)", 1e-5 / 36250, pixelSize.y, 1e-15);

        // These settings choose the registry path of the focus/stigmator calibration. The high
        // voltage is given in volts and appears in the path in kilovolts: 300000 becomes 300.
        MicroscopeSettings settings;
        settings.CameraName = camera;
        settings.HighVoltage = 300000;
        settings.ColumnOperatingMode = ColumnOperatingMode::ZIV;
        settings.ObjectiveMode = ObjectiveMode::HM;
        settings.ProbeMode = ProbeMode::Nanoprobe;

        CameraToCameraCalibration cameraToCamera;
        cameraToCamera.ReferenceCameraName = "Beta Camera";
        // Kept in the registry under the name Magnification, so the stored text has
        // Magnification=1.25 for this field.
        cameraToCamera.PositionFactor = 1.25;
        cameraToCamera.Rotation = 0.0125;
        // Two different numbers of opposite sign, so exchanged x and y would show in the stored
        // text.
        cameraToCamera.CenterShift = {3.5, -2};
        cameraToCamera.IsCalibrated = true;
        cameraToCamera.Source = Regular;
        cameraToCamera.AlgorithmVersion = 2;
        // One call has two effects that are checked separately below: the values in the registry
        // and the position factor on the server.
        calibrations.SetCameraToCameraCalibration(cameraToCamera, camera);
        const std::string readBack = Printed(calibrations.GetCameraToCameraCalibration(camera));
        const std::string cameraKey = Store::FullPath(Store::CameraKeyName(camera));
        QyrHost::Line("camera-to-camera key: HKEY_LOCAL_MACHINE\\" + cameraKey);
        // Read from the registry directly and not through the calibrations, so the check sees what
        // was really written.
        const std::string cameraStored = StoredValues(cameraKey, {"Source", "Reference camera", "Magnification", "Rotation",
                                                                  "Center.x", "Center.y", "Calibrated", "Algorithm version"});
        QyrHost::Line("  stored: " + cameraStored);
        const double serverFactor = calibrations.GetCameraPositionFactor(camera);
        QyrHost::Line("  read back:" + readBack + "; position factor on the server " + ValueToString(serverFactor));
        // Stored under the camera's name, one value a field, and read back as it was set.
        check.That("camera-to-camera key ends in the camera's name", cameraKey.ends_with("\\Calibrations\\Alpha Camera"), cameraKey);
        check.Equal("camera-to-camera values stored",
                    std::string("Source=Regular, Reference camera=Beta Camera, Magnification=1.25, Rotation=0.0125, "
                                "Center.x=3.5, Center.y=-2, Calibrated=true, Algorithm version=2"),
                    cameraStored);
        check.Equal("camera-to-camera read back", Printed(cameraToCamera), readBack);
        check.Near("position factor on the server", 1.25, serverFactor, 1e-12);

        FocusStigmatorCalibrationResult focus;
        // The second number is stored as yx (2e-5 in the expected text below), not as xy. The
        // off-diagonal numbers differ in sign, so a transposed matrix would be noticed.
        focus.CalibratedBeamTilt = {1.5e-3, 2e-5, -2e-5, 1.5e-3};
        focus.RefAstigmatismToCoils = {0.25, 0.01, -0.01, 0.25};
        focus.RefShiftToDefocus = 1.2e-5;
        focus.IsCalibrated = true;
        focus.Source = Certified;
        focus.AlgorithmVersion = 1;
        // Set through one temporary object and read through another, so the result cannot come
        // from a member of the first.
        Base::FocusStigmatorCalibration(settings).SetFocusStigmatorCalibration(focus);
        const std::string focusBack = Printed(Base::FocusStigmatorCalibration(settings).GetFocusStigmatorCalibration());
        const std::string focusKey = *Store::GetFocusStigmatorCalibrationKeyPath(settings);
        QyrHost::Line("focus/stigmator key: HKEY_LOCAL_MACHINE\\" + focusKey);
        // Only some of the matrix elements are listed here; the printed comparison further down is
        // made on the whole result.
        const std::string focusStored = StoredValues(focusKey, {"CalibratedBeamTilt.xx", "CalibratedBeamTilt.yx", "RefAstigmatismToCoils.xx",
                                                                "RefShiftToDefocus", "Source", "Calibrated", "Algorithm version"});
        QyrHost::Line("  stored: " + focusStored);
        QyrHost::Line("  read back:" + focusBack);
        // Stored under the settings it was made for (kV, column mode, objective mode, probe mode).
        check.That("focus/stigmator key follows the settings", focusKey.ends_with("\\300\\ZIV\\HM\\Nanoprobe\\Focus-Stigmator"),
                   focusKey);
        check.Equal("focus/stigmator values stored",
                    std::string("CalibratedBeamTilt.xx=0.0015, CalibratedBeamTilt.yx=2e-5, RefAstigmatismToCoils.xx=0.25, "
                                "RefShiftToDefocus=1.2e-5, Source=Certified, Calibrated=true, Algorithm version=1"),
                    focusStored);
        check.Equal("focus/stigmator read back", Printed(focus), focusBack);
    } catch (const std::exception& e) {
        // An exception skips the remaining checks of the try block but not the cleanup below.
        QyrHost::Line(std::string("failed: ") + e.what());
        result = 1;
    }
    if (check.Result() != 0)
        result = 1;
    // Events are drained while the server is still installed; uninstalling comes after that.
    Server::DrainEvents();
    Server::Uninstall();
    Server::Reset();
    Logging::ResetConfiguration();
    return result;
}

// The constructor runs during static initialisation and hands over Run under its name, so no other
// code has to call Run directly.
const QyrHost::RegisterSection calibrationsSectionRegistration(88, "calibrations", Run);

} // namespace HostCalibrations
