/*
 * Shows an image or a texture rotated by handing angle, crop mode and parent angle to a presenter;
 * no pixels are rotated here. An image source is routed through an ImageNode whose presenter
 * becomes the child, while a texture source supplies its own display root. The operation keeps its
 * own copy of the geometry and sends it again after each connection. Changes of angle or mode also
 * mark the operation modified and signal listeners.
 */
#include "Operations/RotationOperation.h"

#include "ImageNode.h"

#include "Threading/BackgroundWorker.h"

namespace Qyr::Oskel::DataModel {

RotationOperation::RotationOperation(Experiment& experiment, Threading::BackgroundWorker& worker, double rotation,
                                     Types::CropMode mode, double parentRotation)
    : Operation(experiment),
      Threading::Model<Model::IRotation, Presenter::Rotation>(std::make_shared<Presenter::Rotation>()),
      m_worker(worker),
      m_imageInput(std::make_unique<SingleInput<RotationOperation, IImageOutput>>(*this)),
      m_textureInput(std::make_unique<SingleInput<RotationOperation, ITextureOutput>>(*this)),
      m_output(std::make_unique<TextureOutput>(*this)),
      m_rotation(rotation),
      m_mode(mode),
      m_parentRotation(parentRotation)
{
    m_attachment = Threading::ModelSource<Model::IRotation>::Attach(worker, *this);
    // Gives the presenter the starting geometry, so it is set even before a source is connected.
    SendGeometry();
}

RotationOperation::~RotationOperation()
{
    // Comes first because it still needs the inputs, the node and the view, which are taken down
    // afterwards. It does nothing if no input is connected.
    Disconnect();
    Threading::ModelSource<Model::IRotation>::Detach(m_attachment);
    m_nodeErrors.disconnect();
    m_node.reset();
    m_output.reset();
    m_textureInput.reset();
    m_imageInput.reset();
}

void RotationOperation::SendGeometry()
{
    View().SetRotation(m_rotation);
    View().SetMode(m_mode);
    View().SetParentRotation(m_parentRotation);
}

void RotationOperation::Connect(IImageOutput& source)
{
    m_imageInput->ThrowIfConnected();
    // Disconnect destroys the node, so a new connection normally builds a fresh one along with its
    // error connection.
    if (!m_node) {
        m_node = std::make_unique<ProcessingNetwork::ImageNode>(m_worker, 1);
        m_nodeErrors = m_node->ConnectErrorSignal([this](const std::string& reason) { TriggerError(reason); });
    }
    // The node sits between source and display: it receives the images at its sink, and its
    // presenter is what the view shows.
    m_imageInput->Connect(source, m_node->GetSink(1));
    View().SetChild(m_node->GetPresenter());
    SendGeometry();
}

void RotationOperation::Connect(ITextureOutput& source)
{
    m_textureInput->ThrowIfConnected();
    m_textureInput->Connect(source);
    // A texture source already has something to display, so its root becomes the child directly
    // and no node is needed.
    View().SetChild(source.GetDisplayRoot());
    SendGeometry();
}

void RotationOperation::SetRotation(double angle)
{
    // Setting the same angle again has no effect: listeners are not called and the operation is
    // not marked modified. The signal comes last, so a listener that reads the settings back finds
    // the new angle.
    if (angle == m_rotation)
        return;
    View().SetRotation(angle);
    m_rotation = angle;
    SetModified("Qyr::Oskel::DataModel::RotationOperation::SetRotation");
    m_rotationChanged(m_rotation);
}

void RotationOperation::SetMode(Types::CropMode mode)
{
    if (mode == m_mode)
        return;
    View().SetMode(mode);
    m_mode = mode;
    SetModified("Qyr::Oskel::DataModel::RotationOperation::SetMode");
    // The listener (the display group) passes the angle on as the auxiliary display's rotation,
    // so the signal carries this operation's rotation.
    m_cropModeChanged(m_rotation, m_mode);
}

// Unlike the other two setters, this one neither marks the operation modified nor signals, and it
// sends the angle on even when it is unchanged.
void RotationOperation::SetParentRotation(double angle)
{
    View().SetParentRotation(angle);
    m_parentRotation = angle;
}

RotationSettings RotationOperation::GetRotationSettings() const
{
    return RotationSettings{m_rotation, m_mode, m_parentRotation};
}

// Applies rotation and crop mode through their setters, so each value that differs signals
// separately, rotation first. The parent angle in the settings is not applied; it changes through
// SetParentRotation.
void RotationOperation::SetRotationSettings(const RotationSettings& settings)
{
    SetRotation(settings.rotation);
    SetMode(settings.cropMode);
}

fastsignals::connection RotationOperation::ConnectRotationChanged(RotationChangedSlot slot)
{
    return m_rotationChanged.connect(std::move(slot));
}

fastsignals::connection RotationOperation::ConnectCropModeChanged(CropModeChangedSlot slot)
{
    return m_cropModeChanged.connect(std::move(slot));
}

ITextureOutput& RotationOperation::Output() const
{
    return *m_output;
}

void RotationOperation::Disconnect()
{
    if (m_imageInput->IsConnected()) {
        // The child is the node's presenter, so the view lets go of it before the node is
        // destroyed.
        View().ClearChild();
        m_nodeErrors.disconnect();
        m_node.reset();
        m_imageInput->Disconnect();
    } else if (m_textureInput->IsConnected()) {
        View().ClearChild();
        m_textureInput->Disconnect();
    }
}

void RotationOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

// The operation's own presenter is the root whichever output asks; the connected source hangs
// below it as the child.
std::shared_ptr<Threading::BasePresenter> RotationOperation::GetDisplayRoot(const IOutput&)
{
    return Presenter();
}

} // namespace Qyr::Oskel::DataModel
