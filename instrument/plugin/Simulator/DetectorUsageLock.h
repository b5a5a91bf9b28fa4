#pragma once
// The screen camera's cross-process claim for this process. Make() never raises: it yields a lock
// (holding the claim, or none when the server publishes no usage-lock object) or nothing when
// the claim was refused. Destroying the lock releases the claim.

#include <Keelson/MtaComPtr.h>

#include <memory>

namespace Qyr::Tem::Kelvo::Simulator {

class DetectorUsageLock {
public:
    static std::unique_ptr<DetectorUsageLock> Make();
    ~DetectorUsageLock();
    DetectorUsageLock(const DetectorUsageLock&) = delete;
    DetectorUsageLock& operator=(const DetectorUsageLock&) = delete;

    // Whether a claim is held (false when the server published no usage-lock object).
    bool HoldsClaim() const { return static_cast<bool>(m_lock); }

private:
    DetectorUsageLock() = default;
    void Claim();

    long m_processId = 0;
    MtaComPtr<IUnknown> m_lock;
    MtaComPtr<IUnknown> m_client;
};

} // namespace Qyr::Tem::Kelvo::Simulator

namespace Qyr::Tem::Kelvo {
using Simulator::DetectorUsageLock;
}
