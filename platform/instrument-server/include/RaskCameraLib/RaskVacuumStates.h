#pragma once
// The simulated server's vacuum states (the vacuum interfaces: RaskCameraLib.h).

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskCameraLib {

enum enCryoCycleState : std::int32_t {
    CryoCycleState_Idle = 0, CryoCycleState_Starting = 1, CryoCycleState_WarmingUp = 2,
    CryoCycleState_Pumping = 3, CryoCycleState_CoolingDown = 4, CryoCycleState_Finished = 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskCameraLib
