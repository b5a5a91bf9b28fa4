#pragma once
// The X-ray detector's shutter and temperature-control states, as the server numbers them (the
// README says what each means).

namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib {

enum enEdsShutterState {
    EdsShutterState_Unknown = 0,
    EdsShutterState_Closed = 1,
    EdsShutterState_Open = 2,
    EdsShutterState_Moving = 3,
    EdsShutterState_Error = 4,
    EdsShutterState_NotAvailable = 5,
};

enum enEdsTemperatureControlState {
    EdsTemperatureControlState_Unknown = 0,
    EdsTemperatureControlState_Warm = 1,
    EdsTemperatureControlState_CoolingDown = 2,
    EdsTemperatureControlState_Operational = 3,
    EdsTemperatureControlState_Defrosting = 4,
    EdsTemperatureControlState_Error = 5,
};

} // namespace Qyr::Tem::Rask4::Com::RaskAcquisitionEdxLib
