#pragma once
// The screen-current models: the physical model over the beam model, the fitted model of the
// monochromator tuning and a constant.

#include "Kelvo/Interfaces.h"
#include "Simulator/ModelBase.h"

#include <Keelson/SimulatorConfiguration.h>

#include <memory>
#include <string>

namespace Qyr::Tem::Kelvo::Simulator {

class IScreenCurrentModel {
public:
    virtual ~IScreenCurrentModel() = default;
    virtual double GetSimulatedScreenCurrent(const std::wstring& taskName) = 0;
};

class ScreenCurrentModel : public IScreenCurrentModel, public MicroscopeModel::ModelBase {
public:
    ScreenCurrentModel(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration);
    double GetSimulatedScreenCurrent(const std::wstring& taskName) override;
    // 0 with the beam off; else the lit share of the beam times its current.
    double ComputeScreenCurrent(const BeamModel& model);
    // The measuring image covers the screen; a settings image size of 0 (no SampleImage) is refused.
    MicroscopeState SetDetectorProperties(const SimulatorSettings& settings, MicroscopeState state) override;
};

class ScreenCurrentModelForMono : public IScreenCurrentModel {
public:
    explicit ScreenCurrentModelForMono(IInstrument* instrument) : m_instrument(instrument) {}
    double GetSimulatedScreenCurrent(const std::wstring& taskName) override;
    static double SimulateCurrentForMono(double beamShiftX, double beamShiftY, double monoShiftX, double monoShiftY);
    static double SimulateCurrentFromBeamShift(double beamShiftX, double beamShiftY);
    static double SimulateCurrentFromMono(double monoShiftX, double monoShiftY);

private:
    IInstrument* m_instrument;
};

class ScreenCurrentModelTest : public IScreenCurrentModel {
public:
    double GetSimulatedScreenCurrent(const std::wstring& taskName) override;
};

} // namespace Qyr::Tem::Kelvo::Simulator
