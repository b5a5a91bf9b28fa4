#pragma once
// The settings of one simulation task ("Settings.xml", read once and cached in the component
// configuration) and the live microscope state, read through the object model on every simulation.

#include "Kelvo/Interfaces.h"
#include "Simulator/Models/SimulatorRecords.h"

#include <Keelson/SimulatorConfiguration.h>

#include <string>

namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel {

using Simulator::MicroscopeState;
using Simulator::SimulatorSettings;

class SettingsReader : public Utilities::ISimulatorCache {
public:
    // Fills the defaults and loads the file; a missing or bad file is logged, never thrown.
    SettingsReader(IInstrument* instrument, const std::wstring& settingsPath);

    // The minimal magnification and camera length from the microscope (leaving it in LM and
    // diffraction), then the file (UTF-8 path).
    void LoadSettings(const std::wstring& settingsPath);
    // Fills a fresh state from the microscope.
    void LoadState(MicroscopeState& state);

    const SimulatorSettings& Settings() const { return m_settings; }

private:
    IInstrument* m_instrument;
    SimulatorSettings m_settings;
    double m_micronFactor = 1e-6;
};

} // namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel
