#pragma once
// The simulated microscope's viewing-screen camera in its two forms, and the cross-process claim
// of it: test controls (each until Reset) and what tests read back. See the README's "Screen
// camera" section.

#include <winerror.h>

#include <cstdint>
#include <string>

namespace Qyr::InstrumentServer {

// The acquisition-camera form (default): "vistrel" last in the camera list, answering the camera
// interfaces (and the newer camera interface {0E0C4FE5} unless dropped). The legacy form: "Vistrel"
// alone in the second list, answering the detector and the legacy acquisition interface {9C1EA71F}
// but not the camera interface {370344C0}; its frames are the camera's view of the screen, not
// dewarped.
enum class ScreenCameraForm { AcquisitionCamera, Legacy };

// How the legacy camera item answers the late-bound "PositionFactor" property: the camera's
// position factor as a VT_R8, the same as a text (VT_BSTR), or not at all (DISP_E_UNKNOWNNAME).
enum class PositionFactorProperty { Number, Text, Absent };

struct ScreenCameraOptions {
    ScreenCameraForm form = ScreenCameraForm::AcquisitionCamera;
    bool newerCameraInterface = true;     // {0E0C4FE5} in the acquisition-camera form
    PositionFactorProperty positionFactorProperty = PositionFactorProperty::Number;
    bool legacyGain = true;               // the legacy camera hands out a gain sub-object
    double gainMinimum = 1.0;             // the gain range both forms report
    double gainMaximum = 10.0;
    double positionFactor = 1.0;          // of the screen camera, both forms
    std::int32_t sensorSize = 1024;       // the sensor's edge (pixels, square)
};

// Rebuilds the camera lists from the default set with the screen camera in the chosen form
// (cameras handed out before keep their old state objects).
void SetScreenCamera(const ScreenCameraOptions& options);
ScreenCameraOptions GetScreenCamera();

// The next `count` legacy AcquireImage calls fail with 0x8004FFF7 and error information ("The
// camera could not acquire an image.").
void FailLegacyScreenCameraAcquisitions(std::int32_t count);
// The legacy continuous acquisition's refreshes since it started (0 when none runs) and whether one
// runs; the legacy settings as the camera keeps them.
std::int32_t LegacyScreenCameraRefreshes();
bool LegacyScreenCameraAcquiring();
struct LegacyScreenCameraValues {
    std::int32_t left = 0, top = 0, right = 1024, bottom = 1024;
    std::int32_t binningX = 1, binningY = 1;
    double exposureTime = 0.1;            // seconds; the continuous refresh period (0: back to back)
    std::int32_t correction = 0;          // enCorrectionMode 0 to 2
    double gain = 1.0;
};
LegacyScreenCameraValues LegacyScreenCameraSettings();

// ---- the usage claim --------------------------------------------------------------------------
// While installed the server publishes its usage-lock object in the running object table. A claim
// is held through an exclusive file lock in the per-user runtime folder, one file per installation
// folder ("screen-camera-usage-<hash of the folder>.lock"): a claim while another process of the
// same installation holds the lock is refused with
// E_ACCESSDENIED, the lock of a process that ended lapses, and the claims of one process are
// counted (each release ends one; the last one unlocks the file).
void PublishDetectorUsageLock(bool published);
// Every claim is refused with `hr` (S_OK: claims are decided by the lock again).
void RefuseDetectorUsageClaims(HRESULT hr);
// The claims this process holds, and the claim and release calls since Reset.
std::int32_t DetectorUsageClaimsHeld();
std::int32_t DetectorUsageClaimCalls();
// The lock file's path.
std::string DetectorUsageLockPath();

// A claim of another process: a child process that holds the lock file from construction until
// End or destruction (it ends then). Held() tells whether the child got the lock.
class ClaimInOtherProcess {
public:
    ClaimInOtherProcess();
    ~ClaimInOtherProcess();
    ClaimInOtherProcess(const ClaimInOtherProcess&) = delete;
    ClaimInOtherProcess& operator=(const ClaimInOtherProcess&) = delete;
    bool Held() const { return m_held; }
    void End();

private:
    int m_pid = 0;
    int m_go = -1;
    bool m_held = false;
};

} // namespace Qyr::InstrumentServer
