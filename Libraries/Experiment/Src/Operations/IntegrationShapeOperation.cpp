/*
 * Produces the spectrum belonging to an annotation's shape and keeps the shape's area and label in
 * its metadata. The first operation passes pipeline data through an injection node that carries
 * both properties. The second computes the spectrum itself: it sums the pixels of a spectrum image
 * under a rectangle, and does so again when the image data changes there or the geometry is
 * updated. In both, the annotation owns the geometry, and label changes arrive through a signal
 * whose slot captures the operation, so the destructors disconnect it.
 */
#include "Operations/IntegrationShapeOperation.h"

#include "Annotations/Annotation.h"
#include "Imaging/RawImages.h"
#include "MetadataInjectionNode.h"
#include "Spectra/EelsSpectrumImage.h"
#include "Spectra/Spectrum.h"

#include "BrixLib/Reduction.h"
#include "pixelbank/Pixelbank.h"
#include "thread/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace IntegrationShapeDetail {

const std::wstring g_areaKey = L"Lumivo.IntegrationShape.Area";
const std::wstring g_labelKey = L"Lumivo.Plot.Label";

// Geometry equality: no shape on either side is equal, a shape on one side only is not.
bool SameShape(const polymorphic_value<Types::Shape>& a, const polymorphic_value<Types::Shape>& b)
{
    // Past this test both sides hold a shape, which the dereferences below rely on.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

void SetSpectrumProperty(Spectrum& spectrum, const std::wstring& name, const MetadataLib::CustomPropertyValue& value)
{
    // Works on a copy and writes it back whole, so the other properties survive the change of one.
    MetadataLib::Metadata metadata = spectrum.GetMetadata();
    metadata.CustomProperties[name] = value;
    spectrum.SetMetadata(metadata);
}

void SetNodeProperty(DataProcessing::MetadataInjectionNode& node, const std::wstring& name,
                     const MetadataLib::CustomPropertyValue& value)
{
    // The current settings are copied first because SetSettings takes a complete set; starting
    // from empty settings would drop the property written earlier, such as the label when the area
    // is set.
    DataProcessing::IMetadataInjectionNode::Settings settings =
        dynamic_cast<const DataProcessing::IMetadataInjectionNode::Settings&>(
            static_cast<const DataProcessing::INode&>(node).GetSettings());
    settings.properties[name] = value;
    static_cast<DataProcessing::INode&>(node).SetSettings(settings);
}

// Rounded half away from zero and kept within 0 .. limit.
long PixelBound(double fraction, int limit)
{
    // With a limit of 10, 0.25 gives 2.5 and so 3, while 1.2 gives 12 and is cut to 10.
    const double value = std::round(fraction * limit);
    // Written as a negation so that NaN also gives 0. The upper limit is applied before the cast,
    // as a double too large for long must not be converted.
    if (!(value > 0))
        return 0;
    return static_cast<long>(std::min(value, static_cast<double>(limit)));
}

} // namespace IntegrationShapeDetail

// The area is in the shape's own relative coordinates, not in pixels: a rectangle from 0.25 to
// 0.75 across and 0.1 to 0.5 down gives 0.5 * 0.4 = 0.2. No shape and any kind other than
// rectangle or polygon give 0.
double IntegrationShapeArea(const polymorphic_value<Types::Shape>& shape)
{
    if (!shape)
        return 0.0;
    if (const auto* rectangle = dynamic_cast<const Types::RectangleShape*>(shape.get())) {
        const auto& r = rectangle->GetBoundingRectangle();
        return (r.bottom - r.top) * (r.right - r.left);
    }
    if (const auto* polygon = dynamic_cast<const Types::PolygonShape*>(shape.get()))
        return Types::GetPolygonArea(*polygon, 100);
    return 0.0;
}

// ---- IntegrationShapeOperation ------------------------------------------------------------------

