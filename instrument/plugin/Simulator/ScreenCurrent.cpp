// The simulated screen current.
#include "Simulator/ScreenCurrent.h"
#include "Simulator/ScreenCurrentModels.h"
#include "Simulator/SimulatorFactories.h"

#include <Keelson/Exceptions.h>
#include <Keelson/Logging.h>

namespace Qyr::Tem::Kelvo::Simulator {

ScreenCurrent::ScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument,
                             std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
{
    Logging::Logger::GetInstance()->WriteInfo(L"ScreenCurrent_Simulator", L"Qyr::Tem::Kelvo::Simulator::ScreenCurrent::ScreenCurrent");
}

double ScreenCurrent::GetRawScreenCurrent()
{
    Logging::Logger::GetInstance()->WriteInfo(L"ScreenCurrent_Simulator", L"Qyr::Tem::Kelvo::Simulator::ScreenCurrent::GetRawScreenCurrent");
    return Simulated(false);
}

double ScreenCurrent::GetCalibratedScreenCurrent()
{
    Logging::Logger::GetInstance()->WriteInfo(L"ScreenCurrent_Simulator",
                                              L"Qyr::Tem::Kelvo::Simulator::ScreenCurrent::GetCalibratedScreenCurrent");
    return Simulated(true);
}

double ScreenCurrent::Simulated(bool calibrated)
{
    // Failures of reading the sample name and the model name reach the caller.
    const std::wstring sample = m_instrument->GetSimulation().GetSampleName();
    const std::wstring model = m_configuration->GetModel(sample);
    try {
        Logging::Logger::GetInstance()->WriteInfo(L"ScreenCurrent_Simulator", L"Task '" + sample + L"' is using '" + model + L"' model");
        return CreateScreenCurrentModel(model, m_instrument, m_configuration)->GetSimulatedScreenCurrent(sample);
    } catch (const KelvoException& e) {
        Logging::Logger::GetInstance()->WriteWarning(L"ScreenCurrent_Simulator",
                                                     std::string("Failed to use model. Real component is used instead.") + e.what());
        return calibrated ? m_real->GetCalibratedScreenCurrent() : m_real->GetRawScreenCurrent();
    }
}

std::wstring ScreenCurrentComponentName() { return L"ScreenCurrent"; }

std::shared_ptr<IScreenCurrent> CreateSimulatedScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument,
                                                             std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<ScreenCurrent>(std::move(real), instrument, std::move(configuration));
}

} // namespace Qyr::Tem::Kelvo::Simulator
