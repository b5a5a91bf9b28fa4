/*
 * Rotates incoming image frames and passes them through one exchangeable image filter, whose
 * result is the operation's output. The constructor builds the rotation filter and the image
 * filter and links the image filter to the output; Connect then links the source to the rotation
 * filter and the rotation filter to the image filter. After a change to another filter type the
 * output is linked again but the input is not, so Connect has to be called once more before frames
 * flow. Two refusal reporters, one for the rotation and one for the current filter, turn rejected
 * frames into errors of the experiment.
 */
#include "Operations/ImageFilteringOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "ImageFilter.h"
#include "ImageFilterFactory.h"
#include "OperationSettings.h"
#include "LookupTables.h"
#include "Pipeline/PipelineEnds.h"

#include "Diagnostics/LibraryTexts.h"

#include "ComErrors/HResultException.h"
#include "strainex/Strainex.h"


namespace Qyr::Oskel::DataModel {

ImageFilteringOperation::ImageFilteringOperation(Experiment& experiment, Threading::BackgroundWorker& worker,
                                                 const Types::ImageFilter& type,
                                                 std::unique_ptr<Types::OperationSettings> settings)
    : Operation(experiment)
    , m_input(std::make_unique<SingleInput<ImageFilteringOperation, IImageOutput>>(*this))
    , m_output(std::make_unique<ImageOutput>(*this))
    , m_factory(std::make_unique<DataProcessing::ImageFilterFactory>())
    , m_worker(worker)
{
    m_rotation = CheckedCoCreateInstance<Strainex::IRotationFilter>(Strainex::CLSID_RotationFilter);
    m_rotationRefusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_rotationRefusals->Watch(m_rotation);
    // The factory takes the DataProcessing settings type, so the presenter's settings are moved
    // into a wrapper that is handed over to the new filter.
    auto own = std::make_unique<DataProcessing::OperationSettings>();
    own->SetItems(std::move(settings));
    m_filter = m_factory->CreateFilter(type, std::move(own));
    m_filter->SetModelSink(worker);
    ReportFilterRefusals();
    static_cast<IPipelineOutput&>(*m_output).SetSource(m_filter->GetOutput());
}

ImageFilteringOperation::~ImageFilteringOperation()
{
    // The reporters call TriggerError through a captured this, so they go first, while the
    // operation and both filters still exist.
    m_filterRefusals.reset();
    m_rotationRefusals.reset();
    if (m_input->IsConnected())
        m_input->Disconnect();
    m_rotation.Release();
    m_factory.reset();
    m_filter.reset();
    m_output.reset();
    m_input.reset();
}

// Listens to the current filter's refusals only: those of a filter replaced are no longer heard
// (and its objects are let go).
void ImageFilteringOperation::ReportFilterRefusals()
{
    // Reset before the new reporter is made: with the assignment alone, the old one would still
    // exist while its successor is built.
    m_filterRefusals.reset();
    m_filterRefusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_filter->ReportRefusalsTo(*m_filterRefusals);
}

void ImageFilteringOperation::Connect(IImageOutput& output)
{
    ATL::CComPtr<Flumen::IPipelineInput> input;
    ThrowIfFailed(m_rotation->get_Input(&input), "IRotationFilter::get_Input");
    // Throws before anything is linked, so a second Connect leaves the existing connection as it
    // is.
    m_input->ThrowIfConnected();
    m_input->Connect(output, std::make_shared<Pipeline::ImagingPipelineSink>(input));
    ATL::CComPtr<Flumen::IPipelineSource> rotated;
    ThrowIfFailed(m_rotation->get_Output(&rotated), "IRotationFilter::get_Output");
    m_filter->Connect(std::make_shared<Pipeline::ImagingPipelineSource>(rotated));
}

void ImageFilteringOperation::Disconnect()
{
    m_input->Disconnect();
}

void ImageFilteringOperation::UpdateProgress(const ProgressMap& progress)
{
    m_output->UpdateProgress(progress);
}

Types::ImageFilter ImageFilteringOperation::GetFilterType() const
{
    return m_filter->GetType();
}

std::wstring ImageFilteringOperation::GetLabel() const
{
    return m_filter->GetLabel();
}

std::unique_ptr<Types::OperationSettings> ImageFilteringOperation::GetUserOperationSettings(bool flag) const
{
    return m_filter->GetUserOperationSettings(flag);
}

fastsignals::connection ImageFilteringOperation::ConnectToComputeModeSwitchSignal(fastsignals::function<void()> slot)
{
    return m_filter->ConnectComputeModeSwitch(std::move(slot));
}

void ImageFilteringOperation::SetRotationAngle(double angle)
{
    ThrowIfFailed(m_rotation->put_Angle(angle), "IRotationFilter::put_Angle");
}

void ImageFilteringOperation::SetRotationCropMode(Types::CropMode mode)
{
    const auto it = g_cropModeMap.find(mode);
    // A mode missing from the map throws before the filter is touched, so the old crop mode stays
    // in force.
    if (it == g_cropModeMap.end())
        Exception::ThrowInvalidMapKey();
    ThrowIfFailed(m_rotation->put_CropMode(it->second), "IRotationFilter::put_CropMode");
}

void ImageFilteringOperation::CreateImageFilter(Types::ImageFilter type,
                                                std::unique_ptr<DataProcessing::OperationSettings> settings)
{
    m_filter = m_factory->CreateFilter(type, std::move(settings));
    ReportFilterRefusals();
}

void ImageFilteringOperation::ChangeImageFilter(Types::ImageFilter type,
                                                std::unique_ptr<DataProcessing::OperationSettings> settings)
{
    // The same type keeps the filter object, and with it the links to the rotation filter and the
    // output and the refusal reporter.
    if (type == m_filter->GetType())
    {
        m_filter->SetSettings(std::move(settings));
        return;
    }
    // Built first: a type without a filter leaves everything as it was.
    auto replacement = m_factory->CreateFilter(type, std::move(settings));
    replacement->SetModelSink(m_worker);
    // The input is cut while the old filter is still alive; the swap follows, then the reporter
    // and the output move to the new filter.
    Disconnect();
    m_filter = std::move(replacement);
    ReportFilterRefusals();
    static_cast<IPipelineOutput&>(*m_output).SetSource(m_filter->GetOutput());
}

} // namespace Qyr::Oskel::DataModel
