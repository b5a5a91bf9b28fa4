#pragma once
// DPCenterInjectOperation: passes every image of its source on to its own image output and, for
// diffraction patterns taken in ZIV mode, sets the calibration offset of the image's metadata so
// that the centre of the pattern's transmitted beam becomes the origin of calibrated positions.
// The pipeline's data-access filter behind the input delivers the images; each is copied and
// pushed, with its metadata, into an ImageInputNode whose source feeds the output, on the thread
// of the filter's event; the output is still while the input is (see the pipeline stand-in).

#include "ExperimentExport.h"
#include "Operations/FloatImage.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Metadata/Metadata.h"
#include "Node.h"
#include "Pipeline/TypeLibraryTags.h"
#include "Threading/DecoupledConnectionPointEventSink.h"

#include "conduvia/Conduvia.h"

#include <atlbase.h>

#include <memory>
#include <string>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::DataProcessing {
class ImageInputNode;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT DPCenterInjectOperation : public Operation
{
public:
    DPCenterInjectOperation(Experiment& experiment, Threading::BackgroundWorker& worker);
    ~DPCenterInjectOperation() override;

    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageOutput& source);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap&) override {}

    IImageOutput& Source() const;
    IImageOutput& Output() const;

    // The handler of the data-access filter's event 6. Failures leave it (the image of that event
    // is not passed on); the operation handles the next event.
    void OnImageDataChanged(long frame, const Imaging::rectangle<int>& region, bool endOfFrame, bool repeated);
    // Handler failures reach the experiment's error signal.
    void OnEventSinkError(const std::string& text);
    // Sets the record's binary-result offset to minus the pattern centre (pixels) times the pixel
    // size (0 when the record has none), from the last ZIV diffraction image.
    void InjectDPCenterMetadata(Qyr::MetadataLib::Metadata& metadata);

    Conduvia::IDataAccessFilter* GetDataAccessFilter() const { return m_filter; }

private:
    void OnImageRegionEvent(LONG frame, IDispatch* region, VARIANT_BOOL endOfFrame, VARIANT_BOOL repeated);
    // Whether the image just reported is its source's last (an opened file's, a stopped
    // acquisition's).
    bool InputIsStill() const;

    std::unique_ptr<SingleInput<DPCenterInjectOperation, IImageOutput>> m_input;
    FloatImage m_patternImage;
    std::unique_ptr<ImageOutput> m_output;
    DataProcessing::UniqueNode<DataProcessing::ImageInputNode> m_node;
    ATL::CComPtr<Conduvia::IDataAccessFilter> m_filter;
    Threading::DecoupledConnectionPointEventSink<DPCenterInjectOperation, Pipeline::ConduviaLibrary,
                                                 Conduvia::IDataAccessFilterEvents>
        m_events{*this};
    std::shared_ptr<Pipeline::ISink> m_inputSink;
};

} // namespace Qyr::Oskel::DataModel
