#pragma once
// ImageExportFeature: the exported form of one displayed image. Given what a feature offers for
// export (an ExportableImageDescriptor) and the export's settings, it builds the chain that draws
// the image as the display shows it - per image its display levels and rotation, a mix when there
// are several, then the off-screen rendering with scale bar, data bar, labels, annotations and
// interpolation - into its output image, or as SVG into the target file. A raw export passes the
// image unchanged into the output image. Progress and the end leave through signals.
//
// Threads: the feature and its operations live on the experiment's worker; the rendering runs on
// the host's off-screen thread (ILogicModel::GetOffscreenRenderingInfrastructure).

#include "ExperimentExport.h"

#include "Features/ExportableImageDescriptor.h"
#include "Features/Feature.h"
#include "Operations/DisplayLevelsOperation.h"
#include "Operations/RotationSettings.h"
#include "Types/ProcessingStep.h"
#include "Types/ScaleBar.h"

#include <fastsignals/signal.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Qyr::Oskel::DataModel {

class DisplayLevelsOperation;
class ExportRenderOperation;
class ExportStorageOperation;
class Image;
class MixOperation;
class RotationOperation;

struct ImageExportSettings
{
    // At least 1: the frames of a series when all are exported; divides the progress.
    std::int32_t imageCount = 1;
    std::wstring path;
    std::int32_t exportScaleBar = 0;
    Types::ScaleBarAlignment scaleBarAlignment{};
    bool exportDataBar = false;
    bool exportLabels = false;
    bool exportAnnotations = false;
    // 2: SVG.
    std::int32_t exportType = 0;
    // True: what the display shows; false: the image data unchanged.
    bool rendered = true;
};

class EXPERIMENT_EXPORT ImageExportFeature : public Feature
{
public:
    using ProgressMap = std::map<Types::ProcessingStep, double>;

    // One chain per image source of a rendered export.
    struct PipelineGroup
    {
        RotationOperation* rotation = nullptr;
        DisplayLevelsOperation* displayLevels = nullptr;
        IImageOutput* sourceOutput = nullptr;
    };

    // Builds the chain. std::invalid_argument, before anything is made, for a rendered export of
    // a descriptor without image sources and for a raw export of several image sources.
    ImageExportFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                       const ExportableImageDescriptor& descriptor, const ImageExportSettings& settings);
    // Removes every operation and the output image from the experiment.
    ~ImageExportFeature() override;

    // A rendered or raw export of the current image; reports the progress of image 0.
    void Export();
    // Writes the rendered image as SVG to the settings' path.
    void ExportSVG();

    fastsignals::connection ConnectExportFinished(fastsignals::function<void()> slot);
    fastsignals::connection ConnectProgressChanged(fastsignals::function<void(const ProgressMap&)> slot);

    Image& GetOutputImage() const { return *m_outputImage; }
    const ImageExportSettings& GetExportSettings() const { return m_settings; }
    const std::vector<PipelineGroup>& GetPipelineGroups() const { return m_pipelineGroups; }
    MixOperation* GetMixOperation() const { return m_mix; }
    ExportRenderOperation* GetRenderOperation() const { return m_render; }
    ExportStorageOperation* GetExportStorageOperation() const { return m_exportStorage; }

    ImageDisplay* GetImageDisplay(const IOutput* output) const override;

private:
    void SetupPipeline();
    void SetupPipelineForRawExport();
    void SetupPipelineForRenderedExport();
    void SetupSingleRenderedImagePipeline();
    void SetupMultipleRenderedImagesPipeline();
    void CreateRenderAndStorage(ITextureOutput& renderInput);
    PipelineGroup& CreatePipelineGroup(const ExportableImageSource& source);
    DisplayLevelsOperation* CreateDisplayLevelsOperation(const DisplayLevelsSettings& settings);
    RotationOperation* CreateRotationOperation(const std::optional<RotationSettings>& settings);
    void ConnectPipelineGroupToMixOperation(const PipelineGroup& group, const std::optional<BlendSettings>& blend);
    void ApplyOverlays();
    void SetInterpolationMode();
    void InitExportingProgress();
    void HandleProgressUpdate(std::int32_t imageIndex);
    void ConnectSources();

    ImageExportSettings m_settings;
    ExportableImageDescriptor m_descriptor;
    Image* m_outputImage = nullptr;
    std::vector<PipelineGroup> m_pipelineGroups;
    MixOperation* m_mix = nullptr;
    ExportStorageOperation* m_exportStorage = nullptr;
    ExportRenderOperation* m_render = nullptr;
    std::shared_ptr<fastsignals::signal<void()>> m_exportFinished;
    std::shared_ptr<fastsignals::signal<void(const ProgressMap&)>> m_progressChanged;
    ProgressMap m_progress;
    bool m_sourcesConnected = false;
};

} // namespace Qyr::Oskel::DataModel
