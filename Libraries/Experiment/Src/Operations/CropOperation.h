#pragma once
// CropOperation: publishes the part of an image stream inside a rectangle annotation, also when the
// rectangle is turned: the rotation filter turns the image by the rectangle's angle so that the
// rectangle is axis-aligned, and the cut node cuts it out. Each shape change recomputes the cut.
//
// The annotation's destruction is followed for the operation's whole life (so a later Connect
// never reads a freed annotation), and a rectangle with a NaN angle or corner is treated like a
// shape that is not a rectangle: the cut and the angle stay as they were.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "DisplayBuffers/ImagingTypes.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>

namespace Strainex {
struct IRotationFilter;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class CutNode;
}

namespace Qyr::Oskel::DataModel {

class Annotation;

class EXPERIMENT_EXPORT CropOperation : public Operation
{
public:
    // The annotation may be null; a given one becomes an internal annotation.
    CropOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Annotation* area);
    ~CropOperation() override;

    // Follows the annotation's shape, links the source to the rotation filter and sets the cut.
    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageOutput& output);
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    // Null once the annotation is destroyed.
    Annotation* GetCropArea() const { return m_area; }
    IImageOutput& GetImageOutput() const { return *m_output; }

    // Orders the rectangle and keeps it inside 0 to 1 with a width and height of at least 0.001.
    static void AdjustToRelativeInterval(Qyr::Imaging::rectangle<double>& rectangle);

private:
    void SetCropArea();

    Annotation* m_area = nullptr;
    std::unique_ptr<DataProcessing::CutNode> m_cut;
    ATL::CComPtr<Strainex::IRotationFilter> m_rotation;
    std::unique_ptr<SingleInput<CropOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_output;
    fastsignals::scoped_connection m_shapeConnection;
    fastsignals::scoped_connection m_removalConnection;
};

} // namespace Qyr::Oskel::DataModel