IntegrationShapeOperation::IntegrationShapeOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                     Annotation& annotation, int channelCount)
    : Operation(experiment),
      m_injectionNode(DataProcessing::MakeUniqueNode<DataProcessing::MetadataInjectionNode>()),
      m_input(std::make_unique<SingleInput<IntegrationShapeOperation, ISpectrumImageOutput>>(*this)),
      m_output(std::make_unique<SpectrumOutput>(experiment, *this, m_injectionNode->GetSource(1), channelCount)),
      m_annotation(annotation)
{
    // The signal covers later changes only, so the present label and area are written right after
    // it. An annotation without a label leaves the label property unset.
    m_labelConnection = m_annotation.ConnectLabelChangedSignal([this](const std::wstring& label) { OnLabelChanged(label); });
    if (const auto label = m_annotation.GetLabel())
        SetMetadataLabel(*label);
    SetMetadataIntShape(GetGeometry());
}

IntegrationShapeOperation::~IntegrationShapeOperation()
{
    m_labelConnection.disconnect();
}

void IntegrationShapeOperation::Connect(ISpectrumImageOutput& output)
{
    // Refuses a second source before the node's sink is touched.
    m_input->ThrowIfConnected();
    m_input->Connect(output, m_injectionNode->GetSink(1));
}

void IntegrationShapeOperation::Connect(const std::shared_ptr<Pipeline::ISource>& source)
{
    if (!source)
        throw std::invalid_argument("IntegrationShapeOperation::Connect: no pipeline source.");
    // Links the node directly without going through m_input, so Source does not know about this
    // source.
    m_injectionNode->GetSink(1)->Connect(*source);
}

void IntegrationShapeOperation::Disconnect()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
}

ISpectrumImageOutput* IntegrationShapeOperation::Source() const
{
    return &m_input->GetSource();
}

ISpectrumOutput& IntegrationShapeOperation::Output()
{
    return *m_output;
}

const polymorphic_value<Types::Shape>& IntegrationShapeOperation::GetGeometry() const
{
    return m_annotation.GetGeometry();
}

void IntegrationShapeOperation::UpdateGeometry(polymorphic_value<Types::Shape> shape)
{
    // The area goes to the node's settings and also straight into the output's current spectrum,
    // which therefore shows it without waiting for new data.
    SetMetadataIntShape(shape);
    SetSpectrumMetadataIntShape(shape);
    // An equal shape is not written back, so a caller passing on the annotation's own geometry
    // does not set it a second time.
    if (!IntegrationShapeDetail::SameShape(shape, GetGeometry()))
        m_annotation.SetGeometry(shape);
    SetModified("Qyr::Oskel::DataModel::IntegrationShapeOperation::UpdateGeometry");
}

void IntegrationShapeOperation::OnLabelChanged(const std::wstring& label)
{
    SetMetadataLabel(label);
}

void IntegrationShapeOperation::SetMetadataIntShape(const polymorphic_value<Types::Shape>& shape)
{
    IntegrationShapeDetail::SetNodeProperty(*m_injectionNode, IntegrationShapeDetail::g_areaKey, IntegrationShapeArea(shape));
}

void IntegrationShapeOperation::SetMetadataLabel(const std::wstring& label)
{
    IntegrationShapeDetail::SetNodeProperty(*m_injectionNode, IntegrationShapeDetail::g_labelKey, label);
}

void IntegrationShapeOperation::SetSpectrumMetadataIntShape(const polymorphic_value<Types::Shape>& shape)
{
    IntegrationShapeDetail::SetSpectrumProperty(*m_output->GetSpectrum(), IntegrationShapeDetail::g_areaKey,
                                                IntegrationShapeArea(shape));
}

void IntegrationShapeOperation::SetSpectrumMetadataLabel(const std::wstring& label)
{
    IntegrationShapeDetail::SetSpectrumProperty(*m_output->GetSpectrum(), IntegrationShapeDetail::g_labelKey, label);
}

// ---- EelsIntegrationShapeOperation --------------------------------------------------------------

