/*
 * Builds a chain of operations in the constructor and runs it on request. In a rendered export
 * each source passes through display levels and rotation, then directly or through a mix into the
 * render operation, whose output is stored in the output image; a raw export has the storage
 * operation alone. The sources are linked only by Export or ExportSVG, so construction moves no
 * image data. The experiment owns the operations and the image, and this class holds plain
 * pointers that it must give back through the experiment.
 */
#include "Features/ImageExportFeature.h"

#include "Displays/Display.h"
#include "Experiment/Experiment.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Logic/ILogicModel.h"
#include "ImageNode.h"
#include "Operations/ExportRenderOperation.h"
#include "Operations/ExportStorageOperation.h"
#include "Operations/MixOperation.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Overlays/LabelOverlay.h"
#include "Overlays/Overlay.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace ImageExportDetail {
constexpr Types::ProcessingStep kExporting{4};
constexpr std::int32_t kDefaultBlendMode = 1;
constexpr double kDefaultBlendWeight = 1.0;

// Refuses, before anything is made, the descriptors the chain cannot export.
const ExportableImageDescriptor& Checked(const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings)
{
    // Called from the initializer list, so a refusal leaves no image or operation behind. Zero
    // sources fail a rendered export, two or more fail a raw one. The rendered setup relies on
    // this when it takes the first source without a check.
    if (settings.rendered && descriptor.sources.empty())
        throw std::invalid_argument("A rendered image export needs at least one image source.");
    if (!settings.rendered && descriptor.sources.size() > 1)
        throw std::invalid_argument("A raw image export takes exactly one image source.");
    return descriptor;
}
} // namespace ImageExportDetail

ImageExportFeature::ImageExportFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                                       const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings)
    : Feature(experiment, worker)
    , m_settings(settings)
    , m_descriptor(ImageExportDetail::Checked(descriptor, settings))
{
    // Made before the pipeline, because the storage operation is created with this image as its
    // target.
    m_outputImage = experiment.CreateImageSeries({});
    m_exportFinished = std::make_shared<fastsignals::signal<void()>>();
    m_progressChanged = std::make_shared<fastsignals::signal<void(const ProgressMap&)>>();
    m_progress[ImageExportDetail::kExporting] = 0.0;
    try {
        SetupPipeline();
    } catch (...) {
        // The destructor does not run for a constructor that throws: take back what was made.
        Experiment& e = GetExperiment();
        // Mirrors the destructor, and a new operation member must be added to both. The pointers
        // start as null, so the tests below tell how far the setup got.
        for (const PipelineGroup& group : m_pipelineGroups) {
            e.RemoveOperation(group.displayLevels);
            e.RemoveOperation(group.rotation);
        }
        if (m_render)
            e.RemoveOperation(m_render);
        if (m_exportStorage)
            e.RemoveOperation(m_exportStorage);
        if (m_mix)
            e.RemoveOperation(m_mix);
        // The image goes last, after the storage operation that refers to it.
        e.RemoveImage(m_outputImage);
        throw;
    }
    InitExportingProgress();
}

ImageExportFeature::~ImageExportFeature()
{
    Experiment& experiment = GetExperiment();
    for (const PipelineGroup& group : m_pipelineGroups) {
        experiment.RemoveOperation(group.displayLevels);
        experiment.RemoveOperation(group.rotation);
    }
    // Null members are normal here: a raw export has no render operation, and an export of one
    // source has no mix.
    if (m_render)
        experiment.RemoveOperation(m_render);
    if (m_exportStorage)
        experiment.RemoveOperation(m_exportStorage);
    if (m_mix)
        experiment.RemoveOperation(m_mix);
    if (m_outputImage)
        experiment.RemoveImage(m_outputImage);
}

void ImageExportFeature::SetupPipeline()
{
    if (m_settings.rendered)
        SetupPipelineForRenderedExport();
    else
        SetupPipelineForRawExport();
}

void ImageExportFeature::SetupPipelineForRawExport()
{
    m_exportStorage = GetExperiment().GetOperationNetwork().CreateOperation<ExportStorageOperation>(m_outputImage);
}

void ImageExportFeature::SetupPipelineForRenderedExport()
{
    // An empty list was refused at construction, so the other branch means at least two sources.
    if (m_descriptor.sources.size() == 1)
        SetupSingleRenderedImagePipeline();
    else
        SetupMultipleRenderedImagesPipeline();
    // Both remaining steps work on m_render and so must follow the branch that creates it.
    ApplyOverlays();
    SetInterpolationMode();
}

void ImageExportFeature::SetupSingleRenderedImagePipeline()
{
    PipelineGroup& group = CreatePipelineGroup(m_descriptor.sources.front());
    CreateRenderAndStorage(group.rotation->Output());
}

void ImageExportFeature::SetupMultipleRenderedImagesPipeline()
{
    // The mix has to exist before the loop, which connects each group to it as soon as the group
    // is made.
    m_mix = GetExperiment().GetOperationNetwork().CreateOperation<MixOperation>();
    for (const ExportableImageSource& source : m_descriptor.sources) {
        // This reference points into m_pipelineGroups and is valid only until the next group is
        // appended, so it is used within this pass and not kept.
        const PipelineGroup& group = CreatePipelineGroup(source);
        ConnectPipelineGroupToMixOperation(group, source.displayGroupSettings.blend);
    }
    CreateRenderAndStorage(m_mix->Output());
}

void ImageExportFeature::CreateRenderAndStorage(ITextureOutput& renderInput)
{
    OperationNetwork& network = GetExperiment().GetOperationNetwork();
    m_render = network.CreateOperation<ExportRenderOperation>(GetExperiment().GetLogic().GetOffscreenRenderingInfrastructure());
    if (m_descriptor.display)
        m_render->SetName(m_descriptor.display->GetLabel());
    m_exportStorage = network.CreateOperation<ExportStorageOperation>(m_outputImage);
    // Linked from the input towards the storage: the mix or the single rotation feeds the render,
    // and the render feeds the output image.
    m_render->Connect(renderInput);
    m_exportStorage->Connect(m_render->Output());
}

ImageExportFeature::PipelineGroup& ImageExportFeature::CreatePipelineGroup(const ExportableImageSource& source)
{
    DisplayLevelsOperation* levels = CreateDisplayLevelsOperation(source.displayGroupSettings.levels);
    RotationOperation* rotation = nullptr;
    // Until the group is in m_pipelineGroups, the cleanup in the constructor cannot see the levels
    // operation, so a failure here has to remove it on the spot.
    try {
        rotation = CreateRotationOperation(source.displayGroupSettings.rotation);
    } catch (...) {
        GetExperiment().RemoveOperation(levels);
        throw;
    }
    // Recorded before the connection is made, so that a throwing Connect leaves both operations to
    // the constructor's cleanup. The source output is only remembered; ConnectSources links it
    // later.
    m_pipelineGroups.push_back(PipelineGroup{rotation, levels, source.imageOutput});
    rotation->Connect(levels->Output());
    return m_pipelineGroups.back();
}

DisplayLevelsOperation* ImageExportFeature::CreateDisplayLevelsOperation(const DisplayLevelsSettings& settings)
{
    return GetExperiment().GetOperationNetwork().CreateOperation<DisplayLevelsOperation>(settings);
}

RotationOperation* ImageExportFeature::CreateRotationOperation(const std::optional<RotationSettings>& settings)
{
    // An image without rotation settings still gets the operation, with zero values, so each chain
    // has the same shape and the next stage can always take the rotation's output.
    auto* rotation = GetExperiment().GetOperationNetwork().CreateOperation<RotationOperation>(0.0, Types::CropMode{0}, 0.0);
    if (settings)
        rotation->SetRotationSettings(*settings);
    return rotation;
}

void ImageExportFeature::ConnectPipelineGroupToMixOperation(const PipelineGroup& group,
                                                            const std::optional<BlendSettings>& blend)
{
    // A source without blend settings enters the mix with the default mode at the full weight of
    // 1.0.
    if (blend)
        m_mix->Connect(group.rotation->Output(), blend->mode, blend->factor);
    else
        m_mix->Connect(group.rotation->Output(), BlendMode{ImageExportDetail::kDefaultBlendMode},
                       ImageExportDetail::kDefaultBlendWeight);
}

