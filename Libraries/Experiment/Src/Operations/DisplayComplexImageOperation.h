#pragma once
// DisplayComplexImageOperation: prepares a complex-valued image (an FFT, a DPC result) for
// display. The image goes into a GPU image node that converts it to the real quantity the
// rendering mode selects; the node's presenter becomes the child of this operation's presenter.
// It can keep an image display informed of the current rendering mode. A frame the node cannot
// show (complex pixels of no known number format) reaches the experiment's error signal with the
// reason.
//
// Rendering mode -> node setting: 0 -> 1 (modulus), 1 -> 2 (real part), 2 -> 0 (phase).

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "presenters/DisplayComplexImage.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::ProcessingNetwork {
class ImageNode;
}

namespace Qyr::Oskel::DataModel {

class ImageDisplay;

class EXPERIMENT_EXPORT DisplayComplexImageOperation
    : public Operation,
      public Threading::Model<Model::IDisplayComplexImage, Presenter::DisplayComplexImage>
{
public:
    DisplayComplexImageOperation(Experiment& experiment, Threading::BackgroundWorker& worker, Types::ComplexRenderingMode mode);
    ~DisplayComplexImageOperation() override;
    DisplayComplexImageOperation(const DisplayComplexImageOperation&) = delete;
    DisplayComplexImageOperation& operator=(const DisplayComplexImageOperation&) = delete;

    // A new node per connection. std::logic_error "Connecting to an already connected input is
    // not allowed." when connected: the input is checked first, so a refused Connect leaves the
    // connected node in place.
    void Connect(IImageOutput& source);
    // Writes the rendering-mode trait; with a node the mode reaches it at once.
    void SetComplexMode(Types::ComplexRenderingMode mode);
    // Tells the display every mode change (the current one at once) until it closes; a newer
    // display replaces the older one.
    void ConnectToAssociatedDisplay(ImageDisplay& display);

    ITextureOutput& Output() const;
    ProcessingNetwork::ImageNode* GetImageNode() const { return m_node.get(); }

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    // The node setting of a rendering mode; std::runtime_error
    // "DisplayComplexImageOperation::ApplyComplexModeToImageNode : unsupported complex mode" otherwise.
    static int NodeSettingOf(Types::ComplexRenderingMode mode);

protected:
    void ApplyComplexModeToImageNode();
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput& output) override;
    std::shared_ptr<Threading::BasePresenter> CreateAndSetupPresenter(const IOutput& output) { return GetDisplayRoot(output); }

private:
    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<SingleInput<DisplayComplexImageOperation, IImageOutput>> m_input;
    std::unique_ptr<ProcessingNetwork::ImageNode> m_node;
    fastsignals::scoped_connection m_nodeErrors;   // the node's refusals to the experiment
    std::unique_ptr<TextureOutput> m_output;
    fastsignals::scoped_connection m_modeHandler;
    fastsignals::scoped_connection m_displayConnection;
    fastsignals::scoped_connection m_closingConnection;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
