#pragma once
// RotationOperation: shows its source rotated by an angle, cropped by a crop mode, and remembers
// the parent display's rotation. It resamples nothing: the view gets the angle, the crop mode and
// the parent rotation, and draws the source's display node (a GPU image node for an image source,
// the display root of a texture source) rotated. A frame the image node cannot show reaches the
// experiment's error signal with the reason.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/RotationSettings.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "presenters/Rotation.h"

#include <fastsignals/signal.h>

#include <memory>

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}
namespace Qyr::Oskel::ProcessingNetwork {
class ImageNode;
}

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT RotationOperation : public Operation, public Threading::Model<Model::IRotation, Presenter::Rotation>
{
public:
    using RotationChangedSlot = fastsignals::function<void(const double&)>;
    // (angle, crop mode): the angle is the operation's rotation.
    using CropModeChangedSlot = fastsignals::function<void(const double&, const Types::CropMode&)>;

    RotationOperation(Experiment& experiment, Threading::BackgroundWorker& worker, double rotation, Types::CropMode mode,
                      double parentRotation);
    ~RotationOperation() override;
    RotationOperation(const RotationOperation&) = delete;
    RotationOperation& operator=(const RotationOperation&) = delete;

    // The image goes into a GPU image node (made on the first image Connect, kept until
    // Disconnect). Either Connect: std::logic_error "Connecting to an already connected input is
    // not allowed." when that input is connected.
    void Connect(IImageOutput& source);
    void Connect(ITextureOutput& source);

    // Model::IRotation. A change goes to the view, marks the experiment modified and is signalled.
    void SetRotation(double angle) override;
    void SetMode(Types::CropMode mode) override;
    double GetRotation() const override { return m_rotation; }
    Types::CropMode GetMode() override { return m_mode; }

    // Goes to the view and is stored; no comparison, no mark, no signal.
    void SetParentRotation(double angle);
    double GetParentRotation() const { return m_parentRotation; }

    RotationSettings GetRotationSettings() const;
    // The rotation and the crop mode; the parent rotation is not applied.
    void SetRotationSettings(const RotationSettings& settings);

    fastsignals::connection ConnectRotationChanged(RotationChangedSlot slot);
    fastsignals::connection ConnectCropModeChanged(CropModeChangedSlot slot);

    ITextureOutput& Output() const;
    ProcessingNetwork::ImageNode* GetImageNode() const { return m_node.get(); }

    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

protected:
    std::shared_ptr<Threading::BasePresenter> GetDisplayRoot(const IOutput& output) override;

private:
    void SendGeometry();

    Threading::BackgroundWorker& m_worker;
    std::unique_ptr<SingleInput<RotationOperation, IImageOutput>> m_imageInput;
    std::unique_ptr<SingleInput<RotationOperation, ITextureOutput>> m_textureInput;
    std::unique_ptr<TextureOutput> m_output;
    std::unique_ptr<ProcessingNetwork::ImageNode> m_node;
    fastsignals::scoped_connection m_nodeErrors;   // the node's refusals to the experiment
    double m_rotation;
    Types::CropMode m_mode;
    double m_parentRotation;
    fastsignals::signal<void(const double&)> m_rotationChanged;
    fastsignals::signal<void(const double&, const Types::CropMode&)> m_cropModeChanged;
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
