#pragma once
// The common base of the simulator's models: one simulation turns the task's cached settings and
// the live microscope state into the beam on the screen.

#include "Kelvo/Interfaces.h"
#include "Simulator/Models/SimulatorRecords.h"
#include "Simulator/SettingsReader.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel {

using Simulator::BeamModel;
using Simulator::IntrospectionResult;

class ModelBase {
public:
    ModelBase(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    virtual ~ModelBase() = default;

    // The task's reader from the configuration's cache, or made, loaded and cached. Concurrent
    // first simulations of one task make one reader; each holds it until it ends.
    std::shared_ptr<SettingsReader> GetSettingReader(const std::wstring& taskName);
    // Reader, settings copy, fresh state, detector properties, introspection, model.
    BeamModel SimulateMicroscope(const std::wstring& taskName);
    // Sets the pixel size from the product family (and logs it under "DetectorProperties").
    virtual MicroscopeState SetDetectorProperties(const SimulatorSettings& settings, MicroscopeState state);
    IntrospectionResult IntrospectMicroscope(const SimulatorSettings& settings, const MicroscopeState& state);
    BeamModel ModelMicroscope(const SimulatorSettings& settings, const MicroscopeState& state);

protected:
    IInstrument* m_instrument;
    std::shared_ptr<Utilities::ISimulatorConfiguration> m_configuration;
};

} // namespace Qyr::Tem::Kelvo::Simulator::MicroscopeModel
