#pragma once
// ImageMarkingsCapability: tells the view of an image display that it offers image markings, and
// (m_createToolbarWidgets) whether it also puts the marking widgets in the display's toolbar. The
// creator sets the trait; the camera feature sets it for a "Pixlet" camera.

#include "ExperimentExport.h"
#include "Presenter/CapabilityInterfaces.h"

#include <memory>

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ImageMarkingsCapability
    : public Threading::Model<Model::IImageMarkingsCapability, Presenter::ImageMarkingsCapability>
{
public:
    // On the worker; the trait starts false.
    explicit ImageMarkingsCapability(Threading::BackgroundWorker& worker);
    ~ImageMarkingsCapability() override;
    ImageMarkingsCapability(const ImageMarkingsCapability&) = delete;
    ImageMarkingsCapability& operator=(const ImageMarkingsCapability&) = delete;
    ImageMarkingsCapability(ImageMarkingsCapability&&) = delete;
    ImageMarkingsCapability& operator=(ImageMarkingsCapability&&) = delete;

    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return Presenter(); }

private:
    Threading::ModelAttachment m_attachment;
};

// ScanLineCapability: the image of the display is built scan line by scan line. The view reads and
// may set m_fullFrameUpdates; the model keeps the last value and never acts on it.
class EXPERIMENT_EXPORT ScanLineCapability
    : public Threading::Model<Model::IScanLineCapability, Presenter::ScanLineCapability>
{
public:
    // On the worker; the trait starts false.
    explicit ScanLineCapability(Threading::BackgroundWorker& worker);
    ~ScanLineCapability() override;
    ScanLineCapability(const ScanLineCapability&) = delete;
    ScanLineCapability& operator=(const ScanLineCapability&) = delete;
    ScanLineCapability(ScanLineCapability&&) = delete;
    ScanLineCapability& operator=(ScanLineCapability&&) = delete;

protected:
    std::shared_ptr<Threading::BasePresenter> GetPresenter() override { return Presenter(); }

private:
    Threading::ModelAttachment m_attachment;
};

} // namespace Qyr::Oskel::DataModel
