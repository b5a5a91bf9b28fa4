#pragma once
// Inside the simulated server: one camera's state, shared by the camera objects and the objects
// they create (settings, exposure and view settings, tasks), and the acquisition's hand-outs.

#include "InstrumentServer/Cameras.h"
#include "InstrumentServer/InstrumentServer.h"

#include <QyrClock/Clock.h>

#include <objbase.h>
#include <oaidl.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "RaskAcquisitionLib/RaskAcquisitionLib.h"

namespace Qyr::InstrumentServer::CameraDetail {

struct LegacyCameraState;

// One camera's state. Movements are timed on the clock: a begun movement ends `movingTime` after
// it began, and the camera has settled `settlingTime` after that.
struct CameraState {
    CameraSetup setup;
    std::mutex mutex;
    std::int32_t insertionState = Qyr::Tem::Rask4::Com::RaskAcquisitionLib::InsertionState_Retracted;
    std::int32_t target = Qyr::Tem::Rask4::Com::RaskAcquisitionLib::InsertionState_Retracted;
    Clock::SteadyTime movementEnd{};
    bool enabled = true;
    std::int32_t shutter = 0;
    Clock::SteadyTime made = Clock::SteadyNow();   // the temperature control cools from here
    std::shared_ptr<LegacyCameraState> legacy;     // the legacy screen camera's settings and acquisition

    explicit CameraState(CameraSetup s) : setup(std::move(s)) {}

    // Finishes a movement whose time has come; the caller holds the mutex.
    void Update()
    {
        if (insertionState == Qyr::Tem::Rask4::Com::RaskAcquisitionLib::InsertionState_Moving && Clock::SteadyNow() >= movementEnd)
            insertionState = target;
    }
};

// The named camera's state (the camera list first, then the second list), or null.
std::shared_ptr<CameraState> Find(const std::wstring& name);

// A camera object of the state (CameraObjects.cpp): the detector of a settings object.
HRESULT HandOutCameraObject(const std::shared_ptr<CameraState>& camera, IUnknown** out);

// The camera's creating members (CameraAcquisitionObjects.cpp): a settings object (new context),
// an exposure-settings object of kind 0 (exposure time), 1 (frame time) or 2 (both), view
// settings and a task.
HRESULT HandOutCameraSettings(const std::shared_ptr<CameraState>& camera, IUnknown** out);
HRESULT HandOutExposureSettings(const std::shared_ptr<CameraState>& camera, int kind, IUnknown** out);
HRESULT HandOutViewSettings(const std::shared_ptr<CameraState>& camera, IUnknown** out);
HRESULT HandOutCameraTask(const std::shared_ptr<CameraState>& camera, IUnknown** out);
// The camera's temperature control (DetectorObjects.cpp).
HRESULT HandOutTemperatureControl(const std::shared_ptr<CameraState>& camera, IUnknown** out);
// A recording context, and a recording task over a camera task this server made (E_INVALIDARG,
// with error information, for any other object) (CameraAcquisitionObjects.cpp).
HRESULT HandOutRecordingContext(IUnknown** out);
HRESULT HandOutRecordingTask(IUnknown* cameraTask, IUnknown** out);
// A reference-image item of the camera (null: an item without a camera, which cannot acquire):
// kind 0 its dark, 1 its gain reference (ReferenceImageObjects.cpp).
HRESULT HandOutReferenceItem(const std::shared_ptr<CameraState>& camera, std::int32_t kind, IUnknown** out);
// The binning width of a settings object this server made (false for any other object).
bool SettingsBinning(IUnknown* settings, std::int32_t& binning);
// A SAFEARRAY of 32-bit integers in the form the tests chose (CameraObjects.cpp).
HRESULT ArrayOut(SAFEARRAY** out, const std::vector<std::int32_t>& values);

// The screen camera (LegacyScreenCamera.cpp): the camera object of its settings' gain interface,
// whose range interface gives the gain range; the legacy acquisition interface's members of a
// camera item (information, legacy camera, correction information, state, the two acquisitions,
// stop) and its "PositionFactor" dispatch property.
HRESULT HandOutScreenCameraGainCamera(IUnknown** out);
HRESULT HandOutLegacyInformation(const std::shared_ptr<CameraState>& camera, IUnknown** out);
HRESULT HandOutLegacyCamera(const std::shared_ptr<CameraState>& camera, IUnknown** out);
HRESULT HandOutLegacyCorrectionInformation(const std::shared_ptr<CameraState>& camera, IUnknown** out);
std::int32_t LegacyAcquisitionState(const std::shared_ptr<CameraState>& camera);
HRESULT LegacyAcquireImage(const std::shared_ptr<CameraState>& camera, IUnknown* legacyCamera, LONG frames, IUnknown** image);
HRESULT LegacyStartContinuous(const std::shared_ptr<CameraState>& camera, IUnknown* legacyCamera, LONG frames, IUnknown** image);
HRESULT LegacyStop(const std::shared_ptr<CameraState>& camera);
bool LegacyPositionFactorAnswered(const CameraSetup& setup);
HRESULT LegacyPositionFactorNames(LPOLESTR* names, UINT count, DISPID* ids);
HRESULT LegacyPositionFactorInvoke(const CameraSetup& setup, DISPID id, WORD flags, VARIANT* result);

} // namespace Qyr::InstrumentServer::CameraDetail

namespace Qyr::InstrumentServer::Detail {
// The dose-fraction classes registered while installed, and the acquisition's reset.
void RegisterCameraAcquisitionClasses();
void UnregisterCameraAcquisitionClasses();
void ResetCameraAcquisitionLocked();
} // namespace Qyr::InstrumentServer::Detail
