// The STEM scan engine.
#include "Base/Scan.h"

#include "Base/ScanConversions.h"
#include "Base/ScanTask.h"
#include "Base/ServerValues.h"
#include "Core/CallPattern.h"

#include <MetadataLib/ComTypes.h>
#include <RaskAcquisitionScanLib/IScan.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ScanDetail {
using ScanEngineServer = Rask4::Com::RaskAcquisitionScanLib::IScan;

// A server pattern object as a pattern: null gives the default one, an object that is no pattern
// is "Unsupported scan pattern".
ScanPattern PatternFromServer(IUnknown* object)
{
    auto pattern = QueryAs<Velloran::IPattern>(object);
    if (object && !pattern)
        throw KelvoException("Unsupported scan pattern");
    return ConvertScanPatternFromCom(pattern.p);
}
} // namespace ScanDetail
using ScanDetail::ScanEngineServer;

Scan::Scan(IUnknown* server) : m_server(server)
{
    auto scan = RequireAs<ScanEngineServer>(server);
    auto sink = CreateComEventHandler<ScanComEventHandler>();
    m_sinkReference = sink->GetUnknown();
    m_sink = sink;
    // Installed before the advise, so no pattern event is lost; the 16-bit event keeps none.
    m_sink->SetCallback<1>([this](Velloran::IPattern* pattern) { m_patternChanged(ConvertScanPatternFromCom(pattern)); });
    try {
        m_sink->Advise(server);
        ATL::CComPtr<IUnknown> sizes;
        CallComMethod(scan.p, &ScanEngineServer::GetAlignedRasterSizes, &sizes);
        m_rasterSizes = std::make_shared<AlignedRasterSizesCollection>(sizes.p);
    } catch (...) {
        // No registered sink may outlive a failed construction.
        m_sink->ClearCallbacks();
        try {
            m_sink->Unadvise(server);
        } catch (...) {
        }
        throw;
    }
}

Scan::~Scan()
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::Scan::~Scan";
    m_sink->ClearCallbacks();   // from here on no event reaches this engine
    try {
        ScopedLog log(name);
        MultiThreadedApartment::GetInstance()->Invoke([this] {
            if (QueryAs<ScanEngineServer>(m_server.Get()))
                m_sink->Unadvise(m_server.Get());
        });
    } catch (...) {
        HandleException(name, false);
    }
}

bool Scan::IsAvailable()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Scan::IsAvailable",
                     [this] { return ReadBoolProperty<ScanEngineServer>(m_server.Get(), &ScanEngineServer::GetAvailable); });
}

Imaging::range<double> Scan::GetDwellTimeRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Scan::GetDwellTimeRange", [this] {
        auto scan = RequireAs<ScanEngineServer>(m_server.Get());
        ATL::CComPtr<IUnknown> range;
        CallComMethod(scan.p, &ScanEngineServer::GetDwellTimeRange, &range);
        return ToKelvoRange(range.p);
    });
}

void Scan::SetIdleScanPattern(const ScanPattern& pattern)
{
    RunFacade(L"Qyr::Tem::Kelvo::Base::Scan::SetIdleScanPattern", [this, &pattern] {
        auto scan = RequireAs<ScanEngineServer>(m_server.Get());
        MtaComPtr<Velloran::IPattern> converted = ConvertScanPatternToCom(pattern);   // kind none: null
        CallComMethod(scan.p, &ScanEngineServer::SetIdlePattern, static_cast<IUnknown*>(converted.Get()));
    });
}

ScanPattern Scan::GetIdleScanPattern()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Scan::GetIdleScanPattern", [this] {
        auto scan = RequireAs<ScanEngineServer>(m_server.Get());
        ATL::CComPtr<IUnknown> pattern;
        CallComMethod(scan.p, &ScanEngineServer::GetIdlePattern, &pattern);
        return ScanDetail::PatternFromServer(pattern.p);
    });
}

std::shared_ptr<Imaging::transform> Scan::GetScanRange()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Scan::GetScanRange", [this] {
        auto scan = RequireAs<ScanEngineServer>(m_server.Get());
        ATL::CComPtr<IUnknown> matrix;
        CallComMethod(scan.p, &ScanEngineServer::GetScanRange, &matrix);
        if (!matrix)
            throw std::runtime_error("COM pointer is null");
        const Types::Matrix2x3 m = ReadServerMatrix2x3(matrix.p);
        return std::make_shared<Imaging::transform>(Imaging::transform{m.a11, m.a12, m.a13, m.a21, m.a22, m.a23});
    });
}

std::shared_ptr<IScanTask> Scan::CreateTask()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::Scan::CreateTask", [this]() -> std::shared_ptr<IScanTask> {
        auto scan = RequireAs<ScanEngineServer>(m_server.Get());
        ATL::CComPtr<IUnknown> task;
        CallComMethod(scan.p, &ScanEngineServer::CreateTask, &task);
        return std::make_shared<ScanTask>(task.p);
    });
}

Subscription Scan::SubscribeScanPatternChanged(std::function<void(const ScanPattern&)> callback)
{
    return Subscription(m_patternChanged.connect(std::move(callback)));
}

} // namespace Qyr::Tem::Kelvo::Base
