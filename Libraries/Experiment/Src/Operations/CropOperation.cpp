#include "Operations/CropOperation.h"

#include "Annotations/Annotation.h"
#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "ImageGeometryNodes.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "ImagingTypes/PixelUnits.h"
#include "MetadataCom/MetadataConversion.h"
#include "Types/Shape.h"
#include "strainex/Strainex.h"
#include "strainexin/Strainexin.h"

#include <algorithm>
#include <cmath>

namespace Qyr::Oskel::DataModel {

namespace CropOperationDetail {

struct Point
{
    double x;
    double y;
};

Point Turn(Point p, double angle, Point centre)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    return {centre.x + c * dx - s * dy, centre.y + s * dx + c * dy};
}

// The pixels of a frame and its pixel's sides in one unit; square pixels of side 1 without a
// calibration that the sides can be compared in.
CropOperation::FrameGeometry GeometryOf(const PipelineStandIn::InputUpdate& update)
{
    namespace units = Qyr::Imaging::PixelUnits;
    CropOperation::FrameGeometry g;
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    LONG width = 0, height = 0;
    if (SUCCEEDED(update.image->get_Format(&format)) && format && SUCCEEDED(format->get_Width(&width)) &&
        SUCCEEDED(format->get_Height(&height))) {
        g.width = width;
        g.height = height;
    }
    if (!update.metadata)
        return g;
    try {
        Qyr::MetadataLib::BinaryResultSection result;
        Qyr::MetadataLib::Com::Conversion::ReadBinaryResult(result, update.metadata);
        const auto factors = units::CommonFactors(units::Parse(result.PixelSizeXUnit), units::Parse(result.PixelSizeYUnit),
                                                  result.PixelSizeXUnit == result.PixelSizeYUnit);
        if (!result.PixelSize || !factors)
            return g;
        const double x = result.PixelSize->first * factors->first, y = result.PixelSize->second * factors->second;
        if (x > 0 && y > 0 && std::isfinite(x) && std::isfinite(y)) {
            g.sideX = x;
            g.sideY = y;
        }
    } catch (...) {
        // An unreadable record: no calibration.
    }
    return g;
}

} // namespace CropOperationDetail

CropOperation::CropOperation(Experiment& experiment, Threading::BackgroundWorker&, Annotation* area)
    : Operation(experiment)
    , m_area(area)
{
    m_cut = std::make_unique<DataProcessing::CutNode>();
    m_rotation = CheckedCoCreateInstance<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_rotation);
    m_cut->ReportRefusalsTo(*m_refusals);
    m_input = std::make_unique<SingleInput<CropOperation, IImageOutput>>(*this);
    m_output = std::make_unique<ImageOutput>(*this, m_cut->GetSource(1));
    if (auto sink = m_cut->GetSink(1))
    {
        ATL::CComPtr<Flumen::IPipelineSource> rotated;
        ThrowIfFailed(m_rotation->get_Output(&rotated), "IRotationFilter::get_Output");
        Pipeline::ImagingPipelineSource source(rotated);
        sink->Connect(source);
    }
    if (m_area)
    {
        m_area->SetAnnotationType(Annotation::Type::Internal);
        m_removalConnection = m_area->OnDestroyed([this] {
            m_shapeConnection.disconnect();
            m_area = nullptr;
        });
    }
}

CropOperation::~CropOperation()
{
    m_refusals.reset();
    CloseFrameWatch();
    if (m_input->IsConnected())
        m_input->Disconnect();
    m_removalConnection.disconnect();
    m_shapeConnection.disconnect();
    m_output.reset();
    m_input.reset();
    m_rotation.Release();
    m_cut.reset();
}

void CropOperation::Connect(IImageOutput& output)
{
    m_input->ThrowIfConnected();
    if (m_area)
        m_shapeConnection = m_area->ConnectShapeChangedSignal([this](const auto&) { SetCropArea(); });
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_rotation->get_Input(&input), "IRotationFilter::get_Input");
    // The frames' geometry is watched ahead of the rotation filter: linked first, the watch takes
    // a source's current frame at once and sees every later frame before the filter does.
    if (auto source = static_cast<IPipelineOutput&>(output).GetSource()) {
        ATL::CComPtr<Flumen::IPipelineInput> watch;
        ThrowIfFailed(PipelineStandIn::CreateInputEnd([this](const PipelineStandIn::InputUpdate& update) { OnFrame(update); },
                                                      &watch, PipelineStandIn::OnLink::CurrentFrame),
                      "CreateInputEnd");
        try {
            Pipeline::ImagingPipelineSink(watch).Connect(*source);
            m_frameWatch = watch;
        } catch (const Pipeline::InvalidPipelineSourceCastException&) {
            // A source outside the filters' pipeline: its frames' geometry stays unknown.
            PipelineStandIn::CloseInputEnd(watch);
        }
    }
    // The area first: linked to a source that has sent its image, the rotation and the cut take
    // that frame at once, and must cut it where the area lies.
    SetCropArea();
    m_input->Connect(output, std::make_shared<Pipeline::ImagingPipelineSink>(input));
}

void CropOperation::Disconnect()
{
    // The removal connection stays: the operation must learn of the annotation's end whenever it
    // comes, or a later Connect would read a freed annotation.
    m_input->Disconnect();
    CloseFrameWatch();
}

