#pragma once
// The simulated server's vacuum enumerations (the vacuum interfaces: RaskVacuumLib.h). The value
// names are the stand-in's own; the numbers are the server's.

#include <cstdint>

namespace Qyr::Tem::Rask4::Com::RaskVacuumLib {

enum enVacuumState : std::int32_t {
    VacuumState_Unknown = 0, VacuumState_Off = 1, VacuumState_CameraAir = 2, VacuumState_Busy = 3,
    VacuumState_Ready = 4, VacuumState_Cryo = 5, VacuumState_ColumnAir = 6
};
enum enColumnValvesState : std::int32_t { ColumnValvesState_Unknown = 0, ColumnValvesState_Closed = 1, ColumnValvesState_Open = 2 };
enum enGaugeState : std::int32_t {
    GaugeState_Undefined = 0, GaugeState_Underflow = 1, GaugeState_Overflow = 2, GaugeState_Valid = 3, GaugeState_Invalid = 4
};
enum enBufferCycleState : std::int32_t {
    BufferCycleState_Idle = 0, BufferCycleState_Starting = 1, BufferCycleState_Pumping = 2, BufferCycleState_Venting = 3,
    BufferCycleState_Finished = 4
};
enum enCryoCycleState : std::int32_t {
    CryoCycleState_Idle = 0, CryoCycleState_Starting = 1, CryoCycleState_WarmingUp = 2,
    CryoCycleState_Pumping = 3, CryoCycleState_CoolingDown = 4, CryoCycleState_Finished = 5
};

} // namespace Qyr::Tem::Rask4::Com::RaskVacuumLib
