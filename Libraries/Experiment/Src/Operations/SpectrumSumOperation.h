#pragma once
// SpectrumSumOperation: adds the spectra of up to six spectrum outputs (the per-segment spectra of
// an EDS detector) into one through the pipeline's spectrum-sum node; each input can be left out
// of the sum without being disconnected.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <array>
#include <memory>

namespace Qyr::Oskel::DataProcessing {
class SpectrumSumNode;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT SpectrumSumOperation : public Operation
{
public:
    static constexpr int InputCount = 6;

    SpectrumSumOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~SpectrumSumOperation() override;
    SpectrumSumOperation(const SpectrumSumOperation&) = delete;
    SpectrumSumOperation& operator=(const SpectrumSumOperation&) = delete;

    // Input `index` (0 to 5) feeds the sum node's sink index + 1. std::out_of_range for another
    // index; std::logic_error "Connecting to an already connected input is not allowed."
    void Connect(ISpectrumOutput& source, int index);
    // Nothing for an input without a source; std::out_of_range for an index outside 0 to 5.
    void Disconnect(int index);
    void Disconnect() override;
    // Includes (true) or leaves out (false) input `index`; std::out_of_range outside 0 to 5.
    void SetInputSumStatus(long index, bool included);
    void UpdateProgress(const ProgressMap&) override {}
    void Flush(bool flag) override;

    ISpectrumOutput& Output() const;
    bool IsConnected(int index) const;
    // Whether input `index` takes part in the sum (as last set; inputs start included).
    bool IsInputSummed(int index) const;

private:
    using Input = SingleInput<SpectrumSumOperation, ISpectrumOutput>;
    Input& InputAt(long index) const;

    std::unique_ptr<DataProcessing::SpectrumSumNode> m_sumNode;
    std::array<std::unique_ptr<Input>, InputCount> m_inputs;
    std::unique_ptr<SpectrumOutput> m_output;
    std::array<bool, InputCount> m_summed{true, true, true, true, true, true};
};

} // namespace Qyr::Oskel::DataModel
