#pragma once
// The plain scanning detector context over a server context object: what a scan task's context
// collection keeps for each context added. Its detector is a generic detector made at
// construction over the detector the server context reports; the settling-time mode is only
// stored.

#include "Kelvo/StemDetectors.h"

#include <Keelson/MtaComPtr.h>

#include <atomic>
#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class ScanningDetectorContext final : public IScanningDetectorContext, public IScanningDetectorContextInternal {
public:
    // Asks the server context for its detector on the worker apartment; a context without the
    // scanning-context interface is "Not Supported".
    explicit ScanningDetectorContext(IUnknown* server);
    ~ScanningDetectorContext() override;

    IDetector& GetDetector() override { return *m_detector; }
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    void SetLatencyPerformanceMode(LatencyPerformanceMode mode) override { m_latencyMode = mode; }
    LatencyPerformanceMode GetLatencyPerformanceMode() override { return m_latencyMode; }

    ATL::CComPtr<IUnknown> GetScanningContext() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<IDetector> m_detector;
    std::atomic<LatencyPerformanceMode> m_latencyMode{LatencyPerformanceMode::Disabled};
};

} // namespace Qyr::Tem::Kelvo::Base
