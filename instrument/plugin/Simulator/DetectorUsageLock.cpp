// The screen camera's cross-process claim.
#include "Simulator/DetectorUsageLock.h"

#include "Core/CallPattern.h"

#include <ComErrors/HResultException.h>
#include <QyrClock/Clock.h>
#include <RaskLegacyLib/RaskDetectorUsage.h>

#include <oleauto.h>
#include <unistd.h>

#include <chrono>

namespace Qyr::Tem::Kelvo::Simulator {

namespace DetectorUsageLockDetail {
namespace LegacyLib = Rask4::Com::RaskLegacyLib;
// Five attempts with a pause between them make at most four pauses, so a claim that stays refused
// costs about 800 ms of waiting.
constexpr int ClaimAttempts = 5;
constexpr auto ClaimPause = std::chrono::milliseconds(200);
} // namespace DetectorUsageLockDetail

namespace Dul = DetectorUsageLockDetail;

// Failure is reported as a null pointer. A non-null result does not yet mean that a claim is held,
// since Claim also returns normally when no usage-lock object is published; HoldsClaim tells the
// two apart.
std::unique_ptr<DetectorUsageLock> DetectorUsageLock::Make()
{
    try {
        // Uses `new` directly because the constructor is private, and std::make_unique could not
        // reach it.
        std::unique_ptr<DetectorUsageLock> lock(new DetectorUsageLock());
        // Must be set before Claim, which sends it to the server; the destructor uses the same
        // number to release the claim.
        lock->m_processId = static_cast<long>(::getpid());
        lock->Claim();
        return lock;
    } catch (...) {
        // By now the partly built lock has been destroyed by unwinding, together with the client
        // object it may already have created.
        return nullptr;
    }
}

void DetectorUsageLock::Claim()
{
    MultiThreadedApartment::GetInstance()->Invoke([this] {
        ATL::CComPtr<IUnknown> published;
        // No published object is not an error: the lock is left without a claim and the caller may
        // go on.
        if (FAILED(::GetActiveObject(Dul::LegacyLib::CLSID_DetectorUsageLock, nullptr, &published)) || !published)
            return;
        // A published object without this interface is treated just like none at all.
        auto usage = Base::QueryAs<Dul::LegacyLib::IDetectorUsageLock>(published.p);
        if (!usage)
            return;
        MtaComPtr<Dul::LegacyLib::IDetectorUsageClient> client;
        client.CoCreateInstance(Dul::LegacyLib::CLSID_DetectorUsageClient, nullptr, 23);
        // Kept as plain IUnknown, so the header needs none of the legacy library's types. It is
        // stored before the claim is tried and stays referenced as long as the lock lives.
        m_client = MtaComPtr<IUnknown>(static_cast<IUnknown*>(client.Get()));
        // A failing start value, so that success can come only from a Claim call.
        HRESULT hr = E_FAIL;
        for (int attempt = 0; attempt < Dul::ClaimAttempts; ++attempt) {
            hr = usage->Claim(static_cast<LONG>(m_processId), client.Get());
            if (SUCCEEDED(hr))
                break;
            // Access denied is the one answer worth repeating, as the present holder may let go;
            // any other failure ends the loop at once.
            if (hr != E_ACCESSDENIED)
                break;
            // No pause after the last attempt, since nothing would follow it.
            if (attempt + 1 < Dul::ClaimAttempts)
                Clock::SleepFor(Dul::ClaimPause);
        }
        // Raises when the attempts are used up or another error came back. m_lock is still empty
        // then, and Make turns the exception into a null result.
        Qyr::ThrowIfFailed(hr, L"DetectorUsageLock::Claim");
        // Set last, after a successful claim, because HoldsClaim takes a non-empty m_lock as proof
        // that the claim is held.
        m_lock = MtaComPtr<IUnknown>(static_cast<IUnknown*>(usage.p));
    });
}

DetectorUsageLock::~DetectorUsageLock()
{
    // An exception leaving a destructor would end the process, so failures while releasing are
    // swallowed.
    try {
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            // The client is let go before the claim is released. This and the other COM releases
            // run inside the apartment, as the claim itself did.
            m_client = static_cast<IUnknown*>(nullptr);
            if (auto usage = Base::QueryAs<Dul::LegacyLib::IDetectorUsageLock>(m_lock.Get()))
                usage->ReleaseClaim(static_cast<LONG>(m_processId));
            m_lock = static_cast<IUnknown*>(nullptr);
        });
    } catch (...) {
    }
}

} // namespace Qyr::Tem::Kelvo::Simulator
