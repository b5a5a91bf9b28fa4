#pragma once
// The simulated screen current: it keeps the real screen current, the instrument and the
// component's configuration, and forwards the three readings to the real object. The simulated
// behaviour comes with the simulated devices.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

class ScreenCurrent : public IScreenCurrent {
public:
    ScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
        : m_real(std::move(real)), m_instrument(instrument), m_configuration(std::move(configuration))
    {
    }

    double GetRawScreenCurrent() override { return m_real->GetRawScreenCurrent(); }
    double GetCalibratedScreenCurrent() override { return m_real->GetCalibratedScreenCurrent(); }
    bool GetIsCalibrated() override { return m_real->GetIsCalibrated(); }

    const std::shared_ptr<IScreenCurrent>& Real() const { return m_real; }
    IInstrument* Instrument() const { return m_instrument; }
    const std::shared_ptr<Utilities::ISimulatorConfiguration>& Configuration() const { return m_configuration; }

private:
    std::shared_ptr<IScreenCurrent> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

// "ScreenCurrent".
std::wstring ScreenCurrentComponentName();
std::shared_ptr<IScreenCurrent> CreateSimulatedScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument,
                                                             std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
