#pragma once
// The host's live acquisitions as the data model sees them. The host implements these interfaces
// (the simulated ones of platform_host_simulation serve tests and the example host); the STEM and
// camera input operations take pipeline sources, detector objects, acquisition settings and the
// frame limit from them. Slots are in the order below; feature code appends its operations after
// these.

#include "Acquisition/DriftMeasureResult.h"
#include "Types/CameraTypes.h"
#include "Types/DetectorType.h"
#include "Types/ProjectorMode.h"
#include "presenters/CameraPreset.h"

#include <fastsignals/function.h>
#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <string>

namespace Qyr::Oskel::Pipeline {
class ISource;
}

namespace Qyr::Oskel::KELVO {
class IDetector;
}

namespace Qyr::Oskel::Logic {
class ICameraDetector;
}

namespace Qyr::Oskel::DataProcessing {

class IAcquisition
{
public:
    virtual ~IAcquisition() = default;

    // The pipeline source of a detector's images; empty when the acquisition has none for it.
    virtual std::shared_ptr<Pipeline::ISource> GetSource(const Types::DetectorType& detector) = 0;
    // Every detector's source.
    virtual std::map<Types::DetectorType, std::shared_ptr<Pipeline::ISource>> GetSources() = 0;
    // The instrument's detector object of a detector type; null when there is none.
    virtual KELVO::IDetector* GetDetector(const Types::DetectorType& detector) = 0;
    // Called (on the data model's worker) once a frame-limited acquisition has delivered its last
    // frame: the acquisition ends.
    virtual void OnFrameLimitReached() = 0;
    // Hands one decided drift measurement of the drift detector's scan to the acquisition, which
    // moves the scan to follow the specimen (a frame the measure could not decide is not handed
    // on). Called on the thread of the drift node.
    virtual void CompensateDrift(const DriftMeasureResult& drift) = 0;
    // Whether the acquisition has started delivering frames.
    virtual bool HasStarted() const = 0;
    // The slot runs, on the acquisition's own thread, each time the acquisition starts. The
    // caller keeps the connection (scoped) for as long as the slot may run.
    virtual fastsignals::connection ConnectStarted(fastsignals::function<void()> slot) = 0;

protected:
    IAcquisition() = default;
    IAcquisition(const IAcquisition&) = default;
    IAcquisition& operator=(const IAcquisition&) = default;
};

namespace AcquisitionNodes {

class ICameraAcquisition
{
public:
    virtual ~ICameraAcquisition() = default;

    // The current camera detector (null when there is none).
    virtual Logic::ICameraDetector* GetCameraDetector() = 0;
    // The acquisition's settings: camera mode, series mode and size among them.
    virtual Types::CameraPreset GetSettings() = 0;
    // The pipeline source of the camera's frames; empty while there is none.
    virtual std::shared_ptr<Pipeline::ISource> GetSource() = 0;
    // Frames to deliver before the acquisition ends; 0: no limit.
    virtual int GetFrameLimit() = 0;
    // Appended after the four above, in this order. The name the acquisition's displays take
    // (UTF-8); the projector mode the acquisition runs in; and the request to end the
    // pre-recording phase of a pre-recorded series, after which its frames are kept.
    virtual std::string GetDisplayName() = 0;
    virtual Types::ProjectorMode GetProjectorMode() = 0;
    virtual void FinishPreRecording() = 0;

protected:
    ICameraAcquisition() = default;
    ICameraAcquisition(const ICameraAcquisition&) = default;
    ICameraAcquisition& operator=(const ICameraAcquisition&) = default;
};

} // namespace AcquisitionNodes

} // namespace Qyr::Oskel::DataProcessing
