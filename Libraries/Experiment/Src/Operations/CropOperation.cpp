#include "Operations/CropOperation.h"

#include "Annotations/Annotation.h"
#include "CheckedCoCreateInstance.h"
#include "ImageGeometryNodes.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "Types/Shape.h"
#include "strainex/Strainex.h"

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

} // namespace CropOperationDetail

CropOperation::CropOperation(Experiment& experiment, Threading::BackgroundWorker&, Annotation* area)
    : Operation(experiment)
    , m_area(area)
{
    m_cut = std::make_unique<DataProcessing::CutNode>();
    m_rotation = CheckedCoCreateInstance<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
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
}

void CropOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

void CropOperation::SetCropArea()
{
    using CropOperationDetail::Point;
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
    Point p1{bounds.left, bounds.top};
    Point p2{bounds.right, bounds.bottom};
    if (angle != 0.0)
    {
        p2 = CropOperationDetail::Turn(p2, angle, p1);
        // Into the frame of the image after the rotation filter has turned it by the angle: the
        // filter turns the image content by R(angle) about its centre, so do the corners.
        const Point centre{0.5, 0.5};
        p1 = CropOperationDetail::Turn(p1, angle, centre);
        p2 = CropOperationDetail::Turn(p2, angle, centre);
    }
    Qyr::Imaging::rectangle<double> area{p1.x, p1.y, p2.x, p2.y};
    ThrowIfFailed(m_rotation->put_Angle(angle), "IRotationFilter::put_Angle");
    AdjustToRelativeInterval(area);
    m_cut->SetCropArea(area);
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
