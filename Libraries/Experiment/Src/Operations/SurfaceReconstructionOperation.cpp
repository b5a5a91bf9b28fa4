/*
 * Builds a small filter graph in the constructor: the reconstruction filter's output feeds the
 * unfiltered output directly and, through a blur and a subtraction, the filtered output. Both
 * branches are linked whether or not filtering is on; switching it changes the filters' enabled
 * flags and the output that Output() picks. Settings are kept in m_settings, and the rotation
 * angle in the base class; ApplySettings pushes both to the filters and has to run after either
 * changes. The destructor takes the graph down in an explicit order, error reporting first and the
 * COM filters last.
 */
#include "Operations/SurfaceReconstructionOperation.h"

#include "CheckedCoCreateInstance.h"
#include "FrameRefusals.h"
#include "FilterSettingTags.h"
#include "ImageFilter.h"
#include "OperationSettings.h"
#include "Operations/ImageStorage.h"
#include "Pipeline/PipelineEnds.h"

#include "ComErrors/HResultException.h"
#include "flumen/Flumen.h"
#include "strainex/NumericFilters.h"

#include <stdexcept>

namespace Qyr::Oskel::DataModel {

namespace SurfaceReconstructionDetail {

// The blur filter's refusal of a sigma, raised before anything changes.
void CheckSigma(double sigma)
{
    try {
        // The kernel is discarded: building it is the check, so this accepts the sigmas the kernel
        // builder accepts. Exceptions of other types pass through unchanged.
        DataProcessing::CreateGaussianKernel(sigma, true);
    } catch (const std::invalid_argument& error) {
        throw std::invalid_argument(std::string("SurfaceReconstructionOperation: Gaussian high-pass ") + error.what());
    }
}

} // namespace SurfaceReconstructionDetail

// If a step throws, the destructor body does not run and the members go in reverse order of
// declaration, which also begins with m_refusals.
SurfaceReconstructionOperation::SurfaceReconstructionOperation(Experiment& experiment, Threading::BackgroundWorker&,
                                                               Image* unfilteredImage, Image* filteredImage,
                                                               const SurfaceReconstructionSettings& settings,
                                                               double detectorRotationAngle, bool decoupled)
    : InputSegmentsOperation(experiment, detectorRotationAngle, decoupled)
{
    // Comes before the filters are created, so a refused sigma ends construction without making a
    // COM object.
    SurfaceReconstructionDetail::CheckSigma(settings.gaussianHighPassSigma);
    m_reconstruction =
        CheckedCoCreateInstance<Strainex::ISurfaceReconstructionFilter>(Strainex::CLSID_SurfaceReconstructionFilter);
    m_arithmetic = CheckedCoCreateInstance<Strainex::IImageArithmeticFilter>(Strainex::CLSID_ImageArithmeticFilter);
    m_blur = std::make_unique<DataProcessing::BlurKernelFilter>(std::make_unique<DataProcessing::OperationSettings>());
    // The callback captures this, so m_refusals must not outlive the operation.
    m_refusals = std::make_unique<DataProcessing::FrameRefusals>([this](const std::string& reason) { TriggerError(reason); });
    m_refusals->Watch(m_reconstruction);
    m_refusals->Watch(m_arithmetic);
    m_blur->ReportRefusalsTo(*m_refusals);
    m_settings = settings;
    m_unfilteredOutput = std::make_unique<ImageOutput>(*this);
    m_filteredOutput = std::make_unique<ImageOutput>(*this);
    m_unfilteredImage = unfilteredImage;
    m_filteredImage = filteredImage;
    Initialize();
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_reconstruction->get_Output(&output), "ISurfaceReconstructionFilter::get_Output");
    // One source object is shared by three readers: the unfiltered output, the blur and the first
    // input of the subtraction.
    auto reconstructed = std::make_shared<Pipeline::ImagingPipelineSource>(output);
    static_cast<IPipelineOutput&>(*m_unfilteredOutput).SetSource(reconstructed);
    static_cast<IPipelineOutput&>(*m_filteredOutput).SetSource(GaussianHighPass(reconstructed));
    // The stores take the outputs by reference, so both outputs must exist by now.
    CreateImageStoreBlockletsIfNeeded();
    ApplySettings();
}

SurfaceReconstructionOperation::~SurfaceReconstructionOperation()
{
    // Dropped first, so that no refusal calls TriggerError while the rest is being torn down.
    m_refusals.reset();
    Disconnect();
    // The stores were built on references to the outputs and go before them.
    m_filteredStore.reset();
    m_unfilteredStore.reset();
    // Each output unlinks its sinks as it is destroyed, while the filters behind it are still
    // held.
    m_filteredOutput.reset();
    m_unfilteredOutput.reset();
    m_blur.reset();
    m_arithmetic.Release();
    m_reconstruction.Release();
}

std::shared_ptr<Pipeline::ISource> SurfaceReconstructionOperation::GaussianFilter(std::shared_ptr<Pipeline::ISource> source)
{
    return m_blur->Connect(source);
}

std::shared_ptr<Pipeline::ISource> SurfaceReconstructionOperation::GaussianHighPass(std::shared_ptr<Pipeline::ISource> source)
{
    // The same source enters twice, plain and blurred. A pixel of 12 whose blurred value is 10
    // leaves 2.
    return Subtract(source, GaussianFilter(source));
}

