#pragma once
// The simulated screen current: it keeps the real screen current, the instrument and the
// component's configuration; the two currents come from the screen-current model of the simulated
// sample's task, the calibration state from the real object.

#include "Kelvo/Cameras.h"
#include "Kelvo/Interfaces.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

class ScreenCurrent : public IScreenCurrent {
public:
    // Logs the construction line under "ScreenCurrent_Simulator".
    ScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

    // The model's current for the simulated sample's task (amperes); when the model step raises a
    // KelvoException, a warning and the real object's raw or calibrated value.
    double GetRawScreenCurrent() override;
    double GetCalibratedScreenCurrent() override;
    bool GetIsCalibrated() override { return m_real->GetIsCalibrated(); }

    const std::shared_ptr<IScreenCurrent>& Real() const { return m_real; }
    IInstrument* Instrument() const { return m_instrument; }
    const std::shared_ptr<Utilities::ISimulatorConfiguration>& Configuration() const { return m_configuration; }

private:
    double Simulated(bool calibrated);

    std::shared_ptr<IScreenCurrent> m_real;
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

// "ScreenCurrent".
std::wstring ScreenCurrentComponentName();
std::shared_ptr<IScreenCurrent> CreateSimulatedScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument,
                                                             std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);

} // namespace Qyr::Tem::Kelvo::Simulator
