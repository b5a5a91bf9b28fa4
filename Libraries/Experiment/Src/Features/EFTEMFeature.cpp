#include "Features/EFTEMFeature.h"

#include "Acquisition/IAcquisition.h"
#include "DisplayCapabilities/DisplayCapabilities.h"
#include "Displays/ImageSeriesDisplay.h"
#include "Experiment/Experiment.h"
#include "Features/FeatureNetwork.h"
#include "Features/ProfileFeatures.h"
#include "Image/Image.h"
#include "Operations/OperationNetwork.h"
#include "Operations/RotationOperation.h"
#include "Operations/SeriesSelectOperation.h"
#include "Operations/TypedOutputs.h"
#include "Overlays/Overlay.h"
#include "Strings/StringConversion.h"

#include <numbers>
#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace EFTEMFeatureDetail {
// The host's angles (degrees) in the unit of the rotation operations (radians).
double Radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}
} // namespace EFTEMFeatureDetail

EFTEMFeatureGroup::EFTEMFeatureGroup() = default;

EFTEMFeatureGroup::~EFTEMFeatureGroup()
{
    outputDisplayGroup.reset();
    inputDisplayGroup.reset();
    if (experiment) {
        for (SeriesSelectOperation* selector : {outputSeriesSelectOperation, inputSeriesSelectOperation}) {
            if (!selector)
                continue;
            selector->Stop();
            selector->Disconnect();
            experiment->RemoveOperation(selector);
        }
        if (inputOperation) {
            inputOperation->Disconnect();
            experiment->RemoveOperation(inputOperation);
        }
    }
    frameSelectedConnection.disconnect();
    trackLastFrameConnection.disconnect();
}

EFTEMFeature::EFTEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                           ICameraAcquisition& acquisition, double rotationAngle, Types::CropMode cropMode)
    : Feature(experiment, worker)
    , m_group(std::make_unique<EFTEMFeatureGroup>())
{
    using Capability = Types::DisplayCapability;
    EFTEMFeatureGroup& group = *m_group;
    group.experiment = &experiment;
    group.rotationAngle = EFTEMFeatureDetail::Radians(rotationAngle);
    group.cropMode = cropMode;
    group.acquisition = &acquisition;
    group.imageSeries = experiment.CreateImageSeries({});
    OperationNetwork& network = experiment.GetOperationNetwork();
    group.inputOperation = network.CreateOperation<CameraInputOperation>(group.imageSeries, acquisition, false);

    group.inputSeriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    const std::wstring label = Conversion::String::FromUtf8(acquisition.GetDisplayName());
    ImageSeriesDisplay* input = experiment.CreateImageSeriesDisplay(
        label, 1, false, *group.imageSeries, 0, {Capability{1}, Capability{12}}, std::string{},
        DisplayView{{0.0, 0.0, 1.0}}, std::vector<Types::Annotation>{});
    input->SetFrameCount(2);
    SeriesSelectOperation* inputSelector = group.inputSeriesSelectOperation;
    group.frameSelectedConnection = input->ConnectFrameSelected(
        [inputSelector](long frame) { inputSelector->SelectFrameAsync(static_cast<unsigned int>(frame)); });
    group.trackLastFrameConnection = input->ConnectTrackLastFrameSelected([inputSelector] { inputSelector->TrackLastFrame(); });
    group.inputDisplayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *input, group.rotationAngle, cropMode, 0.0);
    inputSelector->Connect(group.inputOperation->SeriesOutput());
    group.inputDisplayGroup->SetProjectorMode(acquisition.GetProjectorMode());
    group.inputDisplayGroup->Connect(inputSelector->GetImageOutput());
    inputSelector->TrackLastFrame();

    group.outputSeriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    ImageDisplay* output = experiment.CreateImageDisplay(L"Thickness Map", 1, false, *group.imageSeries,
                                                         {Capability{12}}, std::string{});
    group.outputDisplayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *output, group.rotationAngle, cropMode, 0.0);
    group.outputSeriesSelectOperation->Connect(group.inputOperation->SeriesOutput());
    group.outputDisplayGroup->SetProjectorMode(acquisition.GetProjectorMode());
    group.outputDisplayGroup->Connect(group.outputSeriesSelectOperation->GetImageOutput());
}

EFTEMFeature::EFTEMFeature(Experiment& experiment, Threading::BackgroundWorker& worker,
                           const EFTEMFeatureContext& context)
    : Feature(experiment, worker)
    , m_group(std::make_unique<EFTEMFeatureGroup>())
{
    using Capability = Types::DisplayCapability;
    EFTEMFeatureGroup& group = *m_group;
    group.experiment = &experiment;
    OperationNetwork& network = experiment.GetOperationNetwork();
    group.inputOperation = network.CreateOperation<CameraInputOperation>(context.inputOperation);
    group.inputSeriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    group.outputSeriesSelectOperation = network.CreateOperation<SeriesSelectOperation>();
    group.imageSeries = context.inputOperation.image;
    if (!group.imageSeries)
        throw std::invalid_argument("A saved EFTEM feature needs its image.");
    // A display saved without rotation is shown unturned.
    const RotationSettings rotation = context.display.rotation.value_or(RotationSettings{});
    group.rotationAngle = rotation.rotation;
    group.cropMode = rotation.cropMode;
    DisplayGroupSettings settings;
    settings.levels = context.display.levels;
    settings.rotation = rotation;
    settings.display = context.display.imageDisplayContext;

    ImageDisplayContext inputContext = context.display.imageDisplayContext;
    inputContext.label = L"Input Series";
    inputContext.id = "A";
    ImageSeriesDisplay* input = experiment.CreateImageSeriesDisplay(inputContext);
    input->SetFrameCount(2);
    group.inputDisplayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *input, settings);
    input->AddCapability(Capability{12});
    input->AddCapability(Capability{1});
    SeriesSelectOperation* inputSelector = group.inputSeriesSelectOperation;
    inputSelector->Connect(group.inputOperation->SeriesOutput());
    group.inputDisplayGroup->Connect(inputSelector->GetImageOutput());
    inputSelector->TrackLastFrame();
    if (group.imageSeries->GetFrameCount() > 0) {
        inputSelector->SelectFrameAsync(2);
        inputSelector->Flush(true);
    }

    ImageDisplay* output = experiment.CreateImageDisplay(context.display.imageDisplayContext);
    group.outputDisplayGroup = std::make_unique<RotatableDisplayGroup>(experiment, *output, settings);
    output->AddCapability(Capability{12});
    output->AddCapability(Capability{1});
    SeriesSelectOperation* outputSelector = group.outputSeriesSelectOperation;
    outputSelector->Connect(group.inputOperation->SeriesOutput());
    group.outputDisplayGroup->Connect(outputSelector->GetImageOutput());
    if (group.imageSeries->GetFrameCount() > 0) {
        outputSelector->SelectFrameAsync(static_cast<unsigned int>(context.display.imageDisplayContext.seriesIndex));
        outputSelector->Flush(true);
    }
}

EFTEMFeature::~EFTEMFeature()
{
    m_group.reset();
}

void EFTEMFeature::Reconfigure(ICameraAcquisition& acquisition, long seriesSize)
{
    m_group->acquisition = &acquisition;
    m_group->inputOperation->Connect(acquisition, seriesSize != 0);
}

void EFTEMFeature::AcquisitionCompleted()
{
    auto* series = dynamic_cast<ImageSeriesDisplay*>(GetOutputImageDisplay());
    if (!series)
        return;
    if (m_group->outputSeriesSelectOperation->IsPassthrough())
        series->SetSeriesIndexToLastFrame();
    series->AcquisitionCompleted();
}

IImageOutput* EFTEMFeature::GetImageOutput() const
{
    return &m_group->outputSeriesSelectOperation->GetImageOutput();
}

Image& EFTEMFeature::GetImageSeries() const
{
    return *m_group->imageSeries;
}

const CameraInputOperation& EFTEMFeature::GetInputOperation() const
{
    return *m_group->inputOperation;
}

ImageDisplay* EFTEMFeature::GetInputImageDisplay() const
{
    return m_group->inputDisplayGroup ? dynamic_cast<ImageDisplay*>(m_group->inputDisplayGroup->GetDisplay()) : nullptr;
}

ImageDisplay* EFTEMFeature::GetOutputImageDisplay() const
{
    return m_group->outputDisplayGroup ? dynamic_cast<ImageDisplay*>(m_group->outputDisplayGroup->GetDisplay())
                                       : nullptr;
}

RotationOperation* EFTEMFeature::GetRotationOperation() const
{
    return m_group->outputDisplayGroup ? m_group->outputDisplayGroup->GetRotationOperation() : nullptr;
}

RotationOperation* EFTEMFeature::GetInputRotationOperation() const
{
    return m_group->inputDisplayGroup ? m_group->inputDisplayGroup->GetRotationOperation() : nullptr;
}

