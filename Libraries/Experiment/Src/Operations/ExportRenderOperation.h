#pragma once
// ExportRenderOperation: renders a display chain off screen, as the user sees it, into a pipeline
// image with its acquisition metadata (Export), or into an SVG file (ExportSvg). The display
// library's ExportDisplay draws; the operation owns it, reaches it only through the
// export-render presenter, and pushes each rendering into the pipeline through an image input
// node whose output is this operation's image output.

#include "ExperimentExport.h"
#include "Features/OffscreenRenderingInfrastructure.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "presenters/ExportRenderOperation.h"

#include "Metadata/Metadata.h"
#include "Types/InterpolationMode.h"
#include "Types/ScaleBar.h"

#include <atlbase.h>

#include <memory>
#include <string>
#include <vector>

class QThread;

namespace Pixelbank {
struct IRawImage2;
}
namespace Qyr::Oskel::Widgets {
class ExportDisplay;
}
namespace Qyr::Oskel::DataProcessing {
class ImageInputNode;
}
namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataModel {

class Overlay;

class EXPERIMENT_EXPORT ExportRenderOperation
    : public Operation,
      public Threading::Model<Model::IExportRenderOperation, Presenter::ExportRenderOperation>
{
public:
    // Without a thread in the infrastructure the operation runs a render thread of its own: the
    // display's calls block until the display's thread has run them, so it cannot share the
    // caller's thread.
    ExportRenderOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                          const OffscreenRenderingInfrastructure& infrastructure);
    // Tears the display network down before the display goes.
    ~ExportRenderOperation() override;
    ExportRenderOperation(const ExportRenderOperation&) = delete;
    ExportRenderOperation& operator=(const ExportRenderOperation&) = delete;

    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(ITextureOutput& source);
    void SetName(const std::wstring& name);
    void AddScaleBar(Types::ScaleBarAlignment alignment);
    void AddDataBar();
    // Both keep the overlay alive as long as the operation.
    void AddLabelOverlay(std::shared_ptr<Overlay> overlay);
    void AddAnnotationOverlay(std::shared_ptr<Overlay> overlay);
    void SetInterpolationMode(Types::InterpolationMode mode);
    // Renders and pushes the image with its metadata into the pipeline (on the calling thread).
    void Export();
    void ExportSvg(const std::wstring& path);

    IImageOutput& Output() const;
    // The last rendering (null before the first Export) and its metadata.
    ATL::CComPtr<Pixelbank::IRawImage2> GetRenderedImage() const;
    const MetadataLib::Metadata& GetMetadata() const { return m_metadata; }
    Widgets::ExportDisplay& GetDisplay() const { return *m_display; }

    // The input stays connected until the operation goes.
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

private:
    std::unique_ptr<QThread> m_ownThread;
    std::unique_ptr<Widgets::ExportDisplay> m_display;
    std::unique_ptr<SingleInput<ExportRenderOperation, ITextureOutput>> m_input;
    QThread* m_renderThread = nullptr;
    std::unique_ptr<DataProcessing::ImageInputNode> m_inputNode;
    std::unique_ptr<ImageOutput> m_output;
    ATL::CComPtr<Pixelbank::IRawImage2> m_rendered;
    MetadataLib::Metadata m_metadata;
    std::vector<std::shared_ptr<Overlay>> m_overlays;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
