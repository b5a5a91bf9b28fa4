#pragma once
// The column's lens normalization: runs lens groups and switches the automatic normalization.

#include "Kelvo/LatencyLib/ITimeManager.h"
#include "Kelvo/Normalization.h"

#include <Keelson/MtaComPtr.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

// Inside Base this class hides the enumeration of the same name: that one is Kelvo::Normalization.
class Normalization final : public INormalization {
public:
    // `latencyManager`: null takes the instrument's.
    explicit Normalization(IUnknown* server, std::shared_ptr<LatencyLib::ITimeManager> latencyManager = nullptr);
    void Execute(const std::vector<Kelvo::Normalization>& normalizations) override;
    bool IsAutoNormalizeEnabled() override;
    void EnableAutoNormalize(bool enable) override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<LatencyLib::ITimeManager> m_latencyManager;
};

} // namespace Qyr::Tem::Kelvo::Base
