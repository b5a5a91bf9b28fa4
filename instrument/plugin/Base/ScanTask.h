#pragma once
// A STEM scan task over the server's task object: the generic task operations, the scan state,
// pattern, end position, transformation, synchronisation and loop time, and its detector-context
// collection. The server's task-state, scan-state and failure events become signals; a task
// without the scan-task interface has no collection and raises no signal.

#include "Base/ScanTaskComEventHandler.h"
#include "Base/ScanningDetectorContextCollection.h"
#include "Kelvo/Scan.h"

#include <Keelson/MtaComPtr.h>
#include <boost/signals2/signal.hpp>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class ScanTask final : public IScanTask {
public:
    explicit ScanTask(IUnknown* server);
    ~ScanTask() override;

    TaskState GetState() override;
    bool IsStartable() override;
    void Start() override;
    void Stop() override;
    void Abort() override;
    void Wait() override;
    Subscription SubscribeTaskStateChanged(std::function<void(TaskState)> callback) override;
    Subscription SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback) override;
    ScanState GetScanState() override;
    void SetScanPattern(const ScanPattern& pattern) override;
    ScanPattern GetScanPattern() override;
    void SetEndPosition(const ScanPositionParameters& position) override;
    IScanningDetectorContextCollection& GetScanningDetectorContexts() override;
    Imaging::transform GetScanTransformation() override;
    void SetScanTransformation(const Imaging::transform& transfrom) override;
    void Synchronize() override;
    void Continue() override;
    double GetLoopTime() override;
    Subscription SubscribeScanStateChanged(std::function<void(ScanState)> callback) override;

private:
    void OnTaskFailed(std::int32_t code, const std::string& description);

    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<ScanningDetectorContextCollection> m_contexts;
    boost::signals2::signal<void(TaskState)> m_taskStateChanged;
    boost::signals2::signal<void(std::int32_t, const std::string&)> m_failed;
    boost::signals2::signal<void(ScanState)> m_scanStateChanged;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<ScanTaskComEventHandler>* m_sink = nullptr;
};

} // namespace Qyr::Tem::Kelvo::Base
