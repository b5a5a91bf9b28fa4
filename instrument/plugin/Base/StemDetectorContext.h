#pragma once
// A STEM detector context over the server's context object: its detector (a generic detector
// made once over the detector the server context reports), its output, its bit depth (8 or 16)
// and the settling-time mode it only stores. The scan task reaches the server context through
// IScanningDetectorContextInternal.

#include "Core/CallPattern.h"
#include "Kelvo/StemDetectors.h"

#include <Keelson/MtaComPtr.h>

#include <atomic>

namespace Qyr::Tem::Kelvo::Base {

class StemDetectorContext : public virtual IStemDetectorContext, public IScanningDetectorContextInternal {
public:
    explicit StemDetectorContext(IUnknown* server);

    IDetector& GetDetector() override;
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    void SetLatencyPerformanceMode(LatencyPerformanceMode mode) override { m_latencyMode = mode; }
    LatencyPerformanceMode GetLatencyPerformanceMode() override { return m_latencyMode; }
    StemDetectorBitDepth GetBitDepth() override;
    void SetBitDepth(StemDetectorBitDepth bitDepth) override;

    ATL::CComPtr<IUnknown> GetScanningContext() override;

protected:
    IUnknown* Server() const { return m_server.Get(); }

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<IDetector> m_detector;
    std::atomic<LatencyPerformanceMode> m_latencyMode{LatencyPerformanceMode::Disabled};
};

} // namespace Qyr::Tem::Kelvo::Base
