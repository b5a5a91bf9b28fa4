#pragma once
// The acquisition object-model service: whether reference images can be acquired, and the three
// reference-image collections, each built anew from the server at every call.

#include "Base/ReferenceImageAcquisitionCollection.h"
#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Qyr::Tem::Kelvo::Base {

class AcquisitionObjectmodelService final : public IAcquisitionObjectmodelService {
public:
    // The server service object and the server's detector root; no server call.
    AcquisitionObjectmodelService(IUnknown* service, IUnknown* detectors) : m_service(service), m_detectors(detectors) {}
    ~AcquisitionObjectmodelService() override;

    bool IsSupported() override;
    IReferenceImageTargetIntensityCollection& GetReferenceImageTargetLimitIntensityCollection() override;
    IReferenceImageAcquisitionControlCollection& GetReferenceImageAcquisitionControlCollection() override;
    IReferenceImageContextCollection& GetReferenceImageContextCollection() override;

private:
    template <typename Collection>
    Collection& Build(const wchar_t* name, std::shared_ptr<Collection>& held);

    MtaComPtr<IUnknown> m_service;
    MtaComPtr<IUnknown> m_detectors;
    // The getters run one at a time; every collection handed out stays alive until the service
    // goes (a caller may still hold the one an earlier call returned).
    std::mutex m_mutex;
    std::shared_ptr<ReferenceImageTargetIntensityCollection> m_targetIntensities;
    std::shared_ptr<ReferenceImageAcquisitionControlCollection> m_controls;
    std::shared_ptr<ReferenceImageContextCollection> m_contexts;
    std::vector<std::shared_ptr<void>> m_handedOut;
};

} // namespace Qyr::Tem::Kelvo::Base
