// The context of the simulated viewing-screen camera.
#include "Simulator/VistrelDetectorContext.h"

#include "Base/VistrelDetectorContext.h"
#include "Core/CallPattern.h"
#include "Simulator/DetectorModels.h"
#include "Simulator/ImageSeries.h"
#include "Simulator/SimulatorFactories.h"

#include <Keelson/ImageHelper.h>
#include <Keelson/Logging.h>
#include <conduvia/Conduvia.h>
#include <flumen/Flumen.h>
#include <pixelbank/Pixelbank.h>

namespace Qyr::Tem::Kelvo::Simulator {

using Base::RunTraced;

namespace VistrelDetectorContextDetail {
const wchar_t* const LogSource = L"VistrelDetectorContext_Simulator";
} // namespace VistrelDetectorContextDetail

VistrelDetectorContext::VistrelDetectorContext(std::shared_ptr<IVistrelDetectorContext> real, IInstrument* instrument,
                                               std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
    Logging::Logger::GetInstance()->WriteInfo(VistrelDetectorContextDetail::LogSource,
                                              std::string("Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::VistrelDetectorContext"));
}

VistrelDetectorContext::~VistrelDetectorContext() = default;

IDetector& VistrelDetectorContext::GetDetector()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::GetDetector", [&]() -> IDetector& { return m_real->GetDetector(); });
}

ATL::CComPtr<Flumen::IPipelineSource> VistrelDetectorContext::GetModelOutput(const std::wstring& task, Utilities::ImageHelper& helper)
{
    const std::wstring model = m_configuration->GetModel(task);
    if (model.empty())
        return nullptr;
    auto image = CreateDetectorModel(model, m_instrument, m_configuration)->GetSimulatedImage(task);
    if (!image)
        return nullptr;
    auto filter = InputFilter();
    if (!filter)
        throw KelvoException("The input filter has not been set!");
    MtaComPtr<Pixelbank::IRawImage2> copy(image.Get());
    return helper.LoadPipelineSourceImage(copy, filter);
}

ATL::CComPtr<Flumen::IPipelineSource> VistrelDetectorContext::GetOutput()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::GetOutput", [&] {
        auto manager = CreateSimulatorManager();
        if (!manager)
            throw KelvoException("Not valid Simulator manager");
        const std::wstring task = SampleName(m_instrument);
        auto helper = CreateImageHelper();
        try {
            if (auto output = GetModelOutput(task, *helper))
                return output;
            return LoadSeriesOutput(*m_configuration, task, VistrelContextImageIndex(), VistrelDetectorContextDetail::LogSource, InputFilter(), *helper);
        } catch (...) {
            WarnFailedLoad(VistrelDetectorContextDetail::LogSource, task, "It is not possible to load the image");
        }
        return m_real->GetOutput();
    });
}

void VistrelDetectorContext::SetLatencyPerformanceMode(LatencyPerformanceMode mode)
{
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::SetLatencyPerformanceMode", [&] { m_latencyMode = mode; });
}

LatencyPerformanceMode VistrelDetectorContext::GetLatencyPerformanceMode()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::GetLatencyPerformanceMode", [&] { return m_latencyMode.load(); });
}

#define QYR_SIMULATED_VISTREL_CONTEXT_FORWARD(Result, Name, Parameters, Arguments, Samples) \
    QYR_SIMULATED_FORWARD(VistrelDetectorContext, Result, Name, Parameters, Arguments)
QYR_SIMULATED_CONTEXT_OPERATIONS(QYR_SIMULATED_VISTREL_CONTEXT_FORWARD)
QYR_SIMULATED_VISTREL_CONTEXT_OPERATIONS(QYR_SIMULATED_VISTREL_CONTEXT_FORWARD)
#undef QYR_SIMULATED_VISTREL_CONTEXT_FORWARD

std::shared_ptr<Base::VistrelDetectorContext> VistrelDetectorContext::GetContextReal()
{
    return RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::GetContextReal", [&] {
        auto real = std::dynamic_pointer_cast<Base::VistrelDetectorContext>(m_real);
        if (!real)
            throw KelvoException("Wrong use of VistrelDetectorContext within the simulator");
        return real;
    });
}

void VistrelDetectorContext::SetInputFilter(const MtaComPtr<Conduvia::IInputFilter>& filter)
{
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::SetInputFilter", [&] {
        std::lock_guard lock(m_filterMutex);
        if (m_inputFilter.Get() != filter.Get())
            m_inputFilter = filter;
    });
}

MtaComPtr<Conduvia::IInputFilter> VistrelDetectorContext::InputFilter()
{
    std::lock_guard lock(m_filterMutex);
    return m_inputFilter;
}

void VistrelDetectorContext::LoadNextImage()
{
    RunTraced(L"Qyr::Tem::Kelvo::Simulator::VistrelDetectorContext::LoadNextImage", [&] {
        const std::wstring task = SampleName(m_instrument);
        auto helper = CreateImageHelper();
        if (!GetModelOutput(task, *helper))
            VistrelContextImageIndex().Advance();
    });
}

std::shared_ptr<VistrelDetectorContext> CreateSimulatedVistrelDetectorContext(std::shared_ptr<IVistrelDetectorContext> real, IInstrument* instrument,
                                                                              std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<VistrelDetectorContext>(std::move(real), instrument, std::move(configuration));
}

} // namespace Qyr::Tem::Kelvo::Simulator
