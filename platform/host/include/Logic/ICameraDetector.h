#pragma once
// The host's camera detector as the camera settings and camera preset models see it, and the
// per-mode settings object through which it revises a preset. The host implements both (the
// simulated camera detector of platform_host_simulation serves tests and the example host).
//
// Slot order of ICameraDetector after the destructor (fixed: the data model's readers rely on it):
//   1 GetName, 2 GetPresenter, 3 CreateModeSettings, 4 StoreDosePresets, 5 ApplyShutter,
//   6 GetAvailableShutters, 7 GetSupportedCorrectionModes, 8 GetDetectorValues,
//   9 IsOffloadAvailable, 10 GetDetectorType, 11 GetOffloadInfo.

#include "Types/CameraTypes.h"
#include "Types/DetectorType.h"
#include "presenters/CameraPreset.h"
#include "presenters/CameraSettings.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Qyr::Oskel::Presenter {
class CameraDetector;
}

namespace Qyr::Oskel::Logic {

// What a camera accepts in one camera mode.
class ICameraModeSettings
{
public:
    virtual ~ICameraModeSettings() = default;

    // Works out the nearest preset the camera accepts in this mode; GetPreset returns it. May
    // throw KELVO::KelvoException, after which GetPreset returns the last preset worked out.
    virtual void Revise(const Types::CameraPreset& preset) = 0;
    virtual Types::CameraPreset GetPreset() = 0;
    // What the mode offers (binnings, corrections, shutters, read-out areas, ranges).
    virtual Types::CameraAcquisitionSettings GetAcquisitionSettings() = 0;

protected:
    ICameraModeSettings() = default;
    ICameraModeSettings(const ICameraModeSettings&) = default;
    ICameraModeSettings& operator=(const ICameraModeSettings&) = default;
};

class ICameraDetector
{
public:
    virtual ~ICameraDetector() = default;

    // 1: the detector's display name.
    virtual const std::string& GetName() const = 0;
    // 2: the detector's own presenter; empty when the host gives it none.
    virtual std::shared_ptr<Presenter::CameraDetector> GetPresenter() = 0;
    // 3: a new settings object of one camera mode (owned by the caller).
    virtual std::unique_ptr<ICameraModeSettings> CreateModeSettings(Types::CameraMode mode) = 0;
    // 4: keeps the dose settings of a preset (dose, dose rate, leading flag) for the acquisition.
    virtual void StoreDosePresets(const Types::CameraPreset& preset) = 0;
    // 5: applies a shutter to the camera.
    virtual void ApplyShutter(Types::CameraShutter shutter) = 0;
    // 6, 7: what the camera offers whatever the mode.
    virtual std::vector<Types::CameraShutter> GetAvailableShutters() = 0;
    virtual std::vector<Types::CameraCorrection> GetSupportedCorrectionModes() = 0;
    // 8: the values the detector reports about itself, for the settings panel.
    virtual std::set<Types::CameraDetectorValue> GetDetectorValues() = 0;
    // 9: whether acquired frames can be offloaded (event data, dose fractions).
    virtual bool IsOffloadAvailable() = 0;
    // 10: the detector's type.
    virtual Types::DetectorType GetDetectorType() const = 0;
    // 11: the offload status; empty when the detector has none to report.
    virtual std::optional<Types::OffloadInfo> GetOffloadInfo() = 0;

protected:
    ICameraDetector() = default;
    ICameraDetector(const ICameraDetector&) = default;
    ICameraDetector& operator=(const ICameraDetector&) = default;
};

} // namespace Qyr::Oskel::Logic
