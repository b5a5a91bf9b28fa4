#pragma once
// One reference-image item's acquisition: start, wait (no time-out of its own), store and the
// output, each one call of the item's acquisition-control interface ("Not Supported" without it).

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ReferenceImageAcquisitionControl : public IReferenceImageAcquisitionControl {
public:
    // Holds the server item unchanged (no query) on the worker apartment; no log.
    explicit ReferenceImageAcquisitionControl(IUnknown* item) : m_server(item) {}
    IUnknown* ServerItem() const { return m_server.Get(); }

    void Start() override;
    void Wait() override;
    // Sends 1 for true, 0 for false.
    void StoreReferenceImage(bool store) override;
    // Empty when the server has no output or one that is not a pipeline source.
    ATL::CComPtr<Flumen::IPipelineSource> Output() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