void ImageExportFeature::ApplyOverlays()
{
    // The setting is an integer, and a value other than zero adds the bar.
    if (m_settings.exportScaleBar)
        m_render->AddScaleBar(m_settings.scaleBarAlignment);
    if (m_settings.exportDataBar)
        m_render->AddDataBar();
    // Labels and annotations share one overlay list and are told apart by class, so each option
    // walks the list for its own kind; an overlay of neither class is not drawn.
    if (m_settings.exportLabels)
        for (const auto& overlay : m_descriptor.overlays)
            if (dynamic_cast<LabelOverlay*>(overlay.get()))
                m_render->AddLabelOverlay(overlay);
    if (m_settings.exportAnnotations)
        for (const auto& overlay : m_descriptor.overlays)
            if (dynamic_cast<AnnotationOverlay*>(overlay.get()))
                m_render->AddAnnotationOverlay(overlay);
}

void ImageExportFeature::SetInterpolationMode()
{
    // There is one render for the whole mix, so the first source decides the interpolation for all
    // of them.
    const ExportableImageSource& first = m_descriptor.sources.at(0);
    const auto& display = first.displayGroupSettings.display;
    m_render->SetInterpolationMode(display ? display->interpolationMode : Types::InterpolationMode{1});
}

void ImageExportFeature::InitExportingProgress()
{
    m_progress[ImageExportDetail::kExporting] = 0.0;
}

void ImageExportFeature::ConnectSources()
{
    // Once: an export followed by an SVG export of the same image uses the chain already linked.
    if (m_sourcesConnected)
        return;
    for (const PipelineGroup& group : m_pipelineGroups)
        group.displayLevels->Connect(*group.sourceOutput);
    // Set before the flush below, so that a throwing Flush does not make the next export link the
    // sources a second time.
    m_sourcesConnected = true;
    // The levels' display input takes the source's current image when it is linked (the image
    // the display shows, sent before this feature existed): it is taken up before the chain is
    // rendered, so that the export draws that image.
    for (const PipelineGroup& group : m_pipelineGroups)
        group.displayLevels->GetImageNode().Flush();
}

void ImageExportFeature::Export()
{
    if (m_settings.rendered) {
        ConnectSources();
        m_render->Export();
    } else if (m_descriptor.sources.size() == 1) {
        // The raw path skips levels, rotation and rendering: the storage takes the source's output
        // as it is.
        m_exportStorage->Connect(*m_descriptor.sources.front().imageOutput);
    }
    HandleProgressUpdate(0);
}

void ImageExportFeature::ExportSVG()
{
    // Only a rendered export creates m_render, so a raw one is refused before any source is
    // linked.
    if (!m_render)
        throw std::logic_error("An SVG export needs a rendered export.");
    ConnectSources();
    m_render->ExportSvg(m_settings.path);
    // The SVG counts as one image of the series: with imageCount 4 the progress becomes 0.25 and
    // the end is not signalled; with 1 it becomes 1.0 and the end follows.
    m_progress[ImageExportDetail::kExporting] = 1.0 / m_settings.imageCount;
    (*m_progressChanged)(m_progress);
    if (m_settings.imageCount <= 1)
        (*m_exportFinished)();
}

void ImageExportFeature::HandleProgressUpdate(std::int32_t imageIndex)
{
    // The index counts from zero, hence the added one. The cast keeps the fraction: index 0 of 4
    // gives 0.25, where integer division would give 0. Listeners hear the progress before the end.
    m_progress[ImageExportDetail::kExporting] = static_cast<double>(imageIndex + 1) / m_settings.imageCount;
    (*m_progressChanged)(m_progress);
    if (imageIndex + 1 >= m_settings.imageCount)
        (*m_exportFinished)();
}

fastsignals::connection ImageExportFeature::ConnectExportFinished(fastsignals::function<void()> slot)
{
    return m_exportFinished->connect(std::move(slot));
}

fastsignals::connection ImageExportFeature::ConnectProgressChanged(fastsignals::function<void(const ProgressMap&)> slot)
{
    return m_progressChanged->connect(std::move(slot));
}

ImageDisplay* ImageExportFeature::GetImageDisplay(const IOutput*) const
{
    // An export shows nothing on screen, so there is no display for any output.
    return nullptr;
}

} // namespace Qyr::Oskel::DataModel