EelsIntegrationShapeOperation::EelsIntegrationShapeOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                             Annotation& annotation, int channelCount)
    : Operation(experiment),
      m_spectrum(std::make_unique<Spectrum>(experiment, channelCount)),
      m_input(std::make_unique<SingleInput<EelsIntegrationShapeOperation, IEelsSpectrumImageOutput>>(*this)),
      m_output(std::make_unique<SpectrumOutput>(experiment, *this, m_spectrum.get())),
      m_annotation(annotation),
      m_pool(std::make_unique<Imaging::Thread::MultiThreadedPool>(0))
{
    m_pool->SetPriority(-1);
    // The label goes straight into m_spectrum, which this operation owns and the output is built
    // on; there is no injection node here.
    m_labelConnection = m_annotation.ConnectLabelChangedSignal([this](const std::wstring& label) { SetMetadataLabel(label); });
    if (const auto label = m_annotation.GetLabel())
        SetMetadataLabel(*label);
    SetMetadataIntShape(GetGeometry());
}

EelsIntegrationShapeOperation::~EelsIntegrationShapeOperation()
{
    // Both slots capture this operation, so neither may be called once its members start to go.
    m_labelConnection.disconnect();
    m_dataChangedConnection.disconnect();
}

void EelsIntegrationShapeOperation::Connect(IEelsSpectrumImageOutput& output)
{
    m_input->ThrowIfConnected();
    m_input->Connect(output);
    // Must be set before UpdateSumSpectrum, which returns at once without an image.
    m_spectrumImage = &output.GetEelsSpectrumImage();
    m_dataChangedConnection = m_spectrumImage->ConnectSpectrumImageDataChangedSignal(
        [this](const Imaging::rectangle<int>& changed) { OnDataChanged(changed); });
    // Replaces all of the spectrum's metadata, including the label written by the constructor, so
    // the label has to be set again afterwards. The area is rewritten by UpdateSumSpectrum when
    // the shape is a rectangle.
    m_spectrum->SetMetadata(m_spectrumImage->GetMetadata());
    if (const auto label = m_annotation.GetLabel())
        SetMetadataLabel(*label);
    UpdateSumSpectrum();
}

void EelsIntegrationShapeOperation::Disconnect()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
}

IEelsSpectrumImageOutput& EelsIntegrationShapeOperation::Source() const
{
    return m_input->GetSource();
}

ISpectrumOutput& EelsIntegrationShapeOperation::Output()
{
    return *m_output;
}

const polymorphic_value<Types::Shape>& EelsIntegrationShapeOperation::GetGeometry() const
{
    return m_annotation.GetGeometry();
}

void EelsIntegrationShapeOperation::UpdateGeometry(polymorphic_value<Types::Shape> shape)
{
    SetMetadataIntShape(shape);
    // Has to come before UpdateSumSpectrum, which reads the rectangle from the annotation and not
    // from the argument.
    if (!IntegrationShapeDetail::SameShape(shape, GetGeometry()))
        m_annotation.SetGeometry(shape);
    UpdateSumSpectrum();
    SetModified("Qyr::Oskel::DataModel::EelsIntegrationShapeOperation::UpdateGeometry");
}

Imaging::rectangle<long> EelsIntegrationShapeOperation::GetAreaInPixels() const
{
    // A missing geometry gives a null pointer here and throws just like a polygon does.
    const auto* rectangle = dynamic_cast<const Types::RectangleShape*>(GetGeometry().get());
    if (!rectangle)
        throw std::runtime_error("Unsupported Eels integration shape.");
    // Without an image the size is zero, so every bound becomes 0 and the area is empty.
    const auto size = m_spectrumImage ? m_spectrumImage->GetSize() : Imaging::size_2d<int>{};
    const auto& r = rectangle->GetBoundingRectangle();
    // Right and bottom are exclusive. At width 200, a rectangle from 0.25 to 0.5 covers columns 50
    // to 99, and a neighbour starting at 0.5 begins at column 100, so the two share no column and
    // leave no gap.
    return {IntegrationShapeDetail::PixelBound(r.left, size.width), IntegrationShapeDetail::PixelBound(r.top, size.height),
            IntegrationShapeDetail::PixelBound(r.right, size.width), IntegrationShapeDetail::PixelBound(r.bottom, size.height)};
}

void EelsIntegrationShapeOperation::OnDataChanged(const Imaging::rectangle<int>& changed)
{
    const auto area = GetAreaInPixels();
    // Empty rectangles need their own test because the overlap test can accept them: an area with
    // left and right both 20 would pass against a change from 0 to 50.
    const bool areaEmpty = area.right <= area.left || area.bottom <= area.top;
    const bool changedEmpty = changed.right <= changed.left || changed.bottom <= changed.top;
    if (areaEmpty || changedEmpty)
        return;
    // Edges that only touch do not count: an area ending at 50 and a change starting at 50 share
    // no pixel, and the sum cannot have changed.
    const bool overlap = area.left < changed.right && changed.left < area.right && area.top < changed.bottom &&
                         changed.top < area.bottom;
    if (overlap)
        UpdateSumSpectrum();
}

void EelsIntegrationShapeOperation::UpdateSumSpectrum()
{
    // With no image or a shape that is not a rectangle, the previous sum stays and no notification
    // is sent.
    if (!m_spectrumImage || !dynamic_cast<const Types::RectangleShape*>(GetGeometry().get()))
        return;
    const auto area = GetAreaInPixels();
    auto& pixels = m_spectrumImage->GetData();
    const auto size = m_spectrumImage->GetSize();
    // A new raw image is zeroed: only the rectangle's pixels are set.
    const Imaging::raw_image mask = DataProcessing::CreateRawImage(size, 8);
    // The view only points into the mask's memory, so the mask must live until the accumulation is
    // done.
    const Imaging::image_ref<float> maskView{mask.width, mask.height, static_cast<float*>(mask.first_pixel()),
                                             static_cast<std::ptrdiff_t>(mask.pixel_stride),
                                             static_cast<std::ptrdiff_t>(mask.row_stride)};
    // The bounds were clamped to the image size, so the writes stay inside the mask. A rectangle
    // that rounds to no pixels leaves it all zero.
    for (long y = area.top; y < area.bottom; ++y)
        for (long x = area.left; x < area.right; ++x)
            maskView.at(x, y) = 1.0f;
    const auto header = pixels.GetHeader();
    m_spectrum->SetInfo(header.info);
    auto sum = m_spectrum->GetData().get_spectrum_data<float>();
    SetMetadataIntShape(GetGeometry());
    // The buffer is the spectrum's own data and still holds the last result. Each run sums from
    // zero, so repeated changes to the same pixels are not counted twice.
    std::fill(sum.begin(), sum.end(), 0.0f);
    // The region is the full image; the choice of pixels is left to the mask.
    const Imaging::rectangle<int> whole{0, 0, size.width, size.height};
    // The stored encoding is known only at run time; the tag turns it into the type T that the
    // reducer needs at compile time.
    Imaging::Spectrum::DispatchEncoding(header.encoding, [&](auto tag) {
        using T = typename decltype(tag)::type;
        Imaging::Brix::SpectrumReducerTyped<T>::Accumulate(m_pool.get(), pixels, whole, maskView, sum);
    });
    // Sent last, so whoever reacts to it reads the finished sum along with the new info and area.
    m_spectrum->NotifySpectrumDataChanged(m_output.get());
}

void EelsIntegrationShapeOperation::SetMetadataIntShape(const polymorphic_value<Types::Shape>& shape)
{
    // Writes into the result spectrum at once, but does not notify; that is left to
    // UpdateSumSpectrum.
    IntegrationShapeDetail::SetSpectrumProperty(*m_spectrum, IntegrationShapeDetail::g_areaKey, IntegrationShapeArea(shape));
}

void EelsIntegrationShapeOperation::SetMetadataLabel(const std::wstring& label)
{
    IntegrationShapeDetail::SetSpectrumProperty(*m_spectrum, IntegrationShapeDetail::g_labelKey, label);
}

} // namespace Qyr::Oskel::DataModel