DisplayGroupSettings EFTEMFeature::GetDisplayGroupSettings()
{
    return m_group->outputDisplayGroup ? m_group->outputDisplayGroup->GetDisplayGroupSettings() : DisplayGroupSettings{};
}

void EFTEMFeature::SetRotationAngle(double degrees)
{
    const double angle = EFTEMFeatureDetail::Radians(degrees);
    if (RotationOperation* output = GetRotationOperation())
        output->SetRotation(angle);
    if (RotationOperation* input = GetInputRotationOperation())
        input->SetRotation(angle);
}

void EFTEMFeature::SetCropMode(Types::CropMode mode)
{
    if (RotationOperation* output = GetRotationOperation())
        output->SetMode(mode);
}

bool EFTEMFeature::IsVisible() const
{
    ImageDisplay* display = GetOutputImageDisplay();
    return display && display->IsVisible();
}

SeriesSelectOperation* EFTEMFeature::GetInputSeriesSelectOperation() const
{
    return m_group->inputSeriesSelectOperation;
}

SeriesSelectOperation* EFTEMFeature::GetOutputSeriesSelectOperation() const
{
    return m_group->outputSeriesSelectOperation;
}

bool EFTEMFeature::FindDisplay(const Display* display) const
{
    return display && (display == static_cast<const Display*>(GetOutputImageDisplay()) ||
                       display == static_cast<const Display*>(GetInputImageDisplay()));
}

ImageDisplay* EFTEMFeature::GetImageDisplay(const IOutput* output) const
{
    return output && output == static_cast<const IOutput*>(GetImageOutput()) ? GetInputImageDisplay() : nullptr;
}

IImageOutput* EFTEMFeature::GetImageOutput(const Display& display) const
{
    return FindDisplay(&display) ? GetImageOutput() : nullptr;
}

IImageSeriesOutput* EFTEMFeature::GetImageSeriesOutput(const Display& display) const
{
    return FindDisplay(&display) ? &m_group->inputOperation->SeriesOutput() : nullptr;
}

ExportableImageDescriptor EFTEMFeature::GetExportableImageDescriptorFromGroup() const
{
    if (!m_group->outputDisplayGroup)
        throw std::runtime_error("Rotatable display group does not exist.");
    ImageDisplay* display = GetOutputImageDisplay();
    ExportableImageDescriptor descriptor;
    descriptor.kind = 1;
    descriptor.sources.push_back(ExportableImageSource{GetImageOutput(), m_group->outputDisplayGroup->GetDisplayGroupSettings()});
    descriptor.display = display;
    for (auto& overlay : display->CloneOverlays())
        descriptor.overlays.push_back(std::shared_ptr<Overlay>(std::move(overlay)));
    descriptor.label = display->GetLabel();
    return descriptor;
}

std::vector<ExportableImageDescriptor> EFTEMFeature::GetExportableImageDescriptors()
{
    if (!m_group)
        return {};
    return {GetExportableImageDescriptorFromGroup()};
}

double EFTEMFeature::GetRotationAngle() const
{
    RotationOperation* rotation = GetRotationOperation();
    return rotation ? rotation->GetRotation() : 0.0;
}

Types::CropMode EFTEMFeature::GetRotationCropMode() const
{
    RotationOperation* rotation = GetRotationOperation();
    return rotation ? rotation->GetMode() : Types::CropMode{0};
}

template <class Profile, class Context>
Profile* EFTEMFeature::CreateProfile(const Context& context)
{
    ImageDisplay* display = GetOutputImageDisplay();
    if (!display)
        throw std::runtime_error("Rotatable display group does not exist.");
    FeatureNetwork& network = GetFeatureNetwork();
    Feature* parent = network.GetFeature(*display);
    auto profile = std::make_unique<Profile>(GetExperiment(), GetBackgroundWorker(), parent, *display, context);
    Profile* made = profile.get();
    network.AddFeature(std::move(profile));
    network.FireFeatureCreatedSignal(*made);
    return made;
}

IntensityProfileFeature* EFTEMFeature::CreateIntensityProfile(IImageOutput*, IntensityProfileFeatureContext& context)
{
    return CreateProfile<IntensityProfileFeature, IntensityProfileFeatureContext>(context);
}

RadialProfileFeature* EFTEMFeature::CreateRadialProfile(IImageOutput*, RadialProfileFeatureContext& context)
{
    return CreateProfile<RadialProfileFeature, RadialProfileFeatureContext>(context);
}

} // namespace Qyr::Oskel::DataModel
