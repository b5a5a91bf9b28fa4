#pragma once
// An X-ray acquisition over the server's EDS task object: the generic task operations, its
// detector-context collection and its stop criterion (a real-time or live-time criterion object
// made for each setting). The server's state and failure notifications become signals; the sink's
// callbacks are emptied under the sink's lock before the task goes, so none reaches a task that is
// gone, also when the server refuses the unadvise.

#include "Base/EdsDetectorContextCollection.h"
#include "Base/EdsTaskComEventHandler.h"
#include "Kelvo/Eds.h"

#include <Keelson/MtaComPtr.h>
#include <boost/signals2/signal.hpp>

#include <memory>

namespace Qyr::Tem::Kelvo::Base {

class EdsTask final : public IEdsTask {
public:
    // A server task without the EDS task interface is "Not Supported"; one without a connection
    // point fails the construction.
    explicit EdsTask(IUnknown* server);
    ~EdsTask() override;

    TaskState GetState() override;
    bool IsStartable() override;
    // A refusal is KelvoScanNotStartedException with the server's description alone.
    void Start() override;
    void Stop() override;
    void Abort() override;
    void Wait() override;
    Subscription SubscribeTaskStateChanged(std::function<void(TaskState)> callback) override;
    Subscription SubscribeTaskFailed(std::function<void(std::int32_t, const std::string&)> callback) override;
    IEdsDetectorContextCollection& GetEdsDetectorContexts() override { return *m_contexts; }
    // A criterion outside None, Real and Live is logged and sends nothing.
    void SetStopCriterion(const StopCriterionParameters& criterion) override;
    StopCriterionParameters GetStopCriterion() override;

private:
    MtaComPtr<IUnknown> m_server;
    std::shared_ptr<EdsDetectorContextCollection> m_contexts;
    boost::signals2::signal<void(TaskState)> m_stateChanged;
    boost::signals2::signal<void(std::int32_t, const std::string&)> m_failed;
    ATL::CComPtr<IUnknown> m_sinkReference;
    Qyr::CComObjectEx<EdsTaskComEventHandler>* m_sink = nullptr;
};

} // namespace Qyr::Tem::Kelvo::Base
