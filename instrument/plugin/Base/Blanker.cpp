// The gun blankers and the blanker shutter.
#include "Base/Blanker.h"
#include "Base/Instrument.h"
#include "Base/ServerValues.h"

#include <RaskOpticsLib/RaskColumnDevices.h>

namespace Qyr::Tem::Kelvo::Base {

namespace BlankerDetail {
namespace Lib = Qyr::Tem::Rask4::Com::RaskOpticsLib;
} // namespace BlankerDetail

// Takes only the latency manager from the instrument. The server object is stored without being
// asked for IBlanker: each method asks for it itself, so an object that lacks the interface shows
// up at the first call and not at construction.
Blanker::Blanker(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Blanker::Blanker";
    try {
        ScopedLog log(name);
        m_latencyManager = Instrument::GetInstance()->GetLatencyManager();
    } catch (...) {
        HandleException(name, true);
    }
}

void Blanker::BlankBeam()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Blanker::BlankBeam", [this] {
        auto blanker = RequireAs<BlankerDetail::Lib::IBlanker>(m_server.Get());
        // The interface is asked for first, so a server object without IBlanker ends the call
        // before an operation is recorded. The recording comes before the COM call, so an attempt
        // is recorded even when Blank then fails.
        RecordOperation(m_latencyManager, "Blanker", "BlankBeam");
        CallComMethod(blanker.p, &BlankerDetail::Lib::IBlanker::Blank);
    });
}

void Blanker::UnblankBeam()
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Blanker::UnblankBeam", [this] {
        auto blanker = RequireAs<BlankerDetail::Lib::IBlanker>(m_server.Get());
        // The recorded operation name has a capital B in the middle, unlike the method's own name.
        // It is a plain string, so renaming the method does not change it.
        RecordOperation(m_latencyManager, "Blanker", "UnBlankBeam");
        CallComMethod(blanker.p, &BlankerDetail::Lib::IBlanker::Unblank);
    });
}

bool Blanker::IsBeamBlanked()
{
    // Any non-zero answer is a blanked beam, as the column's IsBlanked reads it: reading 1 as
    // "not blanked" would let a dark frame or a dose-sensitive step go ahead with the beam on.
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Blanker::IsBeamBlanked",
                     [this] { return ReadBoolProperty<BlankerDetail::Lib::IBlanker>(m_server.Get(), &BlankerDetail::Lib::IBlanker::GetIsBlanked); });
}

// Only keeps the server object. The two gun blankers are made on first demand by the Ensure
// methods, so a server without them can still be used for shutter control.
BlankerShutter::BlankerShutter(IUnknown* server) : m_server(server) {}

BlankerShutter::~BlankerShutter() = default;

void BlankerShutter::SetSoftwareShutterControlOnly(bool softwareOnly)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::BlankerShutter::SetSoftwareShutterControlOnly", [this, softwareOnly] {
        auto control = RequireAs<BlankerDetail::Lib::IShutterControl>(m_server.Get());
        // VARIANT_TRUE is -1, not 1, so the bool is mapped explicitly and not just converted. The
        // conditional expression has type int, hence the cast back to the short VARIANT_BOOL.
        CallComMethod(control.p, &BlankerDetail::Lib::IShutterControl::SetSoftwareShutterControlOnly,
                      static_cast<VARIANT_BOOL>(softwareOnly ? VARIANT_TRUE : VARIANT_FALSE));
    });
}

bool BlankerShutter::GetSoftwareShutterControlOnly()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BlankerShutter::GetSoftwareShutterControlOnly", [this] {
        auto control = RequireAs<BlankerDetail::Lib::IShutterControl>(m_server.Get());
        VARIANT_BOOL value = VARIANT_FALSE;
        CallComMethod(control.p, &BlankerDetail::Lib::IShutterControl::GetSoftwareShutterControlOnly, &value);
        return value == VARIANT_TRUE;
    });
}

// Returns whether the cache holds a blanker after the attempt. QueryAs gives null for a missing
// interface where RequireAs is used to insist on one, so a gun without IGunBlanker leads to a
// false answer here.
bool BlankerShutter::EnsureGunDeflectorBlanker()
{
    return m_deflectorBlanker.TryFill([this]() -> std::shared_ptr<Blanker> {
        auto gun = QueryAs<BlankerDetail::Lib::IGunBlanker>(m_server.Get());
        if (!gun)
            return nullptr;
        // The interface can be present and still hand out no object. That case also returns null,
        // which leaves the cache empty.
        MtaComPtr<IUnknown> blanker = GetObject(gun.p, &BlankerDetail::Lib::IGunBlanker::GetDeflectorBlanker);
        return blanker.Get() ? std::make_shared<Blanker>(blanker.Get()) : nullptr;
    });
}

bool BlankerShutter::EnsureGunHardwareBlanker()
{
    return m_hardwareBlanker.TryFill([this]() -> std::shared_ptr<Blanker> {
        auto gun = QueryAs<BlankerDetail::Lib::IGunBlanker>(m_server.Get());
        // Read whether or not the interface is there; two condenser lenses have no hardware blanker.
        const CondenserLensSystem condensers = Instrument::GetInstance()->GetConfiguration().GetCondenserLensSystem();
        // With two condenser lenses the server is not asked for the object at all, even if it
        // offers IGunBlanker. The deflector blanker has no such condition.
        if (!gun || condensers == CondenserLensSystem::TwoCondenserLenses)
            return nullptr;
        MtaComPtr<IUnknown> blanker = GetObject(gun.p, &BlankerDetail::Lib::IGunBlanker::GetHardwareBlanker);
        return blanker.Get() ? std::make_shared<Blanker>(blanker.Get()) : nullptr;
    });
}

// Not a pure query: a positive answer has already made and cached the blanker that
// GetGunDeflectorBlanker returns.
bool BlankerShutter::IsGunDeflectorBlankerSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BlankerShutter::IsGunDeflectorBlankerSupported", [this] { return EnsureGunDeflectorBlanker(); });
}

bool BlankerShutter::IsGunHardwareBlankerSupported()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BlankerShutter::IsGunHardwareBlankerSupported", [this] { return EnsureGunHardwareBlanker(); });
}

// Runs the same check as the support query, so callers need not ask that first; an absent blanker
// gives KelvoNotSupportedException. The reference points into this shutter's cache, so it must not
// be used after the shutter is gone.
IBlanker& BlankerShutter::GetGunDeflectorBlanker()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BlankerShutter::GetGunDeflectorBlanker", [this]() -> IBlanker& {
        if (!EnsureGunDeflectorBlanker())
            throw KelvoNotSupportedException("Not Supported");
        return m_deflectorBlanker.Value();
    });
}

IBlanker& BlankerShutter::GetGunHardwareBlanker()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::BlankerShutter::GetGunHardwareBlanker", [this]() -> IBlanker& {
        // Same contract as the deflector getter, but a system with two condenser lenses ends here
        // with the exception whatever the server offers.
        if (!EnsureGunHardwareBlanker())
            throw KelvoNotSupportedException("Not Supported");
        return m_hardwareBlanker.Value();
    });
}

} // namespace Qyr::Tem::Kelvo::Base
