// The constant screen-current model.
#include "Simulator/ScreenCurrentModels.h"

namespace Qyr::Tem::Kelvo::Simulator {

double ScreenCurrentModelTest::GetSimulatedScreenCurrent(const std::wstring& taskName)
{
    (void)taskName;
    return 5.742e-9;
}

} // namespace Qyr::Tem::Kelvo::Simulator
