#pragma once
// DisplayLevelsOperation: stands between an image source and its display and owns how grey
// values become screen brightness (automatic or manual levels, the automatic white mode, gamma,
// inversion, the colour table, the outlier fraction, flicker suppression). It computes no pixels:
// the settings are traits of its model, which the view side draws with; an image source feeds a
// GPU image node whose presenter becomes the child of this operation's presenter. A frame the
// node cannot show reaches the experiment's error signal with the reason.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/PipelineOutput.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "presenters/DisplayLevels.h"
#include "presenters/PlotSeries.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>
#include <optional>
#include <vector>

namespace MetadataLib {
struct IMetadata;
}
namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::ProcessingNetwork {
class ImageNode;
}

namespace Qyr::Oskel::DataModel {

struct EXPERIMENT_EXPORT DisplayLevelsSettings {
    bool autoLevels = true;
    bool autoWhiteMode = false;
    // Empty: `levels` is taken.
    std::optional<Imaging::range<double>> manualLevels;
    Imaging::range<double> levels{0.0, 1.0};
    double gamma = 1.0;
    bool inverted = false;
    // Read back false; not applied.
    bool reserved = false;
    Types::ColorLUT colorLut;
    double outlierFraction = 0.001;
    bool suppressFlickering = false;

    bool operator==(const DisplayLevelsSettings& other) const;
};

class EXPERIMENT_EXPORT DisplayLevelsOperation : public Operation,
                                                 public Threading::Model<Model::IDisplayLevels, Presenter::DisplayLevels>
{
public:
    DisplayLevelsOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const DisplayLevelsSettings& settings);
    ~DisplayLevelsOperation() override;
    DisplayLevelsOperation(const DisplayLevelsOperation&) = delete;
    DisplayLevelsOperation& operator=(const DisplayLevelsOperation&) = delete;

    // Feeds the image into the node (input 1); `child` becomes the node's presenter.
    // std::logic_error "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageOutput& source);
    // `child` becomes the source's display root; the same error when connected.
    void Connect(ITextureOutput& source);
    // Feeds the connected image into the node's scope input (input 2).
    // std::logic_error "Can not return the source of an unconnected input." without an image source.
    void ConnectScope();
    std::shared_ptr<Presenter::IPlotPresenter> GetScopePresenter() const;
    // The node's metadata-changed signal (fired on the OpenGL filter's thread).
    fastsignals::connection ConnectToMetadataChanged(
        fastsignals::function<void(const ATL::CComPtr<::MetadataLib::IMetadata>&)> slot);

    DisplayLevelsSettings GetDisplayLevelsSettings() const;
    void SetDisplayLevelsSettings(const DisplayLevelsSettings& settings);

    ITextureOutput& Output() const;
    ProcessingNetwork::ImageNode& GetImageNode() const { return *m_node; }

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

protected:
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput& output) override;
    void Initialize(const DisplayLevelsSettings& settings) { SetDisplayLevelsSettings(settings); }

private:
    void ConnectHandlers();

    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<SingleInput<DisplayLevelsOperation, IImageOutput>> m_imageInput;
    std::unique_ptr<SingleInput<DisplayLevelsOperation, ITextureOutput>> m_textureInput;
    std::unique_ptr<TextureOutput> m_output;
    std::unique_ptr<ProcessingNetwork::ImageNode> m_node;
    fastsignals::scoped_connection m_nodeErrors;   // the node's refusals to the experiment
    PipelineOutputConnection m_scopeConnection;
    Threading::ModelAttachment m_attachment;
    std::vector<fastsignals::scoped_connection> m_handlers;
};

} // namespace Qyr::Oskel::DataModel
