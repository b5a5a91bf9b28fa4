#pragma once
// InverseFftOperation: turns a folded FFT back into an image through the pipeline's inverse-FFT
// filter. Every failure of its public steps leaves as a KELVO::KelvoException (code 2000) whose
// source is the step's qualified name.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include <atlbase.h>

#include <memory>

namespace Strainex {
struct IInverseFftFilter;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT InverseFftOperation : public Operation
{
public:
    InverseFftOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~InverseFftOperation() override;

    // Links the folded FFT to the filter.
    void Connect(IImageOutput& folded);
    // Links a stored folded FFT's current source to the filter without connecting the input; an
    // output without a source changes nothing.
    void LoadInverseFft(IImageOutput& stored);
    IImageOutput& GetImageOutput() const { return *m_output; }

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

private:
    ATL::CComPtr<Strainex::IInverseFftFilter> m_filter;
    std::unique_ptr<SingleInput<InverseFftOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_output;
};

} // namespace Qyr::Oskel::DataModel
