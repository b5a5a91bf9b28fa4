#pragma once
// ProfileMathematicsOperation: combines two profiles sample by sample with one arithmetic
// operation (add, subtract, multiply, divide: first op second) in the pipeline's image-arithmetic
// filter and publishes the result. The colour-mix profile divides each element map's profile by
// the profile of the summed maps with it.

#include "ExperimentExport.h"
#include "MathematicsOperationType.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <atlbase.h>

#include <memory>
#include <vector>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Strainex {
struct IImageArithmeticFilter;
}
namespace Flumen {
struct IPipelineSource;
}

namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ProfileMathematicsOperation : public Operation
{
public:
    // A type outside 0 to 3 throws std::out_of_range "invalid map<K, T> key" (after the filter
    // has been created); COM failures raise HResultException.
    ProfileMathematicsOperation(Experiment& experiment, Threading::BackgroundWorker& worker, MathematicsOperationType type);
    ~ProfileMathematicsOperation() override;

    // Links `first` to the filter's input 0 and `second` to input 1. An operand already
    // connected throws "Connecting to an already connected input is not allowed." (when the
    // second throws, the first stays connected).
    void ConnectOperands(IProfileOutput& first, IProfileOutput& second);
    void Disconnect() override;
    // The operands' progress reaches the output's listeners unchanged.
    void UpdateProgress(const ProgressMap& progress) override;

    // The filter's output pin, whatever output is given.
    ATL::CComPtr<Flumen::IPipelineSource> GetSource(IOutput& output);
    // The connected operand sources: the first when connected, then the second when connected.
    std::vector<IOutput*> GetConnectedSources() const;
    IProfileOutput& Output() const;

private:
    std::unique_ptr<SingleInput<ProfileMathematicsOperation, IProfileOutput>> m_first;
    std::unique_ptr<SingleInput<ProfileMathematicsOperation, IProfileOutput>> m_second;
    std::unique_ptr<ProfileOutput> m_output;
    ATL::CComPtr<Strainex::IImageArithmeticFilter> m_filter;
    // Frames the filters refuse reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel
