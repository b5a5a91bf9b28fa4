#pragma once
// An X-ray detector context over the server's context object, which offers the context interface
// in up to three versions (asked for 3, 2, 1): its detector (a generic detector made once), output,
// bin count, dispersion, shaping time and offset, the settling-time mode it only stores, and on
// versions 3 and 2 its segment contexts (made once). The tasks reach the server context through
// IEdsDetectorContextInternal.

#include "Core/CallPattern.h"
#include "Kelvo/Eds.h"

#include <Keelson/MtaComPtr.h>

#include <atomic>

namespace Qyr::Tem::Kelvo::Base {

class EdsDetectorSegmentContextCollection;

class EdsDetectorContext final : public IEdsDetectorContext, public IEdsDetectorContextInternal {
public:
    explicit EdsDetectorContext(IUnknown* server);
    ~EdsDetectorContext() override;

    IDetector& GetDetector() override;
    ATL::CComPtr<Flumen::IPipelineSource> GetOutput() override;
    void SetLatencyPerformanceMode(LatencyPerformanceMode mode) override { m_latencyMode = mode; }
    LatencyPerformanceMode GetLatencyPerformanceMode() override { return m_latencyMode; }
    std::int32_t GetBinCount() override;
    void SetBinCount(std::int32_t binCount) override;
    double GetDispersion() override;
    void SetDispersion(double dispersion) override;
    double GetShapingTime() override;
    void SetShapingTime(double shapingTime) override;
    double GetOffset() override;
    bool IsSegmentContextSupported() override;
    IEdsDetectorSegmentContextCollection& GetSegmentContexts() override;

    ATL::CComPtr<IUnknown> GetScanningContext() override;
    ATL::CComPtr<IUnknown> GetEdsContext() override;

private:
    MtaComPtr<IUnknown> m_server;
    OnceCache<IDetector> m_detector;
    std::atomic<LatencyPerformanceMode> m_latencyMode{LatencyPerformanceMode::Disabled};
    OnceCache<EdsDetectorSegmentContextCollection> m_segmentContexts;
};

} // namespace Qyr::Tem::Kelvo::Base
