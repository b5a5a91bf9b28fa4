#pragma once
// ImageFilteringOperation: rotates the frames of an image output with the pipeline's rotation
// filter, filters them with one image filter (Gaussian blur, average, radial Wiener, high-pass) and
// offers the result as its image output. The filter's settings are editable through their
// presenter on the worker given at construction; the filter type can be switched.
//
// ChangeImageFilter to another type builds the new filter first: when that fails (an unsupported
// type) the old filter, the output's source and the input's connection stay as they were.
//
// A frame the turn or the filter cannot take (pixels that are not real numbers, for the filters;
// pixels whose components have no known number format, for a turn that interpolates) is reported
// on the experiment's error signal with its reason, so the result's pane says why it stays empty.

#include "ExperimentExport.h"
#include "Operations/Operation.h"
#include "Operations/SingleInput.h"
#include "Operations/TypedOutputs.h"

#include "Types/CropMode.h"
#include "presenters/ImageDisplay.h"
#include "presenters/OperationSettings.h"

#include <atlbase.h>
#include <fastsignals/signal.h>

#include <memory>
#include <string>

namespace Strainex {
struct IRotationFilter;
}

namespace Qyr::Oskel::Threading {
class BackgroundWorker;
}

namespace Qyr::Oskel::DataProcessing {
class FrameRefusals;
class ImageFilter;
class ImageFilterFactory;
class OperationSettings;
} // namespace Qyr::Oskel::DataProcessing

namespace Qyr::Oskel::DataModel {

class EXPERIMENT_EXPORT ImageFilteringOperation : public Operation
{
public:
    // std::runtime_error "Unsupported filter type" for a type without a filter.
    ImageFilteringOperation(Experiment& experiment, Threading::BackgroundWorker& worker, const Types::ImageFilter& type,
                            std::unique_ptr<Types::OperationSettings> settings);
    ~ImageFilteringOperation() override;

    // Links the source to the rotation filter, and the rotation filter to the image filter.
    // "Connecting to an already connected input is not allowed." when connected.
    void Connect(IImageOutput& output);
    // Disconnects the input; the filter stays behind the rotation filter.
    void Disconnect() override;
    void UpdateProgress(const ProgressMap& progress) override;

    IImageOutput& GetImageOutput() const { return *m_output; }
    Types::ImageFilter GetFilterType() const;
    std::wstring GetLabel() const;
    std::unique_ptr<Types::OperationSettings> GetUserOperationSettings(bool flag) const;
    // The slot follows the current filter: after a change of type it is no longer called.
    fastsignals::connection ConnectToComputeModeSwitchSignal(fastsignals::function<void()> slot);
    void SetRotationAngle(double angle);
    // Crop modes 0, 1 and 2 are written as 0, 1 and 2.
    void SetRotationCropMode(Types::CropMode mode);
    // Replaces the filter; the output's source and the connections are left as they were.
    void CreateImageFilter(Types::ImageFilter type, std::unique_ptr<DataProcessing::OperationSettings> settings);
    // The same type: the filter takes the settings. Another type: the new filter is built, the
    // input disconnected, the old filter replaced and the output's source set to the new one.
    void ChangeImageFilter(Types::ImageFilter type, std::unique_ptr<DataProcessing::OperationSettings> settings);

    DataProcessing::ImageFilter& GetFilter() const { return *m_filter; }

private:
    std::unique_ptr<SingleInput<ImageFilteringOperation, IImageOutput>> m_input;
    std::unique_ptr<ImageOutput> m_output;
    std::unique_ptr<DataProcessing::ImageFilter> m_filter;
    std::unique_ptr<DataProcessing::ImageFilterFactory> m_factory;
    ATL::CComPtr<Strainex::IRotationFilter> m_rotation;
    Threading::BackgroundWorker& m_worker;
    // Frames the turn, and the current filter, refuse reach the experiment's error signal.
    std::unique_ptr<DataProcessing::FrameRefusals> m_rotationRefusals;
    std::unique_ptr<DataProcessing::FrameRefusals> m_filterRefusals;

    void ReportFilterRefusals();
};

} // namespace Qyr::Oskel::DataModel
