/*
 * Links an image source to a GPU image node and keeps that node's complex mode in step with a
 * rendering-mode trait. The trait is the single place where the mode is held: its change signal
 * drives both the node and an associated display. The node exists only from the first Connect on,
 * so a mode set earlier is kept in the trait and applied when the node is made.
 */
#include "Operations/DisplayComplexImageOperation.h"

#include "Displays/ImageDisplay.h"
#include "ImageNode.h"

#include "Threading/BackgroundWorker.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

DisplayComplexImageOperation::DisplayComplexImageOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                           Types::ComplexRenderingMode mode)
    : Operation(experiment),
      Threading::Model<Model::IDisplayComplexImage, Presenter::DisplayComplexImage>(
          std::make_shared<Presenter::DisplayComplexImage>()),
      m_worker(worker),
      m_input(std::make_unique<SingleInput<DisplayComplexImageOperation, IImageOutput>>(*this)),
      m_output(std::make_unique<TextureOutput>(*this))
{
    m_modeHandler = m_renderingMode.Changed().connect([this](const std::any&) {
        // The trait is also set in this constructor, when there is no node yet; Connect applies
        // the mode later.
        if (m_node)
            ApplyComplexModeToImageNode();
    });
    m_renderingMode.Set(mode);
    m_attachment = Threading::ModelSource<Model::IDisplayComplexImage>::Attach(worker, *this);
}

DisplayComplexImageOperation::~DisplayComplexImageOperation()
{
    // The source is unlinked while the node that provides the sink still exists.
    if (m_input->IsConnected())
        m_input->Disconnect();
    Threading::ModelSource<Model::IDisplayComplexImage>::Detach(m_attachment);
    m_closingConnection.disconnect();
    m_displayConnection.disconnect();
    m_modeHandler.disconnect();
    m_output.reset();
    m_nodeErrors.disconnect();
    m_node.reset();
    m_input.reset();
}

int DisplayComplexImageOperation::NodeSettingOf(Types::ComplexRenderingMode mode)
{
    switch (static_cast<int>(mode)) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 0;
    default:
        throw std::runtime_error("DisplayComplexImageOperation::ApplyComplexModeToImageNode : unsupported complex mode");
    }
}

void DisplayComplexImageOperation::ApplyComplexModeToImageNode()
{
    // The settings are changed on a clone and handed back whole, so the node's other settings keep
    // their values. The reference cast throws std::bad_cast if they are of another type.
    auto settings = m_node->GetSettings().Clone();
    auto& typed = dynamic_cast<ProcessingNetwork::ImageNodeSettings&>(*settings);
    typed.SetComplexMode(NodeSettingOf(m_renderingMode.Get()));
    m_node->SetSettings(typed);
}

void DisplayComplexImageOperation::Connect(IImageOutput& source)
{
    // The input is checked before the node is replaced: a refused second Connect keeps the first
    // connection and its node.
    m_input->ThrowIfConnected();
    // Built before the old node is touched: if the construction throws, the old node and its error
    // connection remain.
    auto node = std::make_unique<ProcessingNetwork::ImageNode>(m_worker, 1);
    m_nodeErrors.disconnect();
    std::swap(m_node, node);
    node.reset();
    m_nodeErrors = m_node->ConnectErrorSignal([this](const std::string& reason) { TriggerError(reason); });
    // The mode is applied before the source is linked, so the first image already meets the right
    // setting. An unsupported mode throws here, before the input is connected.
    ApplyComplexModeToImageNode();
    m_input->Connect(source, m_node->GetSink(1));
    m_child.Set(m_node->GetPresenter());
}

void DisplayComplexImageOperation::SetComplexMode(Types::ComplexRenderingMode mode)
{
    m_renderingMode.Set(mode);
}

void DisplayComplexImageOperation::ConnectToAssociatedDisplay(ImageDisplay& display)
{
    // Assigning the scoped connection drops the slot of an earlier display. The slot holds the
    // display by reference, which is why the closing signal below must disconnect it.
    m_displayConnection = m_renderingMode.Changed().connect([this, &display](const std::any& value) {
        if (m_renderingMode.IsDestroyed())
            return;
        display.NotifyComplexRenderingModeChanged(std::any_cast<Types::ComplexRenderingMode>(value));
    });
    // The signal reports later changes only, so the current mode is sent by hand.
    display.NotifyComplexRenderingModeChanged(m_renderingMode.Get());
    m_closingConnection = display.ConnectClosingSignal([this] { m_displayConnection.disconnect(); });
}

ITextureOutput& DisplayComplexImageOperation::Output() const
{
    return *m_output;
}

void DisplayComplexImageOperation::Disconnect()
{
    if (m_input->IsConnected())
        m_input->Disconnect();
}

void DisplayComplexImageOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

std::shared_ptr<Threading::BasePresenter> DisplayComplexImageOperation::GetDisplayRoot(const IOutput&)
{
    return Presenter();
}

} // namespace Qyr::Oskel::DataModel
