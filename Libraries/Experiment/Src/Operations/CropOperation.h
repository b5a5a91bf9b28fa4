#pragma once
// CropOperation: publishes the part of an image stream inside a rectangle annotation, also when the
// rectangle is turned: the rotation filter turns the image by the rectangle's angle so that the
// rectangle is axis-aligned, and the cut node cuts it out. Each shape change recomputes the cut.
//
// A turned rectangle is turned in the specimen's own coordinates: its corners, fractions of the
// frame's width and height, are placed on the frame's physical extent (its pixels times their
// sides; pixels without a calibration count as square), the rectangle is turned there about its
// first corner, and its corners are carried into the turned frame the rotation filter puts out
// (the filter turns the content counter-clockwise on screen about the frame's centre, and frames
// pixels that are not square, turned by an angle other than a quarter turn, in square ones) and
// expressed as fractions of it. So the cut holds the rectangle drawn, on frames of any aspect and
// pixels of any shape. The frame's geometry is read from every frame the source passes on, before
// the rotation filter takes it: a frame of another size or pixel shape first lets the frames on
// their way through the turn and the cut pass, then sets the cut for itself. Before the first
// frame the frame counts as square of square pixels.
//
// A frame the turn or the cut cannot take (a turn that would interpolate pixels whose components
// have no known number format) is reported on the experiment's error signal with its reason, so
// the crop's pane says why it stays empty.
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
#include <mutex>
#include <optional>

namespace Strainex {
struct IRotationFilter;
}

namespace Flumen {
struct IPipelineInput;
}

namespace PipelineStandIn {
struct InputUpdate;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class CutNode;
class FrameRefusals;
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

    // What the cut depends on of a frame: its pixels and its pixel's sides in one unit (1 x 1
    // without a calibration).
    struct FrameGeometry
    {
        long width = 0;
        long height = 0;
        double sideX = 1.0;
        double sideY = 1.0;
        bool operator==(const FrameGeometry&) const = default;
    };
    // The rectangle with corners p1 = (left, top) and p2 = (right, bottom), fractions of the
    // frame, turned by the angle (radians) about p1, as fractions of the frame that the rotation
    // filter puts out when it turns the frame by the angle in the crop mode; not yet ordered or
    // clamped. A frame of unknown geometry counts as square of square pixels.
    static Qyr::Imaging::rectangle<double> TurnedArea(const Qyr::Imaging::rectangle<double>& box, double angle,
                                                      const std::optional<FrameGeometry>& frame, long cropMode);

private:
    void SetCropArea();
    // Cut and angle from the box and the frame last seen; under m_mutex.
    void ApplyArea();
    void OnFrame(const PipelineStandIn::InputUpdate& update);
    void CloseFrameWatch();

    Annotation* m_area = nullptr;
    std::unique_ptr<DataProcessing::CutNode> m_cut;
    ATL::CComPtr<Strainex::IRotationFilter> m_rotation;
    std::unique_ptr<SingleInput<CropOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_output;
    fastsignals::scoped_connection m_shapeConnection;
    fastsignals::scoped_connection m_removalConnection;
    // The source's frames reach it before the rotation filter (pipeline threads).
    ATL::CComPtr<Flumen::IPipelineInput> m_frameWatch;
    std::mutex m_mutex;   // the box, its angle and the frame's geometry, and setting the cut from them
    std::optional<Qyr::Imaging::rectangle<double>> m_box;
    double m_angle = 0.0;
    std::optional<FrameGeometry> m_frame;
    // Frames the turn or the cut cannot take reach the experiment's error signal with their reason.
    std::unique_ptr<DataProcessing::FrameRefusals> m_refusals;
};

} // namespace Qyr::Oskel::DataModel
