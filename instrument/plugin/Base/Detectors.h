#pragma once
// The instrument's detector root: it builds each detector collection and object once, from the
// server's detectors object, its screen source and the acquisition object, and keeps them for its
// own lifetime. Concurrent first calls of one getter make one object between them.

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

    // Null (and nothing kept, so the next call asks again) when the server has no IDetectors4 or
    // hands out no list.
    IStemDetectorCollection* GetStemDetectors() override;
    std::shared_ptr<ICameraDetectorCollection> GetCameraDetectors() override;
    IEdsDetectorCollection* GetEdsDetectors() override;
    // "Not Supported" when the screen source or its screen is missing.
    IGlowpaneDetector& GetGlowpaneDetector() override;
    IAcquisitionObjectmodelService& GetAcquisitionObjectModelService() override;
    IMultiSegmentStemDetectorCollection* GetMultiSegmentStemDetectors() override;

private:
    MtaComPtr<IUnknown> m_detectors;
    MtaComPtr<IUnknown> m_detectors2;
    MtaComPtr<IUnknown> m_acquisitionObjects;
    OnceCache<IStemDetectorCollection> m_stem;
    OnceCache<IEdsDetectorCollection> m_eds;
    std::mutex m_camerasMutex;   // one fill at a time; a kept collection is never replaced
    std::shared_ptr<ICameraDetectorCollection> m_cameras;
    OnceCache<IGlowpaneDetector> m_screen;
    OnceCache<IAcquisitionObjectmodelService> m_service;
    OnceCache<IMultiSegmentStemDetectorCollection> m_segmented;
    IInstrument* m_instrument;
};

} // namespace Qyr::Tem::Kelvo::Base
