#pragma once
// The instrument's detector root: it builds the camera collection and the acquisition
// object-model service once, from the server's detector root and acquisition object, and keeps
// them for its own lifetime.

#include "Core/CallPattern.h"
#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/MtaComPtr.h>

#include <memory>
#include <mutex>

namespace Qyr::Tem::Kelvo::Base {

class Detectors final : public IDetectors {
public:
    // The server's detectors object, its screen source, the acquisition connection's object and the
    // instrument, in that order; no server call.
    Detectors(IUnknown* detectors, IUnknown* detectors2, IUnknown* acquisitionObjects, IInstrument* instrument);

    std::shared_ptr<ICameraDetectorCollection> GetCameraDetectors() override;
    // The screen facade comes with the screen's own issue; until then "Not Supported".
    IGlowpaneDetector& GetGlowpaneDetector() override;
    IAcquisitionObjectmodelService& GetAcquisitionObjectModelService() override;

private:
    MtaComPtr<IUnknown> m_detectors;
    MtaComPtr<IUnknown> m_detectors2;
    MtaComPtr<IUnknown> m_acquisitionObjects;
    IInstrument* m_instrument;
    std::mutex m_camerasMutex;   // one fill at a time; a kept collection is never replaced
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
    OnceCache<IAcquisitionObjectmodelService> m_service;
};

} // namespace Qyr::Tem::Kelvo::Base
