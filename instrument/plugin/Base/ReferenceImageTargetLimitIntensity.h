#pragma once
// One reference-image item's target intensity limits ("Not Supported" without the limits
// interface).

#include "Kelvo/Cameras.h"

#include <Keelson/MtaComPtr.h>

namespace Qyr::Tem::Kelvo::Base {

class ReferenceImageTargetLimitIntensity : public IReferenceImageTargetLimitIntensity {
public:
    // Holds the server item unchanged (no query) on the worker apartment; no log.
    explicit ReferenceImageTargetLimitIntensity(IUnknown* item) : m_server(item) {}
    IUnknown* ServerItem() const { return m_server.Get(); }

    std::int32_t Min() override;
    std::int32_t Max() override;

private:
    MtaComPtr<IUnknown> m_server;
};

} // namespace Qyr::Tem::Kelvo::Base
