#pragma once
// The STEM scan engine over the server's scan object: availability, dwell-time range, the aligned
// raster sizes (read once at construction), the idle pattern, the scan range and new scan tasks;
// the server's pattern events become the pattern signal.

#include "Base/AlignedRasterSizesCollection.h"
#include "Base/ScanComEventHandler.h"
#include "Kelvo/Scan.h"

#include <Keelson/MtaComPtr.h>
#include <boost/signals2/signal.hpp>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class Scan final : public IScan {
public:
    // The server's scan interface. A failure after the sink was advised unadvises it before the
    // exception leaves.
    explicit Scan(IUnknown* server);
    ~Scan() override;

    bool IsAvailable() override;
    IAlignedRasterSizesCollection& GetAlignedRasterSizes() override { return *m_rasterSizes; }
    Imaging::range<double> GetDwellTimeRange() override;
    void SetIdleScanPattern(const ScanPattern& pattern) override;
    ScanPattern GetIdleScanPattern() override;
    std::shared_ptr<Imaging::transform> GetScanRange() override;
    std::shared_ptr<IScanTask> CreateTask() override;
    Subscription SubscribeScanPatternChanged(std::function<void(const ScanPattern&)> callback) override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<AlignedRasterSizesCollection> m_rasterSizes;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<ScanComEventHandler>* m_sink = nullptr;
    boost::signals2::signal<void(const ScanPattern&)> m_patternChanged;
};

} // namespace Qyr::Tem::Kelvo::Base
