// The simulated screen current.
#include "Simulator/ScreenCurrent.h"

namespace Qyr::Tem::Kelvo::Simulator {

std::wstring ScreenCurrentComponentName() { return L"ScreenCurrent"; }

std::shared_ptr<IScreenCurrent> CreateSimulatedScreenCurrent(std::shared_ptr<IScreenCurrent> real, IInstrument* instrument,
                                                             std::shared_ptr<Utilities::ISimulatorConfiguration> configuration)
{
    return std::make_shared<ScreenCurrent>(std::move(real), instrument, std::move(configuration));
}

} // namespace Qyr::Tem::Kelvo::Simulator
