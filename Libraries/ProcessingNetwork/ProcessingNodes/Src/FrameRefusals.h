#pragma once
// FrameRefusals: why a filter of the pipeline did not pass a frame on (a pixel type it cannot
// take, a cut area the frame misses), from the filters' refusal events
// (Strainex::IFrameRefusalEvents), told to the owner on the filter's thread. The operations that
// own geometry and Fourier filters hand each reason to the experiment's error signal
// (Operation::TriggerError), so a frame their filters cannot take says why instead of leaving an
// empty pane. A filter tells a reason once while the frames that follow are refused for it.

#include "ExperimentExport.h"

#include <atlbase.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataProcessing {

class EXPERIMENT_EXPORT FrameRefusals
{
public:
    using Report = std::function<void(const std::string&)>;

    // `report` receives each reason as UTF-8, on the refusing filter's thread.
    explicit FrameRefusals(Report report);
    // Stops the reports; waits for those running on other threads.
    ~FrameRefusals();
    FrameRefusals(const FrameRefusals&) = delete;
    FrameRefusals& operator=(const FrameRefusals&) = delete;

    // Listens to the filter's refusals. HResultException for an object without them.
    void Watch(IUnknown* filter);

    // The handler of the refusal event (DISPID 0), on the filter's thread.
    void OnFrameRefused(LONG frame, BSTR reason);

private:
    struct Sink;
    Report m_report;
    std::vector<std::unique_ptr<Sink>> m_sinks;
};

} // namespace Qyr::Oskel::DataProcessing
