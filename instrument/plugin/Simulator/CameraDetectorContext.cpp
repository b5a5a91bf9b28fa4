// The context of a simulated camera.
#include "Simulator/CameraDetectorContext.h"

#include "Base/CameraDetectorContext.h"
#include "Core/CallPattern.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ImageSeries.h"
#include "Simulator/SimulatorFactories.h"

#include <Keelson/ImageHelper.h>
#include <Keelson/Logging.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>

namespace Qyr::Tem::Kelvo::Simulator {

using Base::RunTraced;

namespace CameraDetectorContextDetail {
// The log source for the construction message and for the warnings GetOutput writes when it falls
// back, so both can be found under one name.
const wchar_t* const LogSource = L"CameraDetectorContext_Simulator";
} // namespace CameraDetectorContextDetail

// A new context has no input filter and latency mode value 0. The filter arrives later, when a
// simulated task takes this context in its SetContext.
CameraDetectorContext::CameraDetectorContext(std::shared_ptr<ICameraDetectorContext> real, IInstrument* instrument,
                                             std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
    Logging::Logger::GetInstance()->WriteInfo(CameraDetectorContextDetail::LogSource,
                                              std::string("Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::CameraDetectorContext"));
}

// Defaulted here rather than in the header, because the header only forward-declares the filter
// interface that a member points to; its full type is included in this file.
CameraDetectorContext::~CameraDetectorContext() = default;

IDetector& CameraDetectorContext::GetDetector()
{
    // The explicit reference return type matters: a lambda without it would deduce a plain
    // IDetector and try to return a copy instead of the real detector itself.
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::GetDetector", [&]() -> IDetector& { return m_real->GetDetector(); });
}

// Tries a model's image first if the configuration names a model for the task, else the task's
// image series. Whatever fails inside the try block ends in a warning and the real context's
// output; failures before it reach the caller.
ATL::CComPtr<Flumen::IPipelineSource> CameraDetectorContext::GetOutput()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::GetOutput", [&] {
        // Checked outside the try block, so a missing manager raises to the caller instead of
        // falling back to the real output. The manager is not used further here, but stays
        // referenced until the output has been produced.
        auto manager = CreateSimulatorManager();
        if (!manager)
            throw KelvoException("Not valid Simulator manager");
        // This name is the key for everything that follows: the model lookup, the image, the
        // series and the warning text.
        const std::wstring task = SampleName(m_instrument);
        auto helper = CreateImageHelper();
        try {
            // An empty model name means the task has no model and is served from its series of
            // files.
            const std::wstring model = m_configuration->GetModel(task);
            if (!model.empty()) {
                // This exception is caught a few lines below, so the caller does not see it: a
                // task set to the camera model gets a warning in the log and the real output.
                if (model == L"CameraDetectorModel")
                    throw KelvoNotSupportedException("Not Supported. CameraDetectorModel supports only Vistrel.");
                // The image is made before the filter is checked, so a model that fails does so
                // whether or not a filter has been set.
                auto image = CreateDetectorModel(model, m_instrument, m_configuration)->GetSimulatedImage(task);
                // A local copy of the pointer, so the load keeps using one filter even if
                // SetInputFilter puts another in place meanwhile.
                auto filter = InputFilter();
                if (!filter)
                    throw KelvoException("The input filter has not been set!");
                return helper->LoadPipelineSourceImage(image, filter);
            }
            // Uses the current position in the series; moving on is the job of LoadNextImage,
            // which the simulated task calls after its Wait.
            return LoadSeriesOutput(*m_configuration, task, CameraContextImageIndex(), CameraDetectorContextDetail::LogSource, InputFilter(), *helper);
        } catch (...) {
            // Nothing is rethrown here, so control drops out of the handler to the real output
            // below.
            WarnFailedLoad(CameraDetectorContextDetail::LogSource, task, "It is not possible to load the image");
        }
        // Outside the try block: if the real context fails as well, that exception goes to the
        // caller.
        return m_real->GetOutput();
    });
}

void CameraDetectorContext::SetLatencyPerformanceMode(LatencyPerformanceMode mode)
{
    // The member is atomic, so the mode can be set and read from different threads without the
    // filter's mutex.
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::SetLatencyPerformanceMode", [&] { m_latencyMode = mode; });
}

LatencyPerformanceMode CameraDetectorContext::GetLatencyPerformanceMode()
{
    // The explicit load makes the lambda return the plain mode. Returning the member itself would
    // deduce std::atomic, which cannot be copied.
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::GetLatencyPerformanceMode", [&] { return m_latencyMode.load(); });
}

#define QYR_SIMULATED_CAMERA_CONTEXT_FORWARD(Result, Name, Parameters, Arguments, Samples) \
    QYR_SIMULATED_FORWARD(CameraDetectorContext, Result, Name, Parameters, Arguments)
// Defines the forwarded settings. GetDetector, GetOutput and the latency mode are not in this
// table and are written by hand above; adding a row for one of them would define it twice.
QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_SIMULATED_CAMERA_CONTEXT_FORWARD)
#undef QYR_SIMULATED_CAMERA_CONTEXT_FORWARD

std::shared_ptr<Base::CameraDetectorContext> CameraDetectorContext::GetContextReal()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::GetContextReal", [&] {
        // A null real context fails this cast too, so callers get either a usable pointer or the
        // exception, never null.
        auto real = std::dynamic_pointer_cast<Base::CameraDetectorContext>(m_real);
        if (!real)
            throw KelvoException("Wrong use of CameraDetectorContext within the simulator");
        return real;
    });
}

void CameraDetectorContext::SetInputFilter(const MtaComPtr<Conduvia::IInputFilter>& filter)
{
    // The lock covers both the comparison and the assignment, so a concurrent InputFilter call
    // sees either the old filter or the new one.
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::SetInputFilter", [&] {
        std::lock_guard lock(m_filterMutex);
        // Compares the interface pointers, so setting the same filter again, as happens when a
        // task is given the same context twice, leaves the held reference alone.
        if (m_inputFilter.Get() != filter.Get())
            m_inputFilter = filter;
    });
}

MtaComPtr<Conduvia::IInputFilter> CameraDetectorContext::InputFilter()
{
    // The returned copy is made before the guard unlocks, so the caller has its own pointer and
    // needs no lock while using it.
    std::lock_guard lock(m_filterMutex);
    return m_inputFilter;
}

void CameraDetectorContext::LoadNextImage()
{
    // The lambda captures nothing: the index is not a member of this context but is reached
    // through a free function. Advancing it here therefore moves the position for other camera
    // contexts too.
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::CameraDetectorContext::LoadNextImage", [] { CameraContextImageIndex().Advance(); });
}

std::shared_ptr<CameraDetectorContext> CreateSimulatedCameraDetectorContext(std::shared_ptr<ICameraDetectorContext> real, IInstrument* instrument,
                                                                            std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<CameraDetectorContext>(std::move(real), instrument, std::move(configuration));
}

} // namespace Qyr::Tem::Kelvo::Simulator