void CropOperation::CloseFrameWatch()
{
    if (m_frameWatch) {
        PipelineStandIn::CloseInputEnd(m_frameWatch);
        m_frameWatch.Release();
    }
    std::lock_guard lock(m_mutex);
    m_frame.reset();
}

void CropOperation::OnFrame(const PipelineStandIn::InputUpdate& update)
{
    if (update.partial || !update.image)
        return;
    try {
        const FrameGeometry geometry = CropOperationDetail::GeometryOf(update);
        {
            std::lock_guard lock(m_mutex);
            if (m_frame == geometry)
                return;
        }
        // The frames of the earlier geometry on their way are turned and cut as that geometry
        // asks before the cut changes for this one.
        ThrowIfFailed(m_rotation->Flush(), "IRotationFilter::Flush");
        m_cut->Flush();
        std::lock_guard lock(m_mutex);
        m_frame = geometry;
        ApplyArea();
    } catch (...) {
        // On a pipeline thread: nothing may leave; the cut stays as it was.
    }
}

void CropOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

void CropOperation::SetCropArea()
{
    if (!m_area)
        return;
    const auto* shape = dynamic_cast<const Types::RectangleShape*>(m_area->GetGeometry().get());
    if (!shape)
        return;
    const auto& bounds = shape->GetBoundingRectangle();
    const double angle = shape->GetValue();
    if (!std::isfinite(angle) || !std::isfinite(bounds.left) || !std::isfinite(bounds.top) ||
        !std::isfinite(bounds.right) || !std::isfinite(bounds.bottom))
        return;
    std::lock_guard lock(m_mutex);
    m_box = Qyr::Imaging::rectangle<double>{bounds.left, bounds.top, bounds.right, bounds.bottom};
    m_angle = angle;
    ApplyArea();
}

void CropOperation::ApplyArea()
{
    if (!m_box)
        return;
    LONG mode = 0;
    ThrowIfFailed(m_rotation->get_CropMode(&mode), "IRotationFilter::get_CropMode");
    Qyr::Imaging::rectangle<double> area = TurnedArea(*m_box, m_angle, m_frame, mode);
    ThrowIfFailed(m_rotation->put_Angle(m_angle), "IRotationFilter::put_Angle");
    AdjustToRelativeInterval(area);
    m_cut->SetCropArea(area);
}

Qyr::Imaging::rectangle<double> CropOperation::TurnedArea(const Qyr::Imaging::rectangle<double>& box, double angle,
                                                          const std::optional<FrameGeometry>& frame, long cropMode)
{
    using CropOperationDetail::Point;
    if (angle == 0.0)
        return box;
    // The frame's extent and that of the turned frame, in one unit.
    double width = 1.0, height = 1.0, turnedWidth = 1.0, turnedHeight = 1.0;
    if (frame && frame->width > 0 && frame->height > 0) {
        width = static_cast<double>(frame->width) * frame->sideX;
        height = static_cast<double>(frame->height) * frame->sideY;
        const auto turned =
            Qyr::Imaging::PixelUnits::TurnFrame(frame->width, frame->height, frame->sideX, frame->sideY, angle, cropMode);
        turnedWidth = static_cast<double>(turned.width) * turned.pixelWidth;
        turnedHeight = static_cast<double>(turned.height) * turned.pixelHeight;
    }
    // The rectangle is given unrotated and turned about its first corner, on the specimen.
    const Point p1{box.left * width, box.top * height};
    const Point p2 = CropOperationDetail::Turn({box.right * width, box.bottom * height}, angle, p1);
    // The filter turns the content counter-clockwise on screen (y down), by -angle here, about the
    // frame's centre, which becomes the turned frame's centre.
    const Point centre{width / 2.0, height / 2.0};
    const auto into = [&](Point p) {
        const Point q = CropOperationDetail::Turn(p, -angle, centre);
        return Point{(q.x - centre.x + turnedWidth / 2.0) / turnedWidth, (q.y - centre.y + turnedHeight / 2.0) / turnedHeight};
    };
    const Point a = into(p1), b = into(p2);
    return {a.x, a.y, b.x, b.y};
}

void CropOperation::AdjustToRelativeInterval(Qyr::Imaging::rectangle<double>& rectangle)
{
    double left = std::min(rectangle.left, rectangle.right);
    double right = std::abs(std::max(rectangle.left, rectangle.right));
    double top = std::min(rectangle.top, rectangle.bottom);
    double bottom = std::abs(std::max(rectangle.top, rectangle.bottom));
    if (left == right)
        right += 0.001;
    if (top == bottom)
        bottom += 0.001;
    if (right > 1.0)
    {
        const double width = std::clamp(right - left, 0.0, 1.0);
        right = 1.0;
        left = 1.0 - width;
    }
    if (bottom > 1.0)
    {
        const double height = std::clamp(bottom - top, 0.0, 1.0);
        bottom = 1.0;
        top = 1.0 - height;
    }
    left = std::max(left, 0.0);
    top = std::max(top, 0.0);
    rectangle = {left, top, right, bottom};
}

} // namespace Qyr::Oskel::DataModel
