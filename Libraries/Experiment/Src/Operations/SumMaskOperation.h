#pragma once
// SumMaskOperation: sums a variable number of images in the pipeline's image-sum filter, each
// source linked to a numbered input pin, and publishes the sum as its image output. The
// colour-mix profile sums its element maps with it and divides each map's profile by the
// profile of the sum.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/PipelineOutput.h"
#include "Operations/TypedOutputs.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Strainex {
struct IImageSumFilter;
}

namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SumMaskOperation : public Operation
{
public:
    // The filter gets one input pin. COM failures raise HResultException.
    SumMaskOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SumMaskOperation() override;

    // Adds the source and links its pipeline output to pin `index`, replacing (and unlinking) the
    // link stored there. "Can not connect the same source twice" for a source already connected
    // (at any index); a pin the filter does not have raises HResultException and the source stays
    // connected.
    void Connect(IImageOutput& source, int index);
    // Makes the filter have `count` input pins; links of removed pins stay until Disconnect or a
    // new Connect at that index. A failure leaves the stored count unchanged.
    void SetImageInputCount(int count);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    // The connected sources in the order of their set (by address).
    std::vector<IOutput*> GetConnectedSources() const;
    IImageOutput& Output() const;
    // The number of input pins as the filter last reported it.
    int GetImageInputCount() const { return m_inputCount; }

private:
    struct Inputs {
        std::set<IImageOutput*> sources;
        // The graph side of each source, kept so that it is reachable while the source is being
        // destroyed.
        std::map<IImageOutput*, DataModel::Output*> outputs;
        std::map<IImageOutput*, fastsignals::scoped_connection> progressConnections;
        std::map<IImageOutput*, fastsignals::scoped_connection> destroyedConnections;
    };

    void Forget(IImageOutput* source);

    std::unique_ptr<Inputs> m_inputs;
    ATL::CComPtr<Strainex::IImageSumFilter> m_filter;
    int m_inputCount = 1;
    std::unique_ptr<ImageOutput> m_output;
    std::map<int, PipelineOutputConnection> m_pinConnections;
    // Frames the filters refuse reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel
