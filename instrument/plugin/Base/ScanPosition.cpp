// A scan position.
#include "Base/ScanPosition.h"

#include "Core/CallPattern.h"
#include "Core/FacadeLog.h"

namespace Qyr::Tem::Kelvo::Base {

namespace ScanPositionDetail {
using ScanPositionServer = Rask4::Com::RaskAcquisitionScanLib::IScanPosition;
}
using ScanPositionDetail::ScanPositionServer;

// The constructor spells out the trace, the hand-over to the multithreaded apartment and the
// exception handling itself. The getters and setters call through m_server without a null check,
// so construction must either fill it or fail.
ScanPosition::ScanPosition()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ScanPosition::ScanPosition";
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            ATL::CComPtr<ScanPositionServer> created;
            Qyr::ThrowIfFailed(::CoCreateInstance(Rask4::Com::RaskAcquisitionScanLib::CLSID_ScanPosition, nullptr,
                                                  CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                                  __uuidof(ScanPositionServer), reinterpret_cast<void**>(&created)));
            // The local pointer releases its reference when the lambda ends, so m_server has to
            // hold one of its own by then.
            m_server = MtaComPtr<ScanPositionServer>(created.p);
        });
    } catch (...) {
        HandleException(name, true);
    }
}

std::uint32_t ScanPosition::GetPatternRepeatCycle()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanPosition::GetPatternRepeatCycle", [this] {
        // ULONG is 32 bits wide on Windows, so the cast to uint32_t loses nothing, even for
        // 4294967295.
        ULONG count = 0;
        CallComMethod(m_server.Get(), &ScanPositionServer::GetPatternRepeatCycle, &count);
        return static_cast<std::uint32_t>(count);
    });
}

void ScanPosition::SetPatternRepeatCycle(std::uint32_t count)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanPosition::SetPatternRepeatCycle", [this, count] {
        // Logged ahead of the call, so that a value the server refuses is still on record.
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::ScanPosition::SetPatternRepeatCycle"), "count", count);
        CallComMethod(m_server.Get(), &ScanPositionServer::SetPatternRepeatCycle, static_cast<ULONG>(count));
    });
}

std::int32_t ScanPosition::GetSubPatternIndex()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanPosition::GetSubPatternIndex", [this] {
        // The index is signed at both ends, unlike the two repeat cycles: -1 stays -1 here, while
        // a cycle of -1 can only travel as 4294967295.
        LONG index = 0;
        CallComMethod(m_server.Get(), &ScanPositionServer::GetSubPatternIndex, &index);
        return static_cast<std::int32_t>(index);
    });
}

// On the caller's thread: the scan task calls it from an apartment thread.
void ScanPosition::SetSubPatternIndex(std::int32_t index)
{
    RunTraced(L"Qyr::Tem::Kelvo::Base::ScanPosition::SetSubPatternIndex", [this, index] {
        LogTypedParam("Qyr::Tem::Kelvo::Base::ScanPosition::SetSubPatternIndex", "index", index);
        CallComMethod(m_server.Get(), &ScanPositionServer::SetSubPatternIndex, static_cast<LONG>(index));
    });
}

std::uint32_t ScanPosition::GetSubPatternRepeatCycle()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanPosition::GetSubPatternRepeatCycle", [this] {
        ULONG count = 0;
        CallComMethod(m_server.Get(), &ScanPositionServer::GetSubPatternRepeatCycle, &count);
        return static_cast<std::uint32_t>(count);
    });
}

void ScanPosition::SetSubPatternRepeatCycle(std::uint32_t count)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::ScanPosition::SetSubPatternRepeatCycle", [this, count] {
        LogTypedParam(BodyName("Qyr::Tem::Kelvo::Base::ScanPosition::SetSubPatternRepeatCycle"), "count", count);
        // As with the pattern's cycle, the count goes to the server without a range check here; a
        // refusal shows up as a failed call.
        CallComMethod(m_server.Get(), &ScanPositionServer::SetSubPatternRepeatCycle, static_cast<ULONG>(count));
    });
}

MtaComPtr<ScanPositionServer> ScanPosition::GetScanPosition()
{
    // The lambda returns a copy of m_server. The server object therefore outlives this
    // ScanPosition for as long as the caller keeps the result, and a setter called later still
    // changes that same object.
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ScanPosition::GetScanPosition", [this] { return m_server; });
}

} // namespace Qyr::Tem::Kelvo::Base
