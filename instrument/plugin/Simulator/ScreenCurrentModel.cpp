// The physical screen-current model.
#include "Simulator/ScreenCurrentModels.h"
#include "Simulator/Models/ScreenImage.h"

#include "Core/CallPattern.h"

#include <Keelson/Exceptions.h>

namespace Qyr::Tem::Kelvo::Simulator {

ScreenCurrentModel::ScreenCurrentModel(IInstrument* instrument, std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
    : ModelBase(instrument, std::move(configuration))
{
}

double ScreenCurrentModel::GetSimulatedScreenCurrent(const std::wstring& taskName)
{
    return Base::RunTraced(L"Qyr::Tem::Kelvo::Simulator::ScreenCurrentModel::GetSimulatedScreenCurrent",
                     [&] { return ComputeScreenCurrent(SimulateMicroscope(taskName)); });
}

double ScreenCurrentModel::ComputeScreenCurrent(const BeamModel& model)
{
    return Base::RunTraced(L"Qyr::Tem::Kelvo::Simulator::ScreenCurrentModel::ComputeScreenCurrent", [&] {
        if (!model.beamOn)
            return 0.0;
        return ComputeIlluminatedFraction(model) * model.estimatedScreenCurrent;
    });
}

MicroscopeState ScreenCurrentModel::SetDetectorProperties(const SimulatorSettings& settings, MicroscopeState state)
{
    state = ModelBase::SetDetectorProperties(settings, state);
    // Without a SampleImage element the settings give no screen size: the current would not be finite.
    if (!(settings.imageSize.x > 0 && settings.imageSize.y > 0))
        throw KelvoException("The simulator settings give no image size (SampleImage missing): no screen current.");
    const Vector2 screen{state.pixelSize.x * settings.imageSize.x * settings.screenSizeFactor,
                         state.pixelSize.y * settings.imageSize.y * settings.screenSizeFactor};
    state.pixelSize = {screen.x / settings.screenCurrentAreaResolution.x, screen.y / settings.screenCurrentAreaResolution.y};
    state.imageSize = settings.screenCurrentAreaResolution;
    return state;
}

} // namespace Qyr::Tem::Kelvo::Simulator
