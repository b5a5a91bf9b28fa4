#include "Operations/MaskFoldedFftOperation.h"

#include "Annotations/Annotation.h"
#include "CheckedCoCreateInstance.h"
#include "DataAccessNode.h"
#include "Image/Image.h"
#include "Imaging/RawImages.h"
#include "Pipeline/DataAccessObserver.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "Diagnostics/Exception.h"
#include "KELVO/KelvoException.h"
#include "Threading/BackgroundWorker.h"
#include "Types/Shape.h"
#include "conduvia/Conduvia.h"
#include "pixelbank/Pixelbank.h"
#include "strainex/NumericFilters.h"

#include <atomic>
#include <optional>
#include <utility>
#include <cstring>

namespace Qyr::Oskel::DataModel {

namespace MaskFoldedFftDetail {

constexpr const char* ConnectStep = "Qyr::Oskel::DataModel::MaskFoldedFftOperation::Connect";
constexpr const char* PipelineStep = "Qyr::Oskel::DataModel::MaskFoldedFftOperation::CreateImagingPipeline";
constexpr const char* UpdateStep = "Qyr::Oskel::DataModel::MaskFoldedFftOperation::UpdateFilterSettings";
constexpr const char* MaskStep = "Qyr::Oskel::DataModel::MaskFoldedFftOperation::ComputeMask";
constexpr const char* NotAnnular = "AnnularOverlay is required by MaskFoldedFftOperation. Did you forget to update me?";

template <typename Filter>
std::shared_ptr<Pipeline::ImagingPipelineSink> InputOf(Filter* filter)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(filter->get_Input(&input), "get_Input");
    return std::make_shared<Pipeline::ImagingPipelineSink>(input);
}

// The pixel coordinate whose position is tested: the exact centre in the pixel that holds it,
// else the pixel's edge nearer the centre line.
double SamplePosition(int index, int size, int origin, double centre)
{
    if (origin + index <= centre && centre <= origin + index + 1)
        return centre;
    return index < size / 2 ? index + 1 : index;
}

} // namespace MaskFoldedFftDetail

// Posts a check of the folded FFT's size to the worker when a folded FFT is complete: the mask is
// made for the first one and made again when the size changes (the mask filter holds a frame until
// a mask of its size is set). One check waits at a time.
struct MaskFoldedFftOperation::FrameSizeObserver : Qyr::Imaging::Pipeline::DataAccessObserver
{
    explicit FrameSizeObserver(MaskFoldedFftOperation& owner) : operation(owner) {}
    void OnEvent1() override
    {
        if (posted.exchange(true))
            return;
        operation.m_pendingMask = operation.m_worker.Schedule([this] {
            posted = false;
            try
            {
                if (operation.FoldedSizeChanged())
                    operation.UpdateFilterSettings();
            }
            catch (const std::exception& error)
            {
                operation.TriggerError(error.what());
            }
        });
    }
    MaskFoldedFftOperation& operation;
    std::atomic<bool> posted{false};
};

MaskFoldedFftOperation::MaskFoldedFftOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                               Annotation* annotation)
    : Operation(experiment)
    , m_annotation(annotation)
    , m_worker(worker)
{
    m_filter = CheckedCoCreateInstance<Strainex::IFftMaskFilter>(Strainex::CLSID_FftMaskFilter);
    m_input = std::make_unique<SingleInput<MaskFoldedFftOperation, IImageOutput>>(*this);
    m_snapshot = CheckedCoCreateInstance<Conduvia::IRetainedDataFilter>(Conduvia::CLSID_RetainedDataFilter);
    CreateImagingPipeline();
}

MaskFoldedFftOperation::~MaskFoldedFftOperation()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
    if (m_firstFrame)
    {
        m_firstFrame->RemoveObserver(m_observer.get());
        m_firstFrame.reset();
    }
    m_pendingMask.Cancel();
    m_destroyedConnection.disconnect();
    m_shapeConnection.disconnect();
    m_output.reset();
    m_snapshot.Release();
    m_input.reset();
    m_filter.Release();
}

void MaskFoldedFftOperation::CreateImagingPipeline()
{
    KELVO::RunStep(MaskFoldedFftDetail::PipelineStep, [this] {
        ATL::CComPtr<Flumen::IPipelineSource> output;
        ThrowIfFailed(m_filter->get_Output(&output), "IFftMaskFilter::get_Output");
        m_output = std::make_unique<ImageOutput>(*this, std::make_shared<Pipeline::ImagingPipelineSource>(output));
        if (m_annotation)
        {
            m_annotation->SetAnnotationType(Annotation::Type::Internal);
            m_destroyedConnection = m_annotation->OnDestroyed([this] {
                m_shapeConnection.disconnect();
                m_annotation = nullptr;
            });
        }
    });
}