std::shared_ptr<Pipeline::ISource> SurfaceReconstructionOperation::Subtract(std::shared_ptr<Pipeline::ISource> first,
                                                                            std::shared_ptr<Pipeline::ISource> second)
{
    ThrowIfFailed(m_arithmetic->put_Operation(1), "IImageArithmeticFilter::put_Operation");
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(m_arithmetic->get_Inputs(&pins), "IImageArithmeticFilter::get_Inputs");
    // at() throws std::out_of_range if the filter offers fewer than two input pins.
    auto sinks = PinSinks(pins);
    // The order of the pins matters: the plain image goes to pin 0 and the blurred copy to pin 1,
    // and swapping them would flip the sign of the result.
    sinks.at(0)->Connect(*first);
    sinks.at(1)->Connect(*second);
    ATL::CComPtr<Flumen::IPipelineSource> output;
    ThrowIfFailed(m_arithmetic->get_Output(&output), "IImageArithmeticFilter::get_Output");
    return std::make_shared<Pipeline::ImagingPipelineSource>(output);
}

void SurfaceReconstructionOperation::CreateImageStoreBlockletsIfNeeded()
{
    // A null image means no store for that output; the output itself exists either way.
    if (m_unfilteredImage)
        m_unfilteredStore = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_unfilteredImage, *m_unfilteredOutput, false);
    if (m_filteredImage)
        m_filteredStore = std::make_unique<ImageStoreBlocklet>(GetExperiment(), m_filteredImage, *m_filteredOutput, false);
}

void SurfaceReconstructionOperation::ApplySettings()
{
    ThrowIfFailed(m_reconstruction->put_Integrate(m_settings.integrating ? 1 : 0), "ISurfaceReconstructionFilter::put_Integrate");
    // Narrowed from double to float. The angle comes from the base class, not from m_settings.
    ThrowIfFailed(m_reconstruction->put_Angle(static_cast<float>(GetDetectorRotationAngle())),
                  "ISurfaceReconstructionFilter::put_Angle");
    // Subtraction is off from here until the last call, so it is not enabled while the blur's
    // sigma and enabled flag are changing.
    ThrowIfFailed(m_arithmetic->put_Enabled(VARIANT_FALSE), "IImageArithmeticFilter::put_Enabled");
    m_blur->GetSettings().SetValue<Types::BlurKernelFilterSettings::SigmaTag>(m_settings.gaussianHighPassSigma);
    m_blur->ApplySettings();
    m_blur->SetEnabled(m_settings.filteringEnabled);
    ThrowIfFailed(m_arithmetic->put_Enabled(m_settings.filteringEnabled ? VARIANT_TRUE : VARIANT_FALSE),
                  "IImageArithmeticFilter::put_Enabled");
}

void SurfaceReconstructionOperation::Enable()
{
    InputSegmentsOperation::Enable();
    VARIANT_BOOL integrating = VARIANT_FALSE;
    // The flag is read from the filter rather than from m_settings, and written back as 0 or 1: a
    // VARIANT_TRUE, which is -1, goes back as 1.
    ThrowIfFailed(m_reconstruction->get_Integrate(&integrating), "ISurfaceReconstructionFilter::get_Integrate");
    ThrowIfFailed(m_reconstruction->put_Integrate(integrating != 0 ? 1 : 0), "ISurfaceReconstructionFilter::put_Integrate");
}

void SurfaceReconstructionOperation::SetFilterSettings(bool enabled, double sigma)
{
    // Exact comparison is enough to detect a repeat. NaN equals nothing, so it gets past this test
    // and is left to CheckSigma.
    if (enabled == m_settings.filteringEnabled && sigma == m_settings.gaussianHighPassSigma)
        return;
    // Checked even when filtering is being switched off, since ApplySettings sends the sigma to
    // the blur in both cases.
    SurfaceReconstructionDetail::CheckSigma(sigma);
    m_settings.filteringEnabled = enabled;
    m_settings.gaussianHighPassSigma = sigma;
    ApplySettings();
}

void SurfaceReconstructionOperation::SetDetectorRotationAngle(double angle)
{
    // The base must store the angle first, because ApplySettings reads it back through
    // GetDetectorRotationAngle.
    InputSegmentsOperation::SetDetectorRotationAngle(angle);
    ApplySettings();
}

IImageOutput& SurfaceReconstructionOperation::Output() const
{
    // Chosen at the time of the call: a reference kept from earlier does not follow a later change
    // of the flag.
    return m_settings.filteringEnabled ? *m_filteredOutput : *m_unfilteredOutput;
}

std::vector<std::shared_ptr<Pipeline::ISink>> SurfaceReconstructionOperation::GetSinks()
{
    // The reconstruction filter's pins are the inputs of the whole operation; those of the blur
    // and the subtraction are linked internally and not listed.
    ATL::CComPtr<Flumen::IPipelinePins> pins;
    ThrowIfFailed(m_reconstruction->get_Inputs(&pins), "ISurfaceReconstructionFilter::get_Inputs");
    return PinSinks(pins);
}

void SurfaceReconstructionOperation::UpdateProgress(const ProgressMap& progress)
{
    m_unfilteredOutput->UpdateProgress(progress);
}

} // namespace Qyr::Oskel::DataModel
