// The plain scanning detector context.
#include "Base/ScanningDetectorContext.h"

#include "Base/Detector.h"
#include "Core/CallPattern.h"

#include <RaskAcquisitionScanLib/IScanningDetectorContext.h>
#include <flumen/Flumen.h>

namespace Qyr::Tem::Kelvo::Base {

namespace ScanningDetectorContextDetail {
using ScanningContextServer = Rask4::Com::RaskAcquisitionScanLib::IScanningDetectorContext;
}
using ScanningDetectorContextDetail::ScanningContextServer;

// m_server is set in the initialiser list because the lambda below already reads it. The detector
// is fetched once, so GetDetector can dereference m_detector without a check; a failure here must
// therefore prevent the object from existing.
ScanningDetectorContext::ScanningDetectorContext(IUnknown* server) : m_server(server)
{
    const wchar_t* const name = L"Qyr::Tem::Kelvo::Base::ScanningDetectorContext::ScanningDetectorContext";
    try {
        ScopedLog log(name);
        // The return type is written out because the lambda would otherwise yield a pointer to
        // Detector, not to the IDetector interface that m_detector holds.
        m_detector = MultiThreadedApartment::GetInstance()->Invoke([this]() -> std::shared_ptr<IDetector> {
            auto context = RequireAs<ScanningContextServer>(m_server.Get());
            ATL::CComPtr<IUnknown> detector;
            CallComMethod(context.p, &ScanningContextServer::GetDetector, &detector);
            return std::make_shared<Detector>(detector.p);
        });
    } catch (...) {
        HandleException(name, true);
    }
}

// The detector goes before the server context.
ScanningDetectorContext::~ScanningDetectorContext() { m_detector.reset(); }

ATL::CComPtr<Flumen::IPipelineSource> ScanningDetectorContext::GetOutput()
{
    return RunFacade(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContext::GetOutput", [this] {
        auto context = RequireAs<ScanningContextServer>(m_server.Get());
        ATL::CComPtr<IUnknown> output;
        CallComMethod(context.p, &ScanningContextServer::GetOutput, &output);
        // The output is asked for anew on each call. One without the pipeline-source interface
        // comes back as a null pointer, not as an exception, so callers have to test the result.
        return QueryAs<Flumen::IPipelineSource>(output.p);
    });
}

ATL::CComPtr<IUnknown> ScanningDetectorContext::GetScanningContext()
{
    // The CComPtr built from the raw pointer adds a reference, which the caller then owns. The
    // context collection passes this object to the server when adding or removing.
    return RunTraced(L"Qyr::Tem::Kelvo::Base::ScanningDetectorContext::GetScanningContext",
                     [this] { return ATL::CComPtr<IUnknown>(m_server.Get()); });
}

} // namespace Qyr::Tem::Kelvo::Base