void MaskFoldedFftOperation::Connect(IImageOutput& folded)
{
    KELVO::RunStep(MaskFoldedFftDetail::ConnectStep, [&] {
        if (m_annotation)
            m_shapeConnection = m_annotation->ConnectShapeChangedSignal([this](const auto&) {
                KELVO::RunStep(MaskFoldedFftDetail::UpdateStep, [this] { UpdateFilterSettings(); });
            });
        IPipelineOutput& pipeline = folded;
        auto source = pipeline.GetSource();
        if (source)
        {
            auto snapshotInput = MaskFoldedFftDetail::InputOf(m_snapshot.p);
            snapshotInput->Disconnect();
            snapshotInput->Connect(*source);
        }
        if (source && !m_firstFrame)
        {
            // Every complete folded FFT is checked for a new size (the first one has none yet).
            // The check follows the snapshot's link and comes before the size is first read: a
            // frame sent before it is in the snapshot when the size is read below, and one sent
            // after it is seen by the check. (Read first, a frame sent in between would be held
            // by the mask filter for a mask nobody makes.)
            m_observer = std::make_unique<FrameSizeObserver>(*this);
            m_firstFrame = std::make_unique<DataProcessing::DataAccessNode>();
            m_firstFrame->AddObserver(m_observer.get());
            m_firstFrame->GetSink(1)->Connect(*source);
        }
        UpdateFilterSettings();
        m_input->ThrowIfConnected();
        m_input->Connect(folded, MaskFoldedFftDetail::InputOf(m_filter.p));
    });
}

void MaskFoldedFftOperation::Disconnect()
{
    // The annotation's destruction stays followed: a later Connect must not read a freed one.
    if (m_input->IsConnected())
        m_input->Disconnect();
}

void MaskFoldedFftOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

void MaskFoldedFftOperation::UpdateFilterSettings()
{
    KELVO::RunStep(MaskFoldedFftDetail::UpdateStep, [this] {
        if (!m_annotation)
            return;   // the last mask stays
        const auto size = LastFoldedSize();
        if (!size)
            return;   // no folded FFT yet: nothing to size the mask by
        const auto [width, height] = *size;
        // The unfolded width a folded width stands for: 2w - 2, and 1 for the transform of a frame
        // one pixel wide (its one column).
        const int unfolded = width == 1 ? 1 : static_cast<int>(2 * width - 2);
        auto mask = ComputeMask({0, 0, unfolded, static_cast<int>(height)});
        ThrowIfFailed(m_filter->SetMask(mask), "IFftMaskFilter::SetMask");
        m_mask = mask;
        m_maskedWidth = width;
        m_maskedHeight = height;
    });
}

std::optional<std::pair<long, long>> MaskFoldedFftOperation::LastFoldedSize()
{
    ThrowIfFailed(m_snapshot->Flush(), "IRetainedDataFilter::Flush");
    ATL::CComPtr<Pixelbank::IRawImage2> folded;
    ThrowIfFailed(m_snapshot->get_Image(&folded), "IRetainedDataFilter::get_Image");
    if (!folded)
        return std::nullopt;
    ATL::CComPtr<Pixelbank::IRawImageFormat> format;
    ThrowIfFailed(folded->get_Format(&format), "IRawImage2::get_Format");
    LONG width = 0;
    LONG height = 0;
    ThrowIfFailed(format->get_Width(&width), "IRawImageFormat::get_Width");
    ThrowIfFailed(format->get_Height(&height), "IRawImageFormat::get_Height");
    return std::pair<long, long>{width, height};
}

bool MaskFoldedFftOperation::FoldedSizeChanged()
{
    // Only the sizes: the annotation is read (by UpdateFilterSettings) when a new mask is due.
    const auto size = LastFoldedSize();
    return size && (!m_mask || size->first != m_maskedWidth || size->second != m_maskedHeight);
}

ATL::CComPtr<Pixelbank::IRawImage2> MaskFoldedFftOperation::ComputeMask(const Qyr::Imaging::rectangle<int>& area) const
{
    return KELVO::RunStep(MaskFoldedFftDetail::MaskStep, [&] {
        try
        {
            if (!m_annotation)
                throw std::invalid_argument("no annotation");
            const Types::Annotation data = m_annotation->GetData();
            const auto* ring = dynamic_cast<const Types::AnnularShape*>(data.shape.get());
            if (!ring)
                throw std::invalid_argument("not an annulus");
            const int w = area.right - area.left;
            const int h = area.bottom - area.top;
            const double cx = w * ring->GetCenter().x;
            const double cy = h * ring->GetCenter().y;
            const double e = 1.0 / w;
            const auto pixelType = Image::PixelTypeFromEncoding(0, 8);
            auto image = DataProcessing::CreateRawImage({w, h}, static_cast<int>(pixelType));
            auto* pixels = static_cast<unsigned char*>(image.first_pixel());
            for (int j = 0; j < h; ++j)
            {
                const double v = MaskFoldedFftDetail::SamplePosition(j, h, area.top, cy) / h;
                for (int k = 0; k < w; ++k)
                {
                    const double u = MaskFoldedFftDetail::SamplePosition(k, w, area.left, cx) / w;
                    const bool inside = ring->Contains({u, v}, e) || ring->Contains({1.0 - u + e, 1.0 - v + e}, e);
                    pixels[static_cast<std::size_t>(j) * static_cast<std::size_t>(image.row_stride) + k] = inside ? 1 : 0;
                }
            }
            ATL::CComPtr<Pixelbank::IRawImage2> result = image.com_image;
            return result;
        }
        catch (...)
        {
            QYR_THROW(Exception::Warning(MaskFoldedFftDetail::NotAnnular));
        }
    });
}

} // namespace Qyr::Oskel::DataModel
