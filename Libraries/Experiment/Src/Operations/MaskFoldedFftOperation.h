#pragma once
// MaskFoldedFftOperation: multiplies a folded FFT by a binary mask drawn from an annular
// annotation, so that the inverse FFT of its output is the image band-passed to the annulus. The
// mask has the size of the unfolded transform and is recomputed on every shape change.
//
// - Before a folded FFT has passed there is no size to build the mask for: Connect sets no mask,
//   and a data-access node on the folded output posts a check to the worker whenever a folded FFT
//   is complete, which makes the mask for the first one and makes it again for a folded FFT of
//   another size (after a scan-size change), so that filtering goes on. The first frame, and the
//   first of a new size, waits in the mask filter (which holds a frame until a mask of its size is
//   set) and then passes filtered, before the frames after it: the band pass never shows an
//   unfiltered image.
// - After the annotation is destroyed a shape change keeps the last mask; the destruction is
//   followed for the operation's whole life.
// Failures of the public steps leave as KELVO::KelvoException naming the step.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "DisplayBuffers/ImagingTypes.h"
#include "Threading/ScheduledWork.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>
#include <optional>
#include <utility>

namespace Strainex {
struct IFftMaskFilter;
}
namespace Conduvia {
struct IRetainedDataFilter;
}
namespace Pixelbank {
struct IRawImage2;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class DataAccessNode;
}

namespace Qyr::Oskel::DataModel {

class Annotation;

class EXPERIMENT_EXPORT MaskFoldedFftOperation : public Operation
{
public:
    MaskFoldedFftOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Annotation* annotation);
    ~MaskFoldedFftOperation() override;

    void Connect(IImageOutput& folded);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;
    IImageOutput& GetImageOutput() const { return *m_output; }
    Annotation* GetAnnotation() const { return m_annotation; }

    // The mask of the annotation for a transform of the rectangle's size: 1 inside, 0 outside.
    ATL::CComPtr<Pixelbank::IRawImage2> ComputeMask(const Qyr::Imaging::rectangle<int>& area) const;
    // The mask last handed to the filter (null before the first).
    ATL::CComPtr<Pixelbank::IRawImage2> GetMask() const { return m_mask; }

private:
    struct FrameSizeObserver;
    void CreateImagingPipeline();
    void UpdateFilterSettings();
    // The width and height of the last folded FFT the snapshot holds; none before the first.
    std::optional<std::pair<long, long>> LastFoldedSize();
    // Whether the last folded FFT has another size than the mask was made for (or no mask yet).
    bool FoldedSizeChanged();

    ATL::CComPtr<Strainex::IFftMaskFilter> m_filter;
    std::unique_ptr<SingleInput<MaskFoldedFftOperation, IImageOutput>> m_input;
    ATL::CComPtr<Conduvia::IRetainedDataFilter> m_snapshot;
    std::unique_ptr<ImageOutput> m_output;
    Annotation* m_annotation = nullptr;
    fastsignals::scoped_connection m_shapeConnection;
    fastsignals::scoped_connection m_destroyedConnection;
    Threading::BackgroundWorker& m_worker;
    ATL::CComPtr<Pixelbank::IRawImage2> m_mask;
    long m_maskedWidth = 0;    // the folded FFT's size the mask was made for
    long m_maskedHeight = 0;
    std::unique_ptr<FrameSizeObserver> m_observer;
    std::unique_ptr<DataProcessing::DataAccessNode> m_firstFrame;
    Threading::ScopedScheduledWork m_pendingMask;
};

} // namespace Qyr::Oskel::DataModel
